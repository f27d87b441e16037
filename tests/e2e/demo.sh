#!/usr/bin/env bash
# ./run demo (after the build): packs examples/sample with sfxbuild, runs the
# program under Wine on a virtual display, presses Start and prints the
# transcript and the extracted tree. The work lies in build/host/e2e/demo.
set -euo pipefail
cd "$(dirname "$0")/../.."
exec python3 tests/e2e/demo.py "$@"
