#!/usr/bin/env bash
# Draws the default theme's popup pictures (result, review, chapter-end and
# empty-state pictures, the loading strip) and the service centre's entry
# pictures: small SVG drawings in the theme's colours, rasterised by ffmpeg
# (librsvg). Run it again after changing a drawing, and commit the files it
# writes under resources/res/data/static/.
set -euo pipefail
cd "$(dirname "$0")/../.."
tip=resources/res/data/static/components/tip/img
common=resources/res/data/static/common/img
service=resources/res/data/static/service/img
mkdir -p "$tip" "$common" "$service"

# svg FILE WIDTH HEIGHT BODY: BODY drawn on a WIDTHxHEIGHT canvas (in those
# units), written at twice the size for sharp edges on dense screens.
sketch=$(mktemp --suffix=.svg)
trap 'rm -f "$sketch"' EXIT
svg() {
  local file=$1 w=$2 h=$3 body=$4
  printf '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">%s</svg>' \
    $((w * 2)) $((h * 2)) "$w" "$h" "$body" >"$sketch"
  ffmpeg -v error -y -i "$sketch" -frames:v 1 -pix_fmt rgba "$file"
}

# A result picture: a soft round field, a few sparkles and the drawing.
result() {
  local file=$1 field=$2 drawing=$3
  svg "$file" 220 160 "<ellipse cx='110' cy='84' rx='84' ry='68' fill='$field'/>\
<g fill='$field'><circle cx='38' cy='36' r='4'/><circle cx='186' cy='44' r='5'/><circle cx='176' cy='128' r='3'/><circle cx='44' cy='124' r='3'/></g>$drawing"
}

# backdrop FILE TOP BOTTOM: a soft vertical fade behind a result's texts
backdrop() {
  ffmpeg -v error -y -f lavfi -i "gradients=s=420x300:c0=$2:c1=$3:x0=0:y0=0:x1=0:y1=300:nb_colors=2:speed=0.00001,format=rgba" \
    -frames:v 1 "$1"
}

# good: a golden cup with a star
result "$tip/good_passed.png" '#FFE7A8' "\
<path d='M78 44h64v22c0 22-14 38-32 38s-32-16-32-38z' fill='#FFB300'/>\
<path d='M78 52h-14c0 16 8 24 18 26M142 52h14c0 16-8 24-18 26' fill='none' stroke='#FFB300' stroke-width='6' stroke-linecap='round'/>\
<rect x='102' y='102' width='16' height='14' fill='#E09600'/><rect x='86' y='116' width='48' height='10' rx='4' fill='#E09600'/>\
<path d='M110 56l5 10 11 1.5-8 7.5 2 11-10-5.5-10 5.5 2-11-8-7.5 11-1.5z' fill='#fff'/>"
# normal: a green medal with a tick on its ribbon
result "$tip/normal_passed.png" '#CDEFD8' "\
<path d='M92 28l10 34h16l10-34z' fill='#3F87E0'/><path d='M104 28h12l-4 34h-4z' fill='#fff' opacity='0.5'/>\
<circle cx='110' cy='88' r='32' fill='#02A855'/><circle cx='110' cy='88' r='24' fill='none' stroke='#fff' stroke-width='3' opacity='0.6'/>\
<path d='M96 88l10 10 18-20' fill='none' stroke='#fff' stroke-width='7' stroke-linecap='round' stroke-linejoin='round'/>"
# bad: a sprout in its pot, still growing
result "$tip/bad_passed.png" '#D6E4F7' "\
<path d='M110 96c0-20 0-34 0-44' stroke='#02A855' stroke-width='6' stroke-linecap='round'/>\
<path d='M110 70c-4-16-20-22-34-18 2 14 16 22 34 18z' fill='#35C274'/><path d='M110 60c4-16 20-22 34-18-2 14-16 22-34 18z' fill='#02A855'/>\
<path d='M84 96h52l-8 32h-36z' fill='#3F87E0'/><rect x='80' y='90' width='60' height='12' rx='4' fill='#2F6FC0'/>"
# review: a book with a turning arrow
result "$tip/review.png" '#FDE3D2' "\
<path d='M70 50c14-6 28-6 40 2v64c-12-8-26-8-40-2z' fill='#FF7A2F'/><path d='M150 50c-14-6-28-6-40 2v64c12-8 26-8 40-2z' fill='#FF9A5C'/>\
<path d='M158 92a24 24 0 1 1-8-18' fill='none' stroke='#fff' stroke-width='5' stroke-linecap='round'/><path d='M146 62l6 14-15 2z' fill='#fff'/>"
# the course's first test: a sheet and a pencil
result "$tip/Pre_school_total_test.png" '#E4DCF9' "\
<rect x='76' y='36' width='58' height='80' rx='6' fill='#fff'/><g stroke='#B9A8EC' stroke-width='4' stroke-linecap='round'>\
<path d='M88 56h34M88 70h34M88 84h22'/></g><path d='M142 58l14 14-34 34-16 4 4-16z' fill='#7B5CD6'/><path d='M142 58l14 14 6-6-14-14z' fill='#5B3FB6'/>"
# a chapter's end: a flag on a hill, then a star
result "$tip/chapter_end0.png" '#CFF0F0' "\
<path d='M54 128c20-30 92-30 112 0z' fill='#13A8A8'/><path d='M108 104V40' stroke='#0D7F7F' stroke-width='5' stroke-linecap='round'/>\
<path d='M110 42h38l-10 12 10 12h-38z' fill='#FF7A2F'/>"
result "$tip/chapter_end1.png" '#F9D9E5' "\
<path d='M110 30l13 27 30 4-22 21 5 30-26-14-26 14 5-30-22-21 30-4z' fill='#E0457B'/>\
<path d='M110 48l6 13 14 2-10 10 2 14-12-7-12 7 2-14-10-10 14-2z' fill='#fff' opacity='0.5'/>"
# no network: a signal fan struck through
svg "$common/Broken_network.png" 160 120 "<circle cx='80' cy='60' r='52' fill='#EEF0F3'/>\
<g fill='none' stroke='#9E9E9E' stroke-width='7' stroke-linecap='round'><path d='M44 52a52 52 0 0 1 72 0M56 66a34 34 0 0 1 48 0M68 80a16 16 0 0 1 24 0'/></g>\
<path d='M48 28l64 64' stroke='#E2574A' stroke-width='7' stroke-linecap='round'/>"
# nothing here: an open empty box
svg "$common/empty.png" 160 120 "<circle cx='80' cy='60' r='52' fill='#F1F3F6'/>\
<path d='M44 56l36-14 36 14v34l-36 14-36-14z' fill='#D2D7DE'/><path d='M44 56l36 14 36-14' fill='none' stroke='#fff' stroke-width='3'/>\
<path d='M44 56l-10 14 36 14 10-14zM116 56l10 14-36 14-10-14z' fill='#C2C8D1'/>"
# nothing found: a magnifier
svg "$common/noResult.png" 160 120 "<circle cx='80' cy='60' r='52' fill='#F1F3F6'/>\
<circle cx='72' cy='54' r='22' fill='#fff' stroke='#A9B1BC' stroke-width='8'/><path d='M88 70l20 20' stroke='#A9B1BC' stroke-width='10' stroke-linecap='round'/>\
<path d='M66 48q6-6 12 0' fill='none' stroke='#C8CED6' stroke-width='4' stroke-linecap='round'/>"

backdrop "$tip/good_passed_bg.png" 0xFFE6B0 0xFFFFFF
backdrop "$tip/normal_passed_bg.png" 0xCDEFD8 0xFFFFFF
backdrop "$tip/bad_passed_bg.png" 0xD6E4F7 0xFFFFFF

# The service centre's entries (list1..list7): a rounded tile in the
# entry's colour with its drawing in white.
entry() {
  svg "$service/$1" 96 96 "<rect x='4' y='4' width='88' height='88' rx='22' fill='$2'/><g fill='#fff' stroke='#fff'>$3</g>"
}
# 课程测试: a sheet with ticks
entry list1.png '#4A90E2' "<rect x='26' y='20' width='44' height='56' rx='6' stroke='none'/>\
<g fill='none' stroke='#4A90E2' stroke-width='4' stroke-linecap='round' stroke-linejoin='round'><path d='M34 38l4 4 8-8M52 38h10M34 56l4 4 8-8M52 56h10'/></g>"
# 测试成绩: rising bars
entry list2.png '#F5A623' "<g stroke='none'><rect x='24' y='52' width='12' height='22' rx='3'/><rect x='42' y='40' width='12' height='34' rx='3'/>\
<rect x='60' y='26' width='12' height='48' rx='3'/></g><path d='M22 78h52' stroke-width='4' stroke-linecap='round'/>"
# 生成试卷: a page with a folded corner and a printer's arrow
entry list3.png '#02A855' "<path d='M28 20h28l14 14v42h-42z' stroke='none'/><path d='M56 20v14h14' fill='#7FD3AA' stroke='none'/>\
<g fill='none' stroke='#02A855' stroke-width='4' stroke-linecap='round'><path d='M36 44h24M36 54h24M36 64h14'/></g>"
# 词汇量测试: an open book with letters
entry list4.png '#8E6FD8' "<path d='M20 30c10-5 20-5 28 2v44c-8-6-18-6-28-2zM76 30c-10-5-20-5-28 2v44c8-6 18-6 28-2z' stroke='none'/>\
<text x='34' y='60' font-family='sans-serif' font-size='16' font-weight='bold' fill='#8E6FD8' stroke='none' text-anchor='middle'>A</text>\
<text x='62' y='60' font-family='sans-serif' font-size='16' font-weight='bold' fill='#8E6FD8' stroke='none' text-anchor='middle'>b</text>"
# 云同步: a cloud with a turning arrow
entry list5.png '#3FA9E0' "<path d='M30 66a14 14 0 0 1 2-28 18 18 0 0 1 34-4 14 14 0 0 1 2 32z' stroke='none'/>\
<g fill='none' stroke='#3FA9E0' stroke-width='4' stroke-linecap='round'><path d='M40 52a10 10 0 0 1 18-4M58 56a10 10 0 0 1-18 4'/></g>\
<path d='M58 40v8h-8zM40 68v-8h8z' fill='#3FA9E0' stroke='none'/>"
# statistics: a line over a grid
entry list6.png '#E0784A' "<path d='M24 74h50M24 74V22' fill='none' stroke-width='4' stroke-linecap='round'/>\
<path d='M28 62l14-16 12 8 18-22' fill='none' stroke-width='5' stroke-linecap='round' stroke-linejoin='round'/>"
# 个人中心: a person
entry list7.png '#E2574A' "<circle cx='48' cy='36' r='14' stroke='none'/><path d='M22 76c2-16 12-24 26-24s24 8 26 24z' stroke='none'/>"

# A block sliding along a transparent strip, looping.
ffmpeg -v error -y -f lavfi -i "color=c=white@0.0:s=64x16,format=rgba" -f lavfi -i "color=c=0x3F87E0:s=16x16" \
  -filter_complex "[0][1]overlay=x='mod(t*80,64)':y=0:eval=frame,format=rgba" -t 0.8 -r 10 -loop 0 "$tip/loading.gif"
