#!/usr/bin/env bash
# Packs the plug-in as a user downloads it: dist/Velqua-<version>-win32.zip holding Velqua.p,
# a read-me (README.txt) and SHA256SUMS. Builds the 32-bit Windows module first. The same
# commit gives the same zip byte for byte: the files go in in a fixed order, with fixed times
# and modes and no extra attributes.
# Usage: package.sh [BUILD_DIR [OUT_DIR]]   (defaults: build/win32 and dist)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/win32}
out=${2:-$root/dist}
bash "$root/scripts/install-deps.sh"

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/i686-w64-mingw32.cmake" >/dev/null
fi
cmake --build "$build" --target velqua_module >/dev/null
module="$build/host/Velqua.p"
# The version the build took from project() in the top-level CMakeLists.txt.
version=$(sed -n 's/^#define VELQUA_VERSION_TEXT "\(.*\)"$/\1/p' "$build/host/generated/velqua_version.h")
[ -n "$version" ] || { echo "package.sh: no version in $build" >&2; exit 1; }

name="Velqua-$version-win32"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp "$module" "$stage/Velqua.p"

# The user's read-me, with Windows line ends.
sed 's/$/\r/' > "$stage/README.txt" <<EOF
Velqua, a parallel-ray camera for LightWave 3D
==============================================

Version $version

Velqua adds one camera type to LightWave 3D: a parallel-ray (orthographic) camera whose film
window can be shifted and whose rays can be tilted, which gives oblique parallel projections
such as cavalier and cabinet views.

This package holds:

  Velqua.p     the plug-in, a 32-bit Windows library
  README.txt   this file
  SHA256SUMS   the SHA-256 checksums of the two files above


Requirements
------------

A 32-bit (x86) LightWave 3D on Windows. Velqua.p needs nothing but msvcrt.dll, which every
Windows has. A 64-bit host cannot load it.


Installing
----------

1. Check the file (optional): in a command prompt in the unpacked folder,
     certutil -hashfile Velqua.p SHA256
   must print the checksum that SHA256SUMS lists for Velqua.p.
2. Copy Velqua.p into the host's plug-ins folder (or any folder of your own).
3. In Layout, use the Add Plugins command and pick Velqua.p. The host lists the two servers
   it finds in the file, both named "Norvane0.1.2": the camera and its settings panel.

To check which release you have: the file's Properties, Details tab, show product name
"Velqua", product version $version.

To uninstall, remove Velqua.p from the host's plug-in list, then delete the file.


Using the camera
----------------

Select a camera and open its Camera Properties. Set the camera type to "Norvane0.1.2". The
camera's settings open in its panel, titled "Brisolt". Every setting is an animated channel
of the camera and can be keyed or given an envelope; the scene file keeps them.

  Setting           Unit              Default  What it does
  Screen Height     distance          1 m      the height of the region the rays cover; the
                                               film's height maps onto it
  Horizontal Shift  percent           0%       moves the film window sideways by that much of
                                               the screen width (25% = a quarter)
  Vertical Shift    percent           0%       moves the film window up by that much of the
                                               screen height
  Heading           angle, degrees    0        leans every ray to the right (negative: left)
  Pitch             angle, degrees    0        leans every ray downwards (negative: upwards)

Heading and Pitch here tilt the rays against the camera; they are not the camera item's own
rotation, which still aims the camera. Tilting changes only the rays' direction, never the
film window. Keep the tilts between -90 and 90 degrees: at 90 the rays would run along the
film.


Common projections
------------------

The camera's own rotation (heading, pitch) and Velqua's tilts (Heading, Pitch) for the usual
parallel projections; all angles in degrees, shifts left at 0%.

  Projection    Camera heading  Camera pitch  Velqua Heading  Velqua Pitch
  Orthographic  0               0             0               0
  Cavalier      0               0             -35.26          35.26
  Cabinet       0               0             -19.47          19.47
  Military      45              90            0               -45
  Isometric     45              35.26         0               0

Cavalier and cabinet look at the front of the scene and draw the depth receding at 45 degrees,
at full length (cavalier) or half length (cabinet). Military looks straight down on the plan,
turned by 45 degrees, and draws the verticals upright at full length. Isometric needs no tilt:
the camera's rotation alone gives it.


Reporting a problem
-------------------

Report problems where you downloaded this package. Please give:

  - the Velqua version ($version) and the SHA-256 of your Velqua.p (see Installing);
  - the host's version and the Windows version;
  - what you did, what you expected and what happened instead;
  - the smallest scene file that shows it, and a picture if the render looks wrong.
EOF

(cd "$stage" && sha256sum Velqua.p README.txt > SHA256SUMS)
chmod 644 "$stage"/*
touch -d '1980-01-01 00:00:00 UTC' "$stage"/*

mkdir -p "$out"
zip="$(cd "$out" && pwd)/$name.zip"
rm -f "$zip"
(cd "$stage" && env -u ZIPOPT -u ZIP TZ=UTC zip -X -D -9 -q "$zip" Velqua.p README.txt SHA256SUMS)
echo "$zip"
(cd "$(dirname "$zip")" && sha256sum "$name.zip")
