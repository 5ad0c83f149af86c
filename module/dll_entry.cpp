// The library's entry point. The system calls it when it maps Velqua.p into a process or
// unmaps it, and when a thread of the process starts or ends. The module has nothing to do at
// any of these: its state is constant or zero-filled in the file, and everything else is set
// up when the host activates a server. So the module links without the toolchain's start-up
// code, and this is the whole of what runs at load.
//
// What the module therefore may not use: constructors or destructors of objects with static
// storage (nothing would run them), thread-local variables (no TLS set-up), exceptions (no
// unwind tables registered) and the C runtime's atexit.

// The system's arguments: the module's base address, why it is called (attach, detach, thread
// attach, thread detach), and a word about how it was loaded. A nonzero result lets the load
// go on.
extern "C" __attribute__((stdcall)) int velquaDllEntry(void* /*module*/, unsigned long /*reason*/,
                                                       void* /*reserved*/) {
  return 1;
}
