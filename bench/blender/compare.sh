#!/usr/bin/env bash
# velqua-render beside Blender on a scan-like model of 1.3 million triangles (written with
# v/vt/vn, as scanners write them), by turns, pinned to the same cores: the whole process timed,
# from start to the written picture, with its peak resident memory.
#   bench/blender/compare.sh [CORES] [RUNS]      (default: cores 0-3, 3 runs each)
# Needs a native build (build/native) and Blender (Debian's `blender`); the model is written
# once into build/bench-scan/.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
one=
if [ "${1:-}" = --one ]; then one=$2; shift 2; fi  # one run of one renderer, timed by the caller
cores=${1:-0-3}
runs=${2:-3}
threads=$(taskset -c "$cores" nproc)
work=$root/build/bench-scan
mkdir -p "$work"
[ -s "$work/scan.obj" ] || python3 "$root/bench/blender/make_scan.py" 807 "$work/scan.obj"
render=$root/build/native/tools/render/velqua-render
command -v blender >/dev/null || { echo "compare.sh: blender is not installed (apt-get install blender)" >&2; exit 1; }

declare -A label=(
  [velqua]="velqua-render, default settings (cabinet, 3 x 3 samples, shadows, occlusion, overlay)"
  [workbench]="Blender Workbench"
  [shadows]="Blender Workbench, shadows and cavity"
  [cycles]="Blender Cycles, 9 samples"
)
run_one() {
  case $1 in
    velqua) "$render" --model "$work/scan.obj" -o "$work/velqua.png" ;;
    workbench) blender -b --factory-startup -noaudio -t "$threads" --python "$root/bench/blender/render_scan.py" -- BLENDER_WORKBENCH "$work/scan.obj" "$work/workbench.png" ;;
    shadows) blender -b --factory-startup -noaudio -t "$threads" --python "$root/bench/blender/render_scan.py" -- BLENDER_WORKBENCH "$work/scan.obj" "$work/shadows.png" shadows ;;
    cycles) blender -b --factory-startup -noaudio -t "$threads" --python "$root/bench/blender/render_scan.py" -- CYCLES "$work/scan.obj" "$work/cycles.png" ;;
  esac
}
if [ -n "$one" ]; then run_one "$one"; exit; fi
declare -A times mem
stamp=$work/time.txt
for ((r = 0; r < runs; ++r)); do
  for what in velqua workbench shadows cycles; do
    /usr/bin/time -o "$stamp" -f "%e %M" taskset -c "$cores" "$0" --one "$what" "$cores" >/dev/null 2>&1 || true
    read -r seconds kib <"$stamp"
    times[$what]+="$seconds "
    mem[$what]+="$kib "
  done
done
median() { tr ' ' '\n' | grep . | sort -g | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
v=$(echo "${times[velqua]}" | median)
echo "scan: $(grep -c '^f' "$work/scan.obj") triangles, $(du -m "$work/scan.obj" | cut -f1) MB; cores $cores; medians of $runs runs by turns"
for what in velqua workbench shadows cycles; do
  t=$(echo "${times[$what]}" | median)
  m=$(echo "${mem[$what]}" | median)
  printf '%-80s %6.2f s (%5.1fx velqua-render)  %5d MiB   runs: %s\n' "${label[$what]}" "$t" "$(echo "$t / $v" | bc -l)" $((m / 1024)) "${times[$what]}"
done
