#!/usr/bin/env bash
# Builds every tree from its preset (CMakePresets.json), runs the one test suite natively, under
# the sanitizers, as a 32-bit Linux program on the real Velqua.p and under Wine, the validator,
# the fuzz corpora and the release checks, and checks that every build printed the same digests.
# Each runner's result is counted from its own summary: GoogleTest's XML report, the validator's
# closing line, a replay's exit status. Ends with one line "N passed, N failed".
#
# 32-bit programs run directly where the kernel runs them, else through qemu-i386-static; Wine
# runs only where they run directly. VELQUA_I686_RUNNER=qemu tries the second kind of machine on
# the first.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash "$root/scripts/build.sh" || { echo "build failed"; echo "0 passed, 1 failed"; exit 1; }
export WINEDEBUG=-all
logs="$root/build/test-logs"
mkdir -p "$logs"

passed=0
failed=0

build() {  # build PRESET: configures and builds a tree from its presets; false on failure
  { cmake --preset "$1" && cmake --build --preset "$1" -j "$(nproc)"; } > "$logs/build-$1.log" 2>&1 &&
    return 0
  echo "the $1 build failed:"; tail -n 20 "$logs/build-$1.log"
  return 1
}

gtest() {  # gtest NAME DIR PROGRAM...: runs a GoogleTest program in DIR, counts its XML report
  local name=$1 dir=$2 report summary tests failures disabled skipped
  shift 2
  report="$dir/$name.xml"
  rm -f "$report"
  (cd "$dir" && "$@" --gtest_output="xml:$name.xml") 2>&1 | tr -d '\r' > "$logs/$name.log"
  grep -E '^\[  (PASSED|FAILED) |digest|Failure|ERROR|runtime error' "$logs/$name.log" || true
  summary=$(grep -m 1 -oE '<testsuites [^>]*>' "$report" 2>/dev/null)
  if [ -z "$summary" ]; then echo "no report from $name"; failed=$((failed + 1)); return; fi
  mv -f "$report" "$logs/$name.xml"
  tests=$(sed -nE 's/.* tests="([0-9]+)".*/\1/p' <<< "$summary")
  failures=$(sed -nE 's/.* failures="([0-9]+)".*/\1/p' <<< "$summary")
  disabled=$(sed -nE 's/.* disabled="([0-9]+)".*/\1/p' <<< "$summary")
  skipped=0  # per test suite only
  for n in $(grep -oE '<testsuite [^>]* skipped="[0-9]+"' "$logs/$name.xml" | grep -oE '[0-9]+"$' | tr -d '"'); do
    skipped=$((skipped + n))
  done
  passed=$((passed + tests - failures - ${disabled:-0} - skipped))
  failed=$((failed + failures))
}

validate() {  # validate LOG COMMAND...: runs the validator; counts its closing "N passed, N failed"
  local log=$1 line
  shift
  "$@" 2>&1 | tr -d '\r' > "$log"
  grep -E '^\[|FAILED|CRASHED|ERROR|MISSED|caught|passed, ' "$log" || true
  line=$(tail -n 1 "$log")
  if ! [[ $line =~ ^([0-9]+)\ passed,\ ([0-9]+)\ failed$ ]]; then failed=$((failed + 1)); return; fi
  passed=$((passed + BASH_REMATCH[1]))
  failed=$((failed + BASH_REMATCH[2]))
}

check() {  # check NAME LOG COMMAND...: one pass or failure, by the command's exit status
  local name=$1 log=$2
  shift 2
  if "$@" > "$log" 2>&1; then
    passed=$((passed + 1)); echo "ok: $name"
  else
    failed=$((failed + 1)); echo "FAILED: $name"; tail -n 20 "$log"
  fi
}

echo "== native tests"
gtest native "$root/build/native/tests" "$root/build/native/tests/velqua_tests"

echo "== the tangent's error bounds recomputed, and its check against MPFR on a bounded run"
tan_tools="$root/build/native/tangent/tools/tan_check"
tan_proofs="$root/tangent/tools/tan_check/tan_proofs.py"
tangent_proofs() { "$tan_tools/velqua_tan_values" | /usr/bin/python3 "$tan_proofs"; }
check "tan_proofs.py: every stated error bound of the tangent recomputed" "$logs/tan-proofs.log" \
  tangent_proofs
tangent_proofs_fault() {  # a coefficient of the fused table (the compiler builds it) off by 2^-40
  ! "$tan_tools/velqua_tan_values" | /usr/bin/python3 -c '
import sys
for line in sys.stdin:
    f = line.split()
    if f[0] == "kFusedTable[300]":
        f[5] = float.hex(float.fromhex(f[5]) * (1 + 2.0 ** -40))
    print(" ".join(f))' | /usr/bin/python3 "$tan_proofs"
}
check "tan_proofs.py fails on a fused table coefficient off by 2^-40 of itself" \
  "$logs/tan-proofs-fault.log" tangent_proofs_fault
check "velqua_tan_check: 200,000 arguments a set, both arithmetics" "$logs/tan-check.log" \
  "$tan_tools/velqua_tan_check" --count 200000 --near 40000

echo "== native tests under AddressSanitizer and UndefinedBehaviorSanitizer"
if build sanitize; then
  gtest sanitize "$root/build/sanitize/tests" "$root/build/sanitize/tests/velqua_tests"
else
  failed=$((failed + 1))
fi

# The Velqua.p the package ships, tested by the 32-bit programs below.
shipped="$root/build/win32/host/Velqua.p"

echo "== how this machine runs 32-bit programs"
source "$root/scripts/runner32.sh"
runner32_probe
if [ "$runner" = qemu ]; then
  echo "32-bit programs run through qemu-i386-static here (the kernel runs none itself)"
  echo "Wine: not run, since this machine runs no 32-bit program: Velqua.p is tested through our own loader instead"
else
  echo "32-bit programs run directly here; Wine runs too"
fi
under_wine=""
if $wine_runs; then under_wine=", and under Wine"; fi

echo "== 32-bit Linux tests on the shipped Velqua.p, through our own loader ($runner)"
if cmake --preset i686 -DVELQUA_I686_RUNNER="$runner" -DVELQUA_WIN32_MODULE="$shipped" > "$logs/build-i686.log" 2>&1 &&
   cmake --build --preset i686 -j "$(nproc)" >> "$logs/build-i686.log" 2>&1; then
  gtest i686 "$root/build/i686/tests" env VELQUA_MODULE="$shipped" "${run32[@]}" ./velqua_tests
else
  echo "the i686 build failed:"; tail -n 20 "$logs/build-i686.log"
  failed=$((failed + 1))
fi

if $wine_runs; then
  echo "== 32-bit Windows tests under Wine"
  gtest win32 "$root/build/win32/tests" wine ./velqua_tests.exe
fi

echo "== velqua-validate, fast tier: native, 32-bit Linux on the shipped Velqua.p$under_wine"
validate "$logs/validate-native.log" "$root/build/native/tools/validate/velqua-validate" \
  "$root/build/native/host/Velqua.so"
validate "$logs/validate-i686.log" "${run32[@]}" "$root/build/i686/tools/validate/velqua-validate" \
  "$shipped"
if $wine_runs; then
  validate "$logs/validate-win32.log" wine "$root/build/win32/tools/validate/velqua-validate.exe" \
    "$shipped"
fi
echo "== velqua-validate catches the faults of a module made faulty on purpose"
validate "$logs/validate-selftest.log" bash "$root/tests/validate/selftest.sh" "$root/build/native"

echo "== fuzz corpora replayed (libFuzzer natively, on the shipped Velqua.p by the 32-bit replays)"
build fuzz
for t in load panel camera pe obj mtl shot description model options; do
  check "fuzz/corpus/$t replayed natively" "$logs/fuzz-$t.log" \
    "$root/build/fuzz/fuzz/velqua_fuzz_$t" -runs=0 "$root/fuzz/corpus/$t"
  # velqua-render's readers natively only: the renderer has no 32-bit build.
  case $t in load | panel | camera | pe)
    check "fuzz/corpus/$t replayed as a 32-bit Linux program ($runner)" "$logs/fuzz-$t-i686.log" \
      env VELQUA_MODULE="$shipped" "${run32[@]}" "$root/build/i686/fuzz/velqua_fuzz_$t" "$root/fuzz/corpus/$t"
    if $wine_runs && [ "$t" != pe ]; then
      check "fuzz/corpus/$t replayed under Wine" "$logs/fuzz-$t-win32.log" \
        wine "$root/build/win32/fuzz/velqua_fuzz_$t.exe" "$root/fuzz/corpus/$t"
    fi ;;
  esac
done

echo "== velqua-validate under AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer"
validate "$logs/validate-asan.log" "$root/build/fuzz/tools/validate/velqua-validate" \
  "$root/build/fuzz/host/Velqua.so" --check \
  lifecycle-storm,refused-channels,golden-state,state-round-trip,state-prefixes,hostile-floats,value-id-sweep,panel-persistence,output-hygiene

echo "== velqua-validate's concurrency check under ThreadSanitizer"
build tsan
validate "$logs/validate-tsan.log" "$root/build/tsan/tools/validate/velqua-validate" \
  "$root/build/tsan/host/Velqua.so" --check concurrency
validate "$logs/validate-selftest-tsan.log" bash "$root/tests/validate/selftest.sh" "$root/build/tsan" tsan

echo "== digests of every build: native, the shipped Velqua.p through our loader$under_wine"
digests() { grep -hE '^[a-z ]+ digest: ' "$logs/$1.log" 2>/dev/null | sort > "$logs/$1.digests"; }
digests native
same_digests() {  # same_digests BUILD: BUILD printed every digest the native build printed, alike
  digests "$1"
  if [ -s "$logs/native.digests" ] && cmp -s "$logs/native.digests" "$logs/$1.digests"; then
    sed "s/^/same natively and in $1: /" "$logs/native.digests"
    passed=$((passed + 1))
  else
    echo "digests differ between native and $1:"; diff "$logs/native.digests" "$logs/$1.digests"
    failed=$((failed + 1))
  fi
}
same_digests i686
if $wine_runs; then same_digests win32; fi
# One coefficient of the tangent's argument reduction changed in its last bit in a copy of the
# shipped file: the module's digests must tell.
changed_module_caught() {
  local changed="$logs/Changed.p" value
  value=$("$tan_tools/velqua_tan_values" | sed -n 's/^kHalfPi2 //p')
  /usr/bin/python3 - "$shipped" "$changed" "$value" <<'PY' || return 1
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
word = struct.pack("<d", float.fromhex(sys.argv[3]))
at = data.find(word)
if at < 0 or data.count(word) != 1:
    sys.exit("the coefficient is not found once in the file")
data[at] ^= 1
open(sys.argv[2], "wb").write(data)
PY
  (cd "$root/build/i686/tests" && VELQUA_MODULE="$changed" "${run32[@]}" ./velqua_tests \
    --gtest_filter='ModuleDigest.*') > "$logs/changed-module.log" 2>&1
  grep -E '^module [a-z]+ digest: ' "$logs/changed-module.log" | sort > "$logs/changed.digests"
  [ -s "$logs/changed.digests" ] && ! grep -qxF -f "$logs/changed.digests" "$logs/native.digests"
}
check "a Velqua.p with one byte of its tangent's constants changed fails the digests" \
  "$logs/changed-module-check.log" changed_module_caught

echo "== the release: Velqua.p built again from a copy of the sources, and the package"
repro="$root/build/repro"
second="$repro/src/build/win32-module"
generated="$root/build/win32/host/generated"
# The copy has no history: it is told the commit the first build named.
commit=$(sed -n 's/^#define VELQUA_COMMIT_TEXT "\(.*\)"$/\1/p' "$generated/velqua_build_commit.h")
rm -rf "$repro" && mkdir -p "$repro/src" &&
  tar -C "$root" --exclude=./build --exclude=./dist --exclude=./out --exclude=./.git -cf - . |
  tar -C "$repro/src" -xf - &&
  (cd "$repro/src" && cmake --preset win32-module -DVELQUA_COMMIT="$commit" >/dev/null &&
    cmake --build --preset win32-module -j 6 > "$logs/repro.log" 2>&1) ||
  echo "the second build failed"
sha256sum "$root/build/win32/host/Velqua.p" "$second/host/Velqua.p" 2>/dev/null | sed "s|$root/||"
check "Velqua.p from another folder has the same bytes" "$logs/repro-cmp.log" \
  cmp "$root/build/win32/host/Velqua.p" "$second/host/Velqua.p"
version=$(sed -n 's/^#define VELQUA_VERSION_TEXT "\(.*\)"$/\1/p' "$generated/velqua_version.h")
product=$(sed -n 's/^#define VELQUA_PRODUCT_VERSION_TEXT "\(.*\)"$/\1/p' "$generated/velqua_build_commit.h")
zip="$root/dist/Velqua-$version-win32.zip"
package_ok() {  # the files in order, the module as built, the checksums right, the read-me's names
  local unpacked="$repro/unpacked"
  rm -rf "$unpacked" && mkdir -p "$unpacked" &&
    [ "$(unzip -Z1 "$zip" | tr '\n' ' ')" = "Velqua.p README.txt LICENSE.txt SHA256SUMS " ] &&
    (cd "$unpacked" && unzip -q "$zip" && sha256sum --strict -c SHA256SUMS) &&
    [ "$(wc -l < "$unpacked/SHA256SUMS")" -eq 3 ] &&
    cmp "$unpacked/Velqua.p" "$root/build/win32/host/Velqua.p" &&
    tr -d '\r' < "$unpacked/LICENSE.txt" | cmp - "$root/LICENSE" &&
    grep -q "Version $version (the file's product version: $product)" "$unpacked/README.txt" &&
    grep -q '"Norvane0.1.2"' "$unpacked/README.txt" && grep -q '"Brisolt"' "$unpacked/README.txt"
}
# README.md names the package by the pattern, never a version that a bump would leave stale;
# every version has its changelog entry.
docs_ok() {
  grep -q 'dist/Velqua-VERSION-win32.zip' "$root/README.md" &&
    ! grep -nE 'Velqua-[0-9]+\.[0-9]+\.[0-9]+' "$root/README.md" &&
    grep -q "^## \[$version\] - " "$root/CHANGELOG.md"
}
# A tree that is not the release build is not packed: here a Debug one.
refuses_debug() {
  local fake="$repro/debug-tree"
  rm -rf "$fake" && mkdir -p "$fake" && echo "CMAKE_BUILD_TYPE:STRING=Debug" > "$fake/CMakeCache.txt" &&
    ! bash "$root/scripts/package.sh" "$fake" "$fake/dist" 2> "$fake/said" &&
    grep -q 'CMAKE_BUILD_TYPE is "Debug"' "$fake/said" && [ ! -e "$fake/dist" ]
}
bash "$root/scripts/package.sh" > "$logs/package.log" 2>&1 || cat "$logs/package.log"
check "the package $(basename "$zip"): contents and checksums" "$logs/package-check.log" package_ok
bash "$root/scripts/package.sh" "$second" "$repro/dist" > "$logs/package-repro.log" 2>&1 ||
  cat "$logs/package-repro.log"
check "the package from the second build has the same bytes" "$logs/package-cmp.log" cmp "$zip" "$repro/dist/$(basename "$zip")"
check "README.md and CHANGELOG.md for version $version" "$logs/release-docs.log" docs_ok
check "package.sh refuses a Debug tree" "$logs/package-debug.log" refuses_debug

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
