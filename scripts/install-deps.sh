#!/usr/bin/env bash
# Installs what the builds and tests need on a Debian 12 machine, skipping what is there.
set -euo pipefail

need=()
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi

pkgs=(cmake ninja-build g++ make pkg-config googletest libgtest-dev libbenchmark-dev
      g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32:i386
      libmpfr-dev libgmp-dev libembree-dev libpng-dev
      clang libclang-rt-14-dev zip unzip python3-mpmath g++-multilib
      libtinyobjloader-dev libassimp-dev)
# ezdxf: the independent reader that the render tests read velqua-render's DXF drawings back with
pkgs+=(python3-ezdxf)
# LLVM's libc, for the by-turns tangent bench only (scripts/tangent-by-turns.sh asks for it)
if [ "${VELQUA_BENCH_DEPS:-0}" = 1 ]; then pkgs+=(libllvmlibc-22-dev); fi
for p in "${pkgs[@]}"; do have "$p" || need+=("$p"); done

if [ ${#need[@]} -gt 0 ]; then
  echo "installing: ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

# 32-bit Linux programs (the i686 build, which tests the shipped Velqua.p) run directly where the
# kernel runs them; elsewhere qemu's user-mode emulator runs them, invoked directly (no binfmt_misc
# registration is needed).
source "$(dirname "$0")/runner32.sh"
runner32_probe
if [ "$runner" = qemu ] && ! have qemu-user-static; then
  echo "installing: qemu-user-static (this machine runs no 32-bit program itself)"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends qemu-user-static >/dev/null
fi
