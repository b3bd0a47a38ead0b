#!/usr/bin/env bash
# Installs what is missing, builds, starts the local API service and the
# client. Without a display the client runs under Xvfb and a screenshot is
# written to out/screenshot.png.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh release
echo "run: the client program is not built yet"
