# 32-bit x86 Linux (i686): the host emulator, the validator and the test suite as 32-bit
# programs, which load the real Velqua.p through our own loader of Windows modules
# (emu/pe_image.h). Arithmetic as in the Windows build: SSE2, no x87 excess precision. The
# module keeps the stack 4-byte aligned as Windows does, so every function of ours that it may
# call realigns it (-mstackrealign).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT "-m32 -msse2 -mfpmath=sse -mstackrealign")
set(CMAKE_CXX_FLAGS_INIT "-m32 -msse2 -mfpmath=sse -mstackrealign")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)

# Where the kernel runs 32-bit programs they run directly; where it refuses them ("Exec format
# error") they run through qemu's user-mode emulator. Tried once with a small program, unless
# VELQUA_I686_RUNNER says "native" or "qemu".
if(NOT DEFINED CACHE{VELQUA_I686_RUNNER})
  set(runner "$ENV{VELQUA_I686_RUNNER}")
  if(runner STREQUAL "")
    set(probe_dir "${CMAKE_BINARY_DIR}/i686-probe")
    file(MAKE_DIRECTORY "${probe_dir}")
    file(WRITE "${probe_dir}/probe.c" "int main(void) { return 0; }\n")
    execute_process(COMMAND gcc -m32 "${probe_dir}/probe.c" -o "${probe_dir}/probe"
                    RESULT_VARIABLE built OUTPUT_QUIET ERROR_QUIET)
    if(NOT built EQUAL 0)
      message(FATAL_ERROR "gcc -m32 cannot build a program: install g++-multilib")
    endif()
    execute_process(COMMAND "${probe_dir}/probe" RESULT_VARIABLE ran OUTPUT_QUIET ERROR_QUIET)
    if(ran EQUAL 0)
      set(runner native)
    else()
      set(runner qemu)
    endif()
  endif()
  set(VELQUA_I686_RUNNER "${runner}" CACHE STRING "How 32-bit programs run here: native or qemu")
endif()
if(VELQUA_I686_RUNNER STREQUAL "qemu")
  find_program(VELQUA_QEMU_I386 qemu-i386-static REQUIRED)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${VELQUA_QEMU_I386}")
elseif(NOT VELQUA_I686_RUNNER STREQUAL "native")
  message(FATAL_ERROR "VELQUA_I686_RUNNER is \"${VELQUA_I686_RUNNER}\": native or qemu")
endif()
