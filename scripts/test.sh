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

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
