#!/usr/bin/env bash
# Runs the benchmarks:
#   bench/run_benchmarks.sh                  all of them
#   bench/run_benchmarks.sh inflate [ARGS]   the decoder against zlib and libdeflate;
#                                            ARGS go to inflate_bench (input files, -r reps);
#                                            without them, its own generated set, the same
#                                            bytes on every machine
#   bench/run_benchmarks.sh extract [ARGS]   whole extractions by sfxrun against unzip, bsdtar
#                                            and 7-Zip; ARGS go to bench/extract_bench (--help)
#   bench/run_benchmarks.sh wine [ARGS]      whole extractions on the Win32 API under Wine: the win64
#                                            stub against a plain reference extractor; ARGS go to
#                                            bench/wine_bench (--help)
#   bench/run_benchmarks.sh build [ARGS]     building programs: sfxbuild at its levels and jobs
#                                            against zip, 7z -tzip and makeself; ARGS go to
#                                            bench/build_bench (--help)
#   bench/run_benchmarks.sh small [ARGS]     60,000 entries of a few bytes in sfxrun, Deflate against
#                                            stored, with zlib's cost per entry; ARGS go to
#                                            bench/small_entries_bench (--help)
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

wine() {
  echo "== Whole extractions on the Win32 API (Wine): the stub vs a plain reference extractor"
  bench/wine_bench "$@"
}

build() {
  echo "== Building: sfxbuild vs zip, 7z -tzip and makeself"
  bench/build_bench "$@"
}

small() {
  echo "== Many small entries: a Deflate entry's cost beyond a stored one in sfxrun, and zlib's"
  bench/small_entries_bench "$@"
}

case "${1:-all}" in
  inflate) shift; inflate "$@" ;;
  extract) shift; extract "$@" ;;
  wine) shift; wine "$@" ;;
  build) shift; build "$@" ;;
  small) shift; small "$@" ;;
  all) inflate; echo; extract; echo; wine; echo; build; echo; small ;;
  *) echo "usage: bench/run_benchmarks.sh [inflate|extract|wine|build|small] [ARGS]" >&2; exit 1 ;;
esac
