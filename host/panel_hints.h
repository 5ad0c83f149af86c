// A panel's hint stream: a run of words, each entry a tag word and its arguments. The tag's low
// byte gives the argument count (1 to 3), or 0x81 for one argument followed by a 0-ended list.
// A lone 0 tag ends the stream. Numbers are signed words; texts and hooks are passed as
// pointers. The stream must live as long as the panel.
#pragma once

#include "host/host_call.h"

namespace velqua::host {

using HintWord = std::uintptr_t;
constexpr HintWord kHintListTag = 0x81;

// A panel hook: called at moments of the host's choosing, with arguments of its choosing.
// [main thread]
using PanelHook = void(VELQUA_HOSTCALL*)();

static_assert(sizeof(HintWord) == kWord && sizeof(PanelHook) == kWord, "one word each");

}  // namespace velqua::host
