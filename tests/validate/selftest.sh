#!/usr/bin/env bash
# velqua-validate tested on a module with faults put in on purpose (faulty_module.cpp): each
# fault must fail the check meant to catch it, with the failure it names, and a crashing check
# must not take the validator down. Usage: selftest.sh BUILD_DIR [tsan]. Ends with one line
# "N passed, N failed".
set -uo pipefail
build=$1
mode=${2:-}
validator="$build/tools/validate/velqua-validate"
faulty="$build/tools/validate/FaultyVelqua.so"
real="$build/host/Velqua.so"
export VELQUA_REAL_MODULE=$real
passed=0
failed=0

expect() {  # expect FAULT CHECKS TEXT [OPTION...]: the run must show TEXT and end with some failure
  local fault=$1 checks=$2 text=$3 out
  shift 3
  out=$(VELQUA_FAULT=$fault "$validator" "$faulty" --check "$checks" "$@" 2>&1)
  if grep -qE -- "$text" <<< "$out" && grep -qE '^[0-9]+ passed, [1-9][0-9]* failed$' <<< "$out"; then
    passed=$((passed + 1)); echo "caught: $fault by $checks"
  else
    failed=$((failed + 1)); echo "MISSED: $fault by $checks (expected: $text)"; tail -n 15 <<< "$out"
  fi
}

if [ "$mode" = tsan ]; then
  expect race concurrency 'ThreadSanitizer: data race'
else
  # A failure line names the case of the check's table it comes from.
  expect none loading 'FAILED \[loading: exports, seed [0-9]+\]: the export table must hold _mod_descrip alone'
  expect scribble output-hygiene 'wrote outside its RayResult'
  expect alloc hot-path 'the hot path made [0-9]+ heap calls'
  # The heap refusals reach only this module's own allocations, the leaked block among them:
  # on some seeds a refusal meant for a creation takes the leaked block first, and the check
  # fails on the creation instead. This seed meets the leak first.
  expect leak lifecycle-storm 'heap blocks more than before' --seed 1
  expect crash golden-state,output-hygiene '^1 passed, 1 failed$'
  expect crash output-hygiene 'crashed: signal 11'
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
