#!/usr/bin/env bash
# Draws the default theme's popup pictures (result, review, chapter-end and
# empty-state pictures, the loading strip) with ffmpeg. They are plain shapes
# in the theme's colours; run it again after changing a colour or size, and
# commit the files it writes under resources/res/data/static/.
set -euo pipefail
cd "$(dirname "$0")/../.."
tip=resources/res/data/static/components/tip/img
common=resources/res/data/static/common/img
mkdir -p "$tip" "$common"

# picture FILE WIDTHxHEIGHT BACKGROUND COLOUR: a square badge on a plain field
picture() {
  local file=$1 size=$2 back=$3 colour=$4 w=${2%x*} h=${2#*x}
  local side=$(( (w < h ? w : h) * 5 / 8 ))
  local x=$(( (w - side) / 2 )) y=$(( (h - side) / 2 )) inner=$(( side / 2 ))
  ffmpeg -v error -y -f lavfi -i "color=c=$back:s=$size,format=rgba,drawbox=x=$x:y=$y:w=$side:h=$side:color=$colour:t=fill,drawbox=x=$(( x + inner / 2 )):y=$(( y + inner / 2 )):w=$inner:h=$inner:color=white:t=fill" \
    -frames:v 1 "$file"
}

# backdrop FILE TOP BOTTOM: a soft vertical fade behind a result's texts
backdrop() {
  ffmpeg -v error -y -f lavfi -i "gradients=s=420x300:c0=$2:c1=$3:x0=0:y0=0:x1=0:y1=300:nb_colors=2:speed=0.00001,format=rgba" \
    -frames:v 1 "$1"
}

picture "$tip/good_passed.png" 220x160 0xFFF3D6 0xFFB300
picture "$tip/normal_passed.png" 220x160 0xE6F4EA 0x02A855
picture "$tip/bad_passed.png" 220x160 0xE8F0FB 0x3F87E0
backdrop "$tip/good_passed_bg.png" 0xFFE6B0 0xFFFFFF
backdrop "$tip/normal_passed_bg.png" 0xCDEFD8 0xFFFFFF
backdrop "$tip/bad_passed_bg.png" 0xD6E4F7 0xFFFFFF
picture "$tip/review.png" 220x160 0xFDEFE6 0xFF7A2F
picture "$tip/Pre_school_total_test.png" 220x160 0xEFEAFB 0x7B5CD6
picture "$tip/chapter_end0.png" 220x160 0xE6F7F7 0x13A8A8
picture "$tip/chapter_end1.png" 220x160 0xFCE8EF 0xE0457B
picture "$common/Broken_network.png" 160x120 0xF4F4F4 0x9E9E9E
picture "$common/empty.png" 160x120 0xF7F7F7 0xC8C8C8
picture "$common/noResult.png" 160x120 0xF7F7F7 0xB0B0B0

# A block sliding along a transparent strip, looping.
ffmpeg -v error -y -f lavfi -i "color=c=white@0.0:s=64x16,format=rgba" -f lavfi -i "color=c=0x3F87E0:s=16x16" \
  -filter_complex "[0][1]overlay=x='mod(t*80,64)':y=0:eval=frame,format=rgba" -t 0.8 -r 10 -loop 0 "$tip/loading.gif"
