// What every host declaration shares: the calling convention of functions that cross between
// the host and the module, the host's error value, and the word width of its records.
#pragma once

#include <cstddef>
#include <cstdint>

// Functions the host calls and the host's services that the module calls use the C calling
// convention of the platform: cdecl on 32-bit Windows, the platform default elsewhere.
#if defined(_WIN32) && defined(__i386__)
#define VELQUA_HOSTCALL __cdecl
#else
#define VELQUA_HOSTCALL
#endif

// The host's records are made of pointer-sized words. On the module's own target, 32-bit
// Windows, a word is 4 bytes and the byte offsets below are the host's; natively the same
// records are laid out with 8-byte words, and only our own host emulator reads them there.
#if UINTPTR_MAX == 0xFFFFFFFFu
#define VELQUA_HOST_32BIT 1
#else
#define VELQUA_HOST_32BIT 0
#endif

// Each function slot says, in brackets, from which threads it is called: [main thread] for the
// host's one thread that edits the scene, which makes every call other than ray evaluation and
// every call the module makes to the host; [render threads, concurrently] for ray evaluation,
// which any number of the host's render threads call at once while nothing edits the instance.
// The module starts no threads and takes no locks.

namespace velqua::host {

// Byte width of one host word.
constexpr std::size_t kWord = sizeof(void*);

// Result of operations that can fail: null for success, otherwise constant text that lives as
// long as whoever returned it.
using HostError = const char*;

}  // namespace velqua::host
