#!/usr/bin/env bash
# Builds both targets and runs the one test suite natively and under Wine, then checks that
# both printed the same camera digest. Ends with one line "N passed, N failed".
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/build.sh" || { echo "build failed"; echo "0 passed, 1 failed"; exit 1; }
export WINEDEBUG=-all
logs="$root/build/test-logs"
mkdir -p "$logs"

passed=0
failed=0
count() {  # adds the GoogleTest summary of a log to the totals
  local p f
  p=$(grep -E '^\[  PASSED  \] [0-9]+ test' "$1" | tail -n 1 | grep -oE '[0-9]+' | head -n 1)
  f=$(grep -E '^\[  FAILED  \] [0-9]+ test' "$1" | tail -n 1 | grep -oE '[0-9]+' | head -n 1)
  passed=$((passed + ${p:-0}))
  failed=$((failed + ${f:-0}))
  if [ -z "$p" ] && [ -z "$f" ]; then failed=$((failed + 1)); fi
}

echo "== native tests"
"$root/build/native/tests/velqua_tests" 2>&1 | tr -d '\r' | tee "$logs/native.log" | grep -E '^\[  (PASSED|FAILED) |digest|Failure' || true
count "$logs/native.log"

echo "== native tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S "$root" -B "$root/build/sanitize" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELQUA_BENCH=OFF -DVELQUA_SANITIZE=address,undefined,float-cast-overflow >/dev/null &&
  cmake --build "$root/build/sanitize" -j "$(nproc)" --target velqua_tests >/dev/null ||
  echo "[  FAILED  ] 1 test, the sanitizer build" > "$logs/sanitize.log"
if [ -x "$root/build/sanitize/tests/velqua_tests" ]; then
  "$root/build/sanitize/tests/velqua_tests" 2>&1 | tee "$logs/sanitize.log" | grep -E '^\[  (PASSED|FAILED) |ERROR|runtime error' || true
fi
count "$logs/sanitize.log"

echo "== 32-bit Windows tests under Wine"
(cd "$root/build/win32/tests" && wine ./velqua_tests.exe) 2>&1 | tr -d '\r' | tee "$logs/win32.log" | grep -E '^\[  (PASSED|FAILED) |digest|Failure' || true
count "$logs/win32.log"

echo "== velqua-validate, fast tier: native, and 32-bit Windows under Wine"
validate() {  # runs the validator; adds its closing "N passed, N failed" to the totals
  local log=$1 line
  shift
  "$@" 2>&1 | tr -d '\r' > "$log"
  grep -E '^\[|FAILED|CRASHED|ERROR|MISSED|caught|passed, ' "$log" || true
  line=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$log" | tail -n 1)
  if [ -z "$line" ]; then failed=$((failed + 1)); return; fi
  passed=$((passed + ${line%% passed*}))
  line=${line#*, }
  failed=$((failed + ${line%% failed}))
}
validate "$logs/validate-native.log" "$root/build/native/tools/validate/velqua-validate" \
  "$root/build/native/host/Velqua.so"
validate "$logs/validate-win32.log" wine "$root/build/win32/tools/validate/velqua-validate.exe" \
  "$root/build/win32/host/Velqua.p"
echo "== velqua-validate catches the faults of a module made faulty on purpose"
validate "$logs/validate-selftest.log" bash "$root/tests/validate/selftest.sh" "$root/build/native"

echo "== fuzz corpora replayed (libFuzzer natively, the replay programs under Wine)"
replay() {  # one pass or failure per corpus run
  local log=$1
  shift
  if "$@" > "$log" 2>&1; then
    passed=$((passed + 1)); echo "replayed: ${*: -1}"
  else
    failed=$((failed + 1)); echo "FAILED: $*"; tail -n 20 "$log"
  fi
}
cmake -S "$root" -B "$root/build/fuzz" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELQUA_FUZZ=ON -DVELQUA_TESTS=OFF -DVELQUA_BENCH=OFF >/dev/null &&
  cmake --build "$root/build/fuzz" -j "$(nproc)" --target velqua_fuzz_load velqua_fuzz_panel \
    velqua_fuzz_camera velqua-validate >/dev/null || echo "the fuzz build failed"
for t in load panel camera; do
  replay "$logs/fuzz-$t.log" "$root/build/fuzz/fuzz/velqua_fuzz_$t" -runs=0 "$root/fuzz/corpus/$t"
  replay "$logs/fuzz-$t-win32.log" wine "$root/build/win32/fuzz/velqua_fuzz_$t.exe" "$root/fuzz/corpus/$t"
done

echo "== velqua-validate under AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer"
validate "$logs/validate-asan.log" "$root/build/fuzz/tools/validate/velqua-validate" \
  "$root/build/fuzz/host/Velqua.so" --check \
  lifecycle-storm,refused-channels,golden-state,state-round-trip,state-prefixes,hostile-floats,value-id-sweep,panel-persistence,output-hygiene

echo "== velqua-validate's concurrency check under ThreadSanitizer"
cmake -S "$root" -B "$root/build/tsan" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELQUA_SANITIZE=thread -DVELQUA_TESTS=OFF -DVELQUA_BENCH=OFF >/dev/null &&
  cmake --build "$root/build/tsan" -j "$(nproc)" --target velqua-validate >/dev/null ||
  echo "the ThreadSanitizer build failed"
validate "$logs/validate-tsan.log" "$root/build/tsan/tools/validate/velqua-validate" \
  "$root/build/tsan/host/Velqua.so" --check concurrency
validate "$logs/validate-selftest-tsan.log" bash "$root/tests/validate/selftest.sh" "$root/build/tsan" tsan

echo "== digests of both builds"
grep -hE '^[a-z ]+ digest: ' "$logs/native.log" | sort > "$logs/native.digests"
grep -hE '^[a-z ]+ digest: ' "$logs/win32.log" | sort > "$logs/win32.digests"
if [ -s "$logs/native.digests" ] && cmp -s "$logs/native.digests" "$logs/win32.digests"; then
  sed 's/^/same in both builds: /' "$logs/native.digests"
  passed=$((passed + 1))
else
  echo "digests differ between the builds:"; diff "$logs/native.digests" "$logs/win32.digests"
  failed=$((failed + 1))
fi

echo "== the release: Velqua.p built again from a copy of the sources, and the package"
release() {  # one pass or failure: release NAME COMMAND...
  local name=$1
  shift
  if "$@"; then passed=$((passed + 1)); echo "ok: $name"; else failed=$((failed + 1)); echo "FAILED: $name"; fi
}
repro="$root/build/repro"
rm -rf "$repro" && mkdir -p "$repro/src" &&
  tar -C "$root" --exclude=./build --exclude=./dist --exclude=./out --exclude=./.git -cf - . |
  tar -C "$repro/src" -xf - &&
  cmake -S "$repro/src" -B "$repro/win32" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELQUA_TESTS=OFF \
    -DVELQUA_BENCH=OFF -DCMAKE_TOOLCHAIN_FILE="$repro/src/cmake/i686-w64-mingw32.cmake" >/dev/null &&
  cmake --build "$repro/win32" -j 6 --target velqua_module > "$logs/repro.log" 2>&1 ||
  echo "the second build failed"
sha256sum "$root/build/win32/host/Velqua.p" "$repro/win32/host/Velqua.p" 2>/dev/null | sed "s|$root/||"
release "Velqua.p from another folder has the same bytes" \
  cmp "$root/build/win32/host/Velqua.p" "$repro/win32/host/Velqua.p"
version=$(sed -n 's/^#define VELQUA_VERSION_TEXT "\(.*\)"$/\1/p' "$root/build/win32/host/generated/velqua_version.h")
zip="$root/dist/Velqua-$version-win32.zip"
package_ok() {  # the files in order, the module as built, the checksums right, the read-me's names
  local unpacked="$repro/unpacked"
  rm -rf "$unpacked" && mkdir -p "$unpacked" &&
    [ "$(unzip -Z1 "$zip" | tr '\n' ' ')" = "Velqua.p README.txt SHA256SUMS " ] &&
    (cd "$unpacked" && unzip -q "$zip" && sha256sum --strict -c SHA256SUMS) &&
    [ "$(wc -l < "$unpacked/SHA256SUMS")" -eq 2 ] &&
    cmp "$unpacked/Velqua.p" "$root/build/win32/host/Velqua.p" &&
    grep -q "Version $version" "$unpacked/README.txt" && grep -q '"Norvane0.1.2"' "$unpacked/README.txt" &&
    grep -q '"Brisolt"' "$unpacked/README.txt" && grep -q "dist/Velqua-$version-win32.zip" "$root/README.md"
}
bash "$root/scripts/package.sh" > "$logs/package.log" 2>&1 || cat "$logs/package.log"
release "the package $(basename "$zip"): contents and checksums" package_ok
bash "$root/scripts/package.sh" "$repro/win32" "$repro/dist" > "$logs/package-repro.log" 2>&1 ||
  cat "$logs/package-repro.log"
release "the package from the second build has the same bytes" cmp "$zip" "$repro/dist/$(basename "$zip")"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
