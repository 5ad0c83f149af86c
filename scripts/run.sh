#!/usr/bin/env bash
# The main job: builds both targets, then shows the camera at work: velqua-render drives the
# module as the host does and renders the demo scene into out/ (four PNG frames).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/build.sh"
cd "$root"
"$root/build/native/tools/render/velqua-render"
