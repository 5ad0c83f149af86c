#!/usr/bin/env bash
# The deep tier: velqua-validate --tier deep natively, on the shipped Velqua.p as a 32-bit Linux
# program (directly or through qemu-i386) and under Wine where it runs, then each fuzz target for a while
# (FUZZ_SECONDS each, default 600). New inputs go to build/fuzz-corpus/<target>, crashes to
# build/fuzz-artifacts/<target>; the committed seed corpora are only read. Ends with one line
# "N passed, N failed".
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${FUZZ_SECONDS:-600}
export WINEDEBUG=-all
bash "$root/scripts/build.sh" || { echo "build failed"; echo "0 passed, 1 failed"; exit 1; }
cmake -S "$root" -B "$root/build/fuzz" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELQUA_FUZZ=ON -DVELQUA_TESTS=OFF -DVELQUA_BENCH=OFF >/dev/null &&
  cmake --build "$root/build/fuzz" -j "$(nproc)" --target velqua_fuzz_load velqua_fuzz_panel \
    velqua_fuzz_camera velqua_fuzz_pe >/dev/null || { echo "fuzz build failed"; echo "0 passed, 1 failed"; exit 1; }

passed=0
failed=0
add() {  # adds a log's closing "N passed, N failed" to the totals
  local line
  line=$(tr -d '\r' < "$1" | grep -E '^[0-9]+ passed, [0-9]+ failed$' | tail -n 1)
  if [ -z "$line" ]; then failed=$((failed + 1)); return; fi
  passed=$((passed + ${line%% passed*}))
  line=${line#*, }
  failed=$((failed + ${line%% failed}))
}
logs="$root/build/test-logs"
mkdir -p "$logs"

echo "== velqua-validate --tier deep, native"
"$root/build/native/tools/validate/velqua-validate" "$root/build/native/host/Velqua.so" --tier deep \
  2>&1 | tee "$logs/deep-native.log"
add "$logs/deep-native.log"
source "$root/scripts/runner32.sh"
runner32_probe
shipped="$root/build/win32/host/Velqua.p"
echo "== velqua-validate --tier deep, the shipped Velqua.p as a 32-bit Linux program ($runner)"
if cmake --preset i686 -DVELQUA_I686_RUNNER="$runner" -DVELQUA_WIN32_MODULE="$shipped" >/dev/null &&
   cmake --build --preset i686 -j "$(nproc)" >/dev/null; then
  "${run32[@]}" "$root/build/i686/tools/validate/velqua-validate" "$shipped" --tier deep \
    2>&1 | tee "$logs/deep-i686.log"
  add "$logs/deep-i686.log"
else
  echo "the i686 build failed"; failed=$((failed + 1))
fi
if $wine_runs; then
  echo "== velqua-validate --tier deep, 32-bit Windows under Wine"
  wine "$root/build/win32/tools/validate/velqua-validate.exe" "$shipped" --tier deep \
    2>&1 | tr -d '\r' | tee "$logs/deep-win32.log"
  add "$logs/deep-win32.log"
else
  echo "Wine: not run, since this machine runs no 32-bit program"
fi

for t in load panel camera pe; do
  echo "== fuzzing velqua_fuzz_$t for $seconds s"
  mkdir -p "$root/build/fuzz-corpus/$t" "$root/build/fuzz-artifacts/$t"
  if "$root/build/fuzz/fuzz/velqua_fuzz_$t" "$root/build/fuzz-corpus/$t" "$root/fuzz/corpus/$t" \
      -max_total_time="$seconds" -artifact_prefix="$root/build/fuzz-artifacts/$t/" \
      -print_final_stats=1 > "$logs/deep-fuzz-$t.log" 2>&1; then
    passed=$((passed + 1))
    grep -E 'number_of_executed_units|DONE' "$logs/deep-fuzz-$t.log" | tail -n 1
  else
    failed=$((failed + 1))
    echo "FAILED: see $logs/deep-fuzz-$t.log and build/fuzz-artifacts/$t"
    tail -n 30 "$logs/deep-fuzz-$t.log"
  fi
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
