#!/usr/bin/env bash
# Runs the benchmarks:
#   bench/run_benchmarks.sh                  all of them
#   bench/run_benchmarks.sh inflate [ARGS]   the decoder against zlib and libdeflate;
#                                            ARGS go to inflate_bench (input files, -r reps);
#                                            without them, its own generated set, the same
#                                            bytes on every machine
#   bench/run_benchmarks.sh extract [ARGS]   whole extractions by sfxrun against unzip, bsdtar
#                                            and 7-Zip; ARGS go to bench/extract_bench (--help)
set -euo pipefail
cd "$(dirname "$0")/.."

inflate() {
  bench=build/host/bench/inflate_bench
  [[ -x $bench ]] || cmake --build build/host --target inflate_bench >/dev/null  # ./run bench built it

  echo "== Deflate decoder: InflateEntry vs zlib vs libdeflate (CPU time, best of runs)"
  "$bench" "$@"
}

extract() {
  echo "== Whole extractions: sfxrun vs unzip, bsdtar and 7-Zip"
  bench/extract_bench "$@"
}

case "${1:-all}" in
  inflate) shift; inflate "$@" ;;
  extract) shift; extract "$@" ;;
  all) inflate; echo; extract ;;
  *) echo "usage: bench/run_benchmarks.sh [inflate|extract] [ARGS]" >&2; exit 1 ;;
esac
