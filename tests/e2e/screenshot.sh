#!/usr/bin/env bash
# Regenerates docs/dialog.png, the picture of the main dialog in the README
# (needs the build: ./run build).
set -euo pipefail
cd "$(dirname "$0")/../.."
exec python3 tests/e2e/screenshot.py "$@"
