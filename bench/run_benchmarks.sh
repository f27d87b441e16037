#!/usr/bin/env bash
# Runs the benchmarks:
#   bench/run_benchmarks.sh                  all of them
#   bench/run_benchmarks.sh inflate [ARGS]   the decoder against zlib and libdeflate;
#                                            ARGS go to inflate_bench (input files, -r reps);
#                                            without them, the built-in set, then some large
#                                            real files of this machine when they exist
#   bench/run_benchmarks.sh extract [ARGS]   whole extractions by sfxrun against unzip, bsdtar
#                                            and 7-Zip; ARGS go to bench/extract_bench (--help)
set -euo pipefail
cd "$(dirname "$0")/.."

inflate() {
  bench=build/host/bench/inflate_bench
  [[ -x $bench ]] || cmake --build build/host --target inflate_bench >/dev/null

  echo "== Deflate decoder: InflateEntry vs zlib vs libdeflate (CPU time, best of runs)"
  if (($#)); then
    "$bench" "$@"
  else
    "$bench"
    real=()
    tmp=$(mktemp -d)
    trap 'rm -rf "$tmp"' EXIT
    # Large text: the system's C headers, concatenated.
    if compgen -G "/usr/include/*.h" >/dev/null; then
      cat /usr/include/*.h /usr/include/*/*.h 2>/dev/null | head -c 20000000 >"$tmp/headers.txt"
      real+=("$tmp/headers.txt")
    fi
    # Large binary: the compiler.
    cc=$(readlink -f "$(command -v clang || true)" 2>/dev/null || true)
    [[ -n $cc && -f $cc ]] && real+=("$cc")
    if ((${#real[@]})); then
      echo
      echo "== real files"
      "$bench" "${real[@]}"
    fi
  fi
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
