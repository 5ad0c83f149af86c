// Names of the host services without a table of their own here.
#pragma once

namespace velqua::host {

// Must be present for the camera to activate; the camera never calls it.
constexpr const char* kAnimationEnvelopesName = "Animation Envelopes";

}  // namespace velqua::host
