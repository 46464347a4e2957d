#!/usr/bin/env bash
# Renders the artwork drawn in art/*.svg to the PNGs that the build compiles in (png/), laid out
# as the window layer looks them up: png/bitmap/<id>.png and png/icon/<id>/<size>.png.
# The PNGs are committed, so building needs no SVG renderer; run this after changing a drawing.
# Needs rsvg-convert (Debian package librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")"

render() { # svg, width, height, output
    mkdir -p "$(dirname "$4")"
    rsvg-convert --width "$2" --height "$3" "$1" --output "$4"
}

# Bitmap 1000, the banner: twice the size it takes on a 96-dpi screen, so it stays sharp when
# scaled to the control on denser screens too.
render art/banner.svg 1200 240 png/bitmap/1000.png

# Icon 149, the program's icon, in the sizes desktops ask for.
for size in 16 24 32 48 64 128 256; do
    render art/icon-main.svg "$size" "$size" "png/icon/149/$size.png"
done

# Icon 174, the warning sign.
for size in 16 32 48 64 128; do
    render art/icon-warning.svg "$size" "$size" "png/icon/174/$size.png"
done
echo "render-art: PNGs written to $(pwd)/png"
