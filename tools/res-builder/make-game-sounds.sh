#!/usr/bin/env bash
# Makes the word games' sounds in resources/res/data/static/components/game/audio/
# from generated tones (ffmpeg): three looping background tunes as 16 kHz
# 16-bit mono WAV (the format the background player takes) and the answer
# effects as MP3. The files are kept in the repository; run this again
# after changing a tune.
set -euo pipefail
cd "$(dirname "$0")/../.."
out=resources/res/data/static/components/game/audio
mkdir -p "$out"

# tune NAME NOTE_SECONDS FREQ... : one soft plucked note per step, looped
# without a gap (the whole tune is a whole number of notes).
tune() {
  local name=$1 step=$2; shift 2
  local n=$# expr="" k=0
  for f in "$@"; do
    expr+="${expr:+ + }eq(floor(t/$step),$k)*$f"
    k=$((k + 1))
  done
  local length
  length=$(awk -v n="$n" -v s="$step" 'BEGIN { print n * s }')
  ffmpeg -loglevel error -y -f lavfi \
    -i "aevalsrc='0.22*sin(2*PI*($expr)*t)*exp(-4*mod(t,$step))':s=16000:d=$length" \
    -ac 1 -ar 16000 -c:a pcm_s16le "$out/$name"
}

tune fillGameBGM.wav 0.25 523 659 784 659 587 698 880 698 523 659 784 1047 784 659 587 523
tune clearGameBGM.wav 0.2 440 554 659 554 494 587 740 587 440 554 659 880 659 554 494 440 392 494 587 494
tune sortGameBGM.wav 0.3 392 494 587 784 659 587 494 440 392 523 659 523 494 392 440 392

# effects: a rising two-note chime and a falling buzz
ffmpeg -loglevel error -y -f lavfi \
  -i "aevalsrc='0.5*sin(2*PI*(if(lt(t,0.12),880,1319))*t)*exp(-5*t)':s=22050:d=0.45" \
  -ac 1 -ar 22050 -c:a libmp3lame -b:a 32k "$out/correct.mp3"
ffmpeg -loglevel error -y -f lavfi \
  -i "aevalsrc='0.4*sgn(sin(2*PI*(if(lt(t,0.18),220,165))*t))*exp(-3*t)':s=22050:d=0.5" \
  -ac 1 -ar 22050 -c:a libmp3lame -b:a 32k "$out/wrong.mp3"
