#!/usr/bin/env bash
# Packs the plug-in as a user downloads it: dist/Velqua-<version>-win32.zip holding Velqua.p,
# a read-me (README.txt), the licence (LICENSE.txt) and SHA256SUMS. Builds the 32-bit Windows
# module first. Only a release build is packed: the tree must be configured as Release and its
# module must import nothing but calloc, free and memcpy from msvcrt, or nothing is written.
# The same commit gives the same zip byte for byte: the files go in in a fixed order, with fixed
# times and modes and no extra attributes.
# Usage: package.sh [BUILD_DIR [OUT_DIR]]   (defaults: build/win32 and dist)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/win32}
out=${2:-$root/dist}

refuse() {  # refuse REASON...: says why the tree is not packed, and stops
  echo "package.sh: $build is not the release build: $*; nothing packed" >&2
  exit 1
}

# A tree configured otherwise builds another module (a Debug one calls the C runtime's error
# hooks), whatever it is named.
if [ -f "$build/CMakeCache.txt" ]; then
  type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
  [ "$type" = Release ] || refuse "CMAKE_BUILD_TYPE is \"$type\" in its CMakeCache.txt, not Release"
fi

bash "$root/scripts/install-deps.sh"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/i686-w64-mingw32.cmake" >/dev/null
fi
cmake --build "$build" --target velqua_module >/dev/null
module="$build/host/Velqua.p"
[ -f "$module" ] || refuse "it has no host/Velqua.p (not a 32-bit Windows tree)"

# What the system's loader sees: a 32-bit Windows library importing the three functions its
# code calls, from msvcrt, which every Windows has.
objdump=i686-w64-mingw32-objdump
format=$($objdump -f "$module" | sed -n 's/.*file format //p')
[ "$format" = pei-i386 ] || refuse "Velqua.p is \"$format\", not a 32-bit Windows library"
imports=$($objdump -p "$module" | awk '
  /^\tDLL Name: / { dll = tolower($3); next }
  dll != "" && NF == 0 { dll = ""; next }
  dll != "" && $1 ~ /^[0-9a-f]+$/ { print dll ":" $NF }' | sort | tr '\n' ' ')
expected="msvcrt.dll:calloc msvcrt.dll:free msvcrt.dll:memcpy "
[ "$imports" = "$expected" ] || refuse "Velqua.p imports ${imports:-nothing}(only ${expected% } are allowed)"

# The version the build took from project() in the top-level CMakeLists.txt, and the product
# version the file shows, which names the commit.
generated="$build/host/generated"
version=$(sed -n 's/^#define VELQUA_VERSION_TEXT "\(.*\)"$/\1/p' "$generated/velqua_version.h")
product=$(sed -n 's/^#define VELQUA_PRODUCT_VERSION_TEXT "\(.*\)"$/\1/p' "$generated/velqua_build_commit.h")
[ -n "$version" ] && [ -n "$product" ] || refuse "no version in $generated"

name="Velqua-$version-win32"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp "$module" "$stage/Velqua.p"
sed 's/$/\r/' "$root/LICENSE" > "$stage/LICENSE.txt"

# The user's read-me, with Windows line ends: all a user needs without the project's README.
sed 's/$/\r/' > "$stage/README.txt" <<EOF
Velqua, a parallel-ray camera for LightWave 3D
==============================================

Version $version (the file's product version: $product)

Velqua adds one camera type to LightWave 3D: a parallel-ray (orthographic) camera whose film
window can be shifted and whose rays can be tilted, which gives oblique parallel projections
such as cavalier and cabinet views.

This package holds:

  Velqua.p     the plug-in, a 32-bit Windows library
  README.txt   this file
  LICENSE.txt  the licence (MIT)
  SHA256SUMS   the SHA-256 checksums of the three files above

Velqua is free software under the MIT License, copyright the Velqua authors: see LICENSE.txt.


Requirements
------------

  - Windows, and a 32-bit (x86) LightWave 3D: a 64-bit host cannot load a 32-bit plug-in.
  - A processor with SSE2 (every x86 processor of the last twenty years): the camera computes
    with SSE2 instructions, so that its results are the same to the last bit on every machine,
    and cannot run on a processor without them.
  - Nothing else: Velqua.p needs only msvcrt.dll, which every Windows has.


Installing
----------

1. Check the file (optional): in a command prompt in the unpacked folder,
     certutil -hashfile Velqua.p SHA256
   must print the checksum that SHA256SUMS lists for Velqua.p.
2. Copy Velqua.p into the host's plug-ins folder (or any folder of your own).
3. In Layout, use the Add Plugins command and pick Velqua.p. The host lists the two servers
   it finds in the file, both named "Norvane0.1.2": the camera and its settings panel.

To check which release you have: the file's Properties, Details tab, show product name
"Velqua", file version $version and product version $product. The product version names the
release and, after "+g", the commit of Velqua's sources it was built from.

To uninstall, remove Velqua.p from the host's plug-in list, then delete the file.


Using the camera
----------------

Select a camera and open its Camera Properties. Set the camera type to "Norvane0.1.2". The
camera's settings open in its panel, titled "Brisolt". Every setting is an animated channel
of the camera and can be keyed or given an envelope; the scene file keeps them.

  Setting           Unit              Default  What it does
  Screen Height     distance          1 m      the height of the region the rays cover; the
                                               film's height maps onto it
  Horizontal Shift  percent           0%       moves the film window to the camera's right by
                                               that much of the screen width (25% = a quarter)
  Vertical Shift    percent           0%       moves the film window up by that much of the
                                               screen height
  Heading           angle, degrees    0        leans every ray to the camera's right
  Pitch             angle, degrees    0        leans every ray downwards

The directions, for positive values (negative values go the other way):

  - Horizontal Shift moves the window the picture shows to the right, without moving the
    camera: the scene slides to the left in the picture.
  - Vertical Shift moves the window up: the scene slides down in the picture.
  - Heading leans every ray to the right: for each unit a ray travels forward it moves
    tan(Heading) to the right. The far parts of the scene are then drawn to the left of the
    near ones.
  - Pitch leans every ray downwards: tan(Pitch) down for each unit forward. The far parts of
    the scene are then drawn above the near ones.

Heading and Pitch here tilt the rays against the camera; they are not the camera item's own
rotation, which still aims the camera. Tilting changes only the rays' direction, never the
film window. Keep the tilts between -90 and 90 degrees: at 90 the rays would run along the
film.


Common projections
------------------

The camera item's own rotation (heading, pitch) and Velqua's tilts (Heading, Pitch) for the
usual parallel projections; all angles in degrees, both shifts at 0%.

  Projection                      Camera heading  Camera pitch  Velqua Heading  Velqua Pitch
  Orthographic (front elevation)  0               0             0               0
  Cavalier (45, full depth)       0               0             -35.2644        35.2644
  Cabinet (45, half depth)        0               0             -19.4712        19.4712
  Cabinet at 30                   0               0             -23.4132        14.0362
  Cabinet at 63.43 (2 in 1)       0               0             -12.6065        24.0939
  Cavalier at 30                  0               0             -40.8934        26.5651
  Oblique, three-quarter depth    0               0             -27.9384        27.9384
  Military (planometric)          45              90            0               -45
  Isometric                       45              35.2644       0               0

Cavalier and cabinet look at the front of the scene and draw the depth receding at an angle,
at full length (cavalier) or half length (cabinet). Military looks straight down on the plan,
turned by 45 degrees, and draws the verticals upright at full length. Isometric needs no tilt:
the camera's rotation alone gives it.

Any other oblique view: to draw one unit of depth at angle a on the film (counter-clockwise
from the right) with length k (1 full, 0.5 half), set

  tan(Heading) = -k cos a,   tan(Pitch) = k sin a

that is Heading = atan(-k cos a) and Pitch = atan(k sin a). For example a = 45 and k = 0.5
give tan(Heading) = -0.35355 and tan(Pitch) = 0.35355: Heading -19.4712, Pitch 19.4712, the
cabinet view.


Licence
-------

MIT License, copyright the Velqua authors. You may use, copy, change and pass on Velqua, in
commercial work too, as long as the licence text goes with it; it comes without warranty. The
whole text is in LICENSE.txt.


Reporting a problem
-------------------

Report a problem as an issue on the Velqua project's issue tracker, beside its sources. Please
give:

  - the module's version string as the file shows it: right-click Velqua.p, Properties,
    Details tab, "Product version" (this package's is $product), and the SHA-256 of your
    Velqua.p (see Installing);
  - the host's version and build number, and the Windows version;
  - the scene's camera values: the camera item's position and rotation, and Velqua's five
    settings (Screen Height, Horizontal Shift, Vertical Shift, Heading, Pitch) at the frame
    that shows the problem, with the frame number and the render's size;
  - what you did, what you expected and what happened instead;
  - the smallest scene file that shows it, and a picture if the render looks wrong.
EOF

(cd "$stage" && sha256sum Velqua.p README.txt LICENSE.txt > SHA256SUMS)
chmod 644 "$stage"/*
touch -d '1980-01-01 00:00:00 UTC' "$stage"/*

mkdir -p "$out"
zip="$(cd "$out" && pwd)/$name.zip"
rm -f "$zip"
(cd "$stage" && env -u ZIPOPT -u ZIP TZ=UTC zip -X -D -9 -q "$zip" Velqua.p README.txt LICENSE.txt SHA256SUMS)
echo "$zip"
(cd "$(dirname "$zip")" && sha256sum "$name.zip")
