#!/usr/bin/env bash
# The main job: builds both targets, then shows the camera at work.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/build.sh"
"$root/build/native/tools/show_rays/velqua_show_rays"
