#!/usr/bin/env bash
# Draws the client's window icon: the header logo's mark (the dark rounded
# square with the white peak) alone, 128 px square, rendered by ffmpeg's SVG
# decoder. Run it again after changing the mark, and commit the file it
# writes under resources/res/data/static/.
set -euo pipefail
cd "$(dirname "$0")/../.."
out=resources/res/data/static/common/img/app_icon.png
mkdir -p "$(dirname "$out")"
mark='<svg xmlns="http://www.w3.org/2000/svg" width="128" height="128" viewBox="0 0 28 28">
<rect x="0" y="0" width="28" height="28" rx="6" fill="#2d3a4a"/>
<path d="M8 20 L14 6 L20 20" stroke="#fff" stroke-width="3" fill="none"/></svg>'
svg=$(mktemp --suffix=.svg)
trap 'rm -f "$svg"' EXIT
printf '%s\n' "$mark" > "$svg"
ffmpeg -v error -y -f svg_pipe -i "$svg" -frames:v 1 -pix_fmt rgba "$out"
