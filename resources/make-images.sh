#!/bin/sh
# Regenerates the program's images from scratch with ImageMagick 6 (convert):
#
#   logo.png                        1163 x 360 RGBA logo (key emblem + wordmark)
#   icon-16.png icon-32.png icon-48.png   RGBA program icon
#   icon-128.png icon-256.png       the same, larger, for the desktop's menus and
#                                   software centres
#   app.ico                         Windows icon: 48, 32 and 16 px, each as an
#                                   8-bit (256-colour palette) and a 32-bit image
#
# Usage: sh resources/make-images.sh   (from anywhere; writes next to itself)
# Needs: ImageMagick 6 `convert` and the DejaVu fonts (fonts-dejavu-core).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
font=${FONT:-/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf}
[ -r "$font" ] || { echo "font not found: $font" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

# Colours: emblem gradient (top, bottom) and the two wordmark lines.
teal='#1d97a6'
navy='#0a3558'
line1='#1b8796'
line2='#0a3558'

# PNG output without timestamps or other varying chunks, so reruns are byte-identical.
png_opts='-depth 8 -strip -define png:exclude-chunks=date,time'

# --- Emblem ---------------------------------------------------------------
# Drawn on a 512 x 512 canvas. Every key edge lies on a multiple of 32, i.e.
# on whole pixels at 16, 32, 48, 128 and 256 px, so every icon stays sharp.
S=512
convert -size ${S}x${S} xc:black -fill white \
    -draw "roundrectangle 0,0 511,511 96,96" "$work/tile-mask.png"
convert -size ${S}x${S} gradient:"$teal"-"$navy" \
    "$work/tile-mask.png" -alpha off -compose CopyOpacity -composite "$work/tile.png"

# key_mask OUT HOLE: white key on black; HOLE is the -draw primitive for the
# hole in the bow (a circle for the large sizes, a 2 x 2 px square at 16 px).
key_mask() {
    convert -size ${S}x${S} xc:black -fill white \
        -draw "circle 160,256 284,256" \
        -draw "rectangle 256,224 447,287" \
        -draw "rectangle 352,288 383,351" \
        -draw "rectangle 416,288 447,319" \
        -fill black -draw "$2" "$1"
}
key_mask "$work/key-round.png" "circle 160,256 200,256"
key_mask "$work/key-square.png" "rectangle 128,224 191,287"

for k in round square; do
    convert -size ${S}x${S} xc:white "$work/key-$k.png" -alpha off \
        -compose CopyOpacity -composite "$work/key-white-$k.png"
    convert "$work/tile.png" "$work/key-white-$k.png" -compose Over -composite \
        "$work/emblem-$k.png"
done

# --- Program icons (32-bit RGBA) -------------------------------------------
# Box filter = plain area average: with the pixel-aligned drawing it gives
# crisp edges and no ringing. Corner pixels that the rounding barely touches
# (alpha below 6 %) are made fully transparent.
for s in 256 128 48 32 16; do
    src="$work/emblem-round.png"
    [ "$s" -eq 16 ] && src="$work/emblem-square.png"
    # shellcheck disable=SC2086
    convert "$src" -filter Box -resize ${s}x${s} \
        -channel A -fx "u < 0.06 ? 0 : u" +channel $png_opts "PNG32:$here/icon-$s.png"
done

# --- Logo ------------------------------------------------------------------
convert "$work/emblem-round.png" -filter Triangle -resize 320x320 "$work/emblem-320.png"
convert -background none -fill "$line1" -font "$font" -pointsize 100 \
    label:'Gerador de' -trim +repage "$work/line1.png"
convert -background none -fill "$line2" -font "$font" -pointsize 140 \
    label:'Vinculação' -trim +repage "$work/line2.png"
convert -background none "$work/line1.png" -size 1x22 xc:none "$work/line2.png" \
    -gravity West -append +repage "$work/wordmark.png"
# shellcheck disable=SC2086
convert -size 1163x360 xc:none \
    "$work/emblem-320.png" -gravity NorthWest -geometry +20+20 -composite \
    "$work/wordmark.png" -gravity West -geometry +380+0 -composite \
    $png_opts "PNG32:$here/logo.png"

# The window shows the logo in a 124 x 50 box: copies already at that size (and at twice
# it, for high-density screens) spare every start-up the decoding and scaling of the
# full-size picture.
for w in 124 248; do
    # shellcheck disable=SC2086
    convert "$here/logo.png" -filter Lanczos -resize ${w}x $png_opts "PNG32:$here/logo-$w.png"
done

# --- Windows icon ------------------------------------------------------------
# 8-bit entries: alpha cut to on/off (it becomes the icon's 1-bit AND mask),
# then quantised to one 256-colour palette; PaletteMatte keeps the image
# colour-mapped so the ICO writer stores it as an 8 bpp bitmap.
convert \
    \( "$here/icon-48.png" -channel A -threshold 50% +channel -colors 256 -type PaletteMatte \) \
    \( "$here/icon-32.png" -channel A -threshold 50% +channel -colors 256 -type PaletteMatte \) \
    \( "$here/icon-16.png" -channel A -threshold 50% +channel -colors 256 -type PaletteMatte \) \
    "$here/icon-48.png" "$here/icon-32.png" "$here/icon-16.png" \
    "$here/app.ico"

identify "$here/logo.png" "$here/logo-124.png" "$here/logo-248.png" "$here/icon-256.png" "$here/icon-128.png" \
    "$here/icon-48.png" "$here/icon-32.png" "$here/icon-16.png" "$here/app.ico"
