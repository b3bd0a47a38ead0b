#!/usr/bin/env bash
# Installs every Debian package the project builds, runs and tests with,
# then the pinned npm packages the page archive carries (package-lock.json).
# Safe to run again: apt-get and npm skip what is already there.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  libgrpc++-dev protobuf-compiler-grpc libprotobuf-dev libprotoc-dev protobuf-compiler
  libsqlcipher-dev sqlcipher
  libcurl4-openssl-dev libcrypto++-dev libzstd-dev zlib1g-dev libminizip-dev libssl-dev openssl
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev ffmpeg  # with ffplay: the video benchmark's anchor
  libsdl2-dev libpulse-dev liblzf-dev libnghttp2-dev libglib2.0-dev libcpp-httplib-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libwebkit2gtk-4.1-dev libgtk-3-dev libx11-dev libxext-dev libxcb1-dev libxcb-shm0-dev xvfb xauth x11-apps x11-utils openbox xdotool
  libexpat1-dev espeak-ng
  libqrencode-dev zbar-tools  # share codes of the local API service; the tests read them back
  fonts-noto-cjk  # the pages are Chinese: without it every glyph is a box
  fonts-noto-color-emoji  # the header and login buttons are emoji
  procps coreutils ccache gzip unzip python3
  strace  # the file tests check that replacements are flushed before the rename
  clang libclang-rt-14-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node.js with npm may come from elsewhere than Debian (the machine image's
# own build, which already carries npm): Debian's only when npm is missing.
command -v npm >/dev/null || missing+=(nodejs npm)
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
else
  echo "install-deps: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  # Another apt run (an unattended upgrade, a second set-up) holds apt's locks
  # for a while: wait for it instead of failing.
  apt_get() { $SUDO apt-get -o DPkg::Lock::Timeout=600 "$@"; }
  for attempt in $(seq 60); do
    if out=$(apt_get update -qq 2>&1); then break; fi
    if ! grep -qi "could not get lock" <<<"$out" || [ "$attempt" -eq 60 ]; then
      echo "$out" >&2
      exit 1
    fi
    echo "install-deps: waiting for another apt run to finish"
    sleep 10
  done
  apt_get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  echo "install-deps: done"
fi

# The pages' npm libraries, exactly as locked; only when the lock changed.
cd "$(dirname "$0")/.."
if ! cmp -s package-lock.json node_modules/.installed-lock.json; then
  npm ci --no-audit --no-fund --ignore-scripts >/dev/null
  cp package-lock.json node_modules/.installed-lock.json
  echo "install-deps: npm packages installed"
fi
