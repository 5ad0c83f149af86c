#!/usr/bin/env bash
# Times this tree's tangent against other revisions' and the C library's tan, by turns in one
# process (tangent/bench/tangent_by_turns.cpp), pinned to one core:
#
#   bash scripts/tangent-by-turns.sh [--plain] [--set=NAME] [--rounds=N] [REV...]
#
# Builds build/native's tangent as a shared library (its preset), and each REV's (any git revision, from its
# tangent/ or, before that folder, core/) in build/by-turns with the same flags; then times this
# tree's build first, each REV's, the C library's and LLVM's libc's (Debian's
# libllvmlibc-22-dev, which it installs; left out where it is not installed); with --plain this
# tree's also in its plain arithmetic. NAME: halfpi, million, huge or tilt (all four by
# default). The core is VELQUA_BENCH_CORE (2 by default).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
core=${VELQUA_BENCH_CORE:-2}
plain=0
options=()
revisions=()
for word in "$@"; do
  case "$word" in
    --plain) plain=1 ;;
    --*) options+=("$word") ;;
    *) revisions+=("$word") ;;
  esac
done

VELQUA_BENCH_DEPS=1 bash "$root/scripts/install-deps.sh"
cd "$root"
cmake --preset native >/dev/null
cmake --build --preset native --target velqua_tangent_shared velqua_tangent_by_turns >/dev/null

out="$root/build/by-turns"
mkdir -p "$out"
cp "$root/build/native/tangent/bench/libvelqua_tangent_shared.so" "$out/this.so"
builds=("$out/this.so")
for revision in "${revisions[@]}"; do
  name=$(git -C "$root" rev-parse --short "$revision")
  source="$out/$name-src"
  rm -rf "$source"
  mkdir -p "$source"
  git -C "$root" archive "$name" tangent core 2>/dev/null | tar -x -C "$source" ||
    git -C "$root" archive "$name" core | tar -x -C "$source"
  if [ -f "$source/tangent/tangent.cpp" ]; then
    dir="$source/tangent"
    files=()
    for f in tangent quick_path exact_path reduction processor; do
      [ -f "$dir/$f.cpp" ] && files+=("$dir/$f.cpp")
    done
  else
    dir="$source/core"
    files=("$dir"/tangent*.cpp)
  fi
  g++ -I"$dir" -O3 -DNDEBUG -fPIC -ffp-contract=off -fno-fast-math -fno-math-errno -std=c++17 \
    -shared -o "$out/$name.so" "${files[@]}"
  builds+=("$out/$name.so")
done
if [ "$plain" = 1 ]; then
  cp "$out/this.so" "$out/this-plain.so"  # a copy of its own, loaded beside the fused one
  builds+=("plain:$out/this-plain.so")
fi
builds+=(libm)
[ -f /usr/lib/llvm-22/lib/libllvmlibc.a ] && builds+=(llvm-libc)
taskset -c "$core" "$root/build/native/tangent/bench/velqua_tangent_by_turns" \
  "${options[@]}" "${builds[@]}"
