# Sourced by the scripts: how this machine runs 32-bit x86 programs. Sets
#   runner   "native" where the kernel runs them, "qemu" where it refuses them (or where
#            VELQUA_I686_RUNNER=qemu asks to try such a machine here);
#   run32    the words that run one: empty, or qemu-i386-static, with VELQUA_EMULATOR set so
#            that the validator starts its checks' processes through the same emulator;
#   wine_runs  true where Wine can run (it needs the kernel to run 32-bit programs itself).
# The probe needs gcc -m32 (g++-multilib).
runner32_probe() {
  runner=${VELQUA_I686_RUNNER:-}
  if [ -z "$runner" ]; then
    local dir
    dir=$(mktemp -d)
    printf 'int main(void) { return 0; }\n' > "$dir/probe.c"
    if gcc -m32 "$dir/probe.c" -o "$dir/probe" 2>/dev/null && "$dir/probe" 2>/dev/null; then
      runner=native
    else
      runner=qemu
    fi
    rm -rf "$dir"
  fi
  run32=()
  wine_runs=true
  if [ "$runner" = qemu ]; then
    run32=(env VELQUA_EMULATOR="$(command -v qemu-i386-static)" qemu-i386-static)
    wine_runs=false
  fi
}
