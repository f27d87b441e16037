#!/usr/bin/env bash
# Runs the benchmarks:
#   bench/run_benchmarks.sh                  all of them
#   bench/run_benchmarks.sh inflate [ARGS]   the decoder against zlib and libdeflate;
#                                            ARGS go to inflate_bench (input files, -r reps);
#                                            without them, the built-in set, then some large
#                                            real files of this machine when they exist
#   bench/run_benchmarks.sh extract [ARGS]   whole extractions by sfxrun against unzip, bsdtar
#                                            and 7-Zip; ARGS go to bench/extract_bench (--help)
#   bench/run_benchmarks.sh wine [ARGS]      whole extractions on the Win32 API under Wine: the win64
#                                            stub against a plain reference extractor; ARGS go to
#                                            bench/wine_bench (--help)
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
    # Large text: the system's C and C++ headers, concatenated (up to 20 MB).
    find /usr/include -name '*.h' -type f -print0 2>/dev/null | xargs -0 cat 2>/dev/null >"$tmp/headers.txt" || true
    truncate -s '<20000000' "$tmp/headers.txt"
    [[ -s $tmp/headers.txt ]] && real+=("$tmp/headers.txt")
    # Large binary: the first 20 MB of the biggest shared library of the compiler.
    lib=$(ls -S /usr/lib/x86_64-linux-gnu/libLLVM*.so* /usr/lib/llvm-*/lib/libclang-cpp.so* 2>/dev/null | head -n 1 || true)
    if [[ -n $lib ]]; then
      head -c 20000000 "$lib" >"$tmp/$(basename "$lib").bin" || true
      real+=("$tmp/$(basename "$lib").bin")
    fi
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

wine() {
  echo "== Whole extractions on the Win32 API (Wine): the stub vs a plain reference extractor"
  bench/wine_bench "$@"
}

case "${1:-all}" in
  inflate) shift; inflate "$@" ;;
  extract) shift; extract "$@" ;;
  wine) shift; wine "$@" ;;
  all) inflate; echo; extract; echo; wine ;;
  *) echo "usage: bench/run_benchmarks.sh [inflate|extract|wine] [ARGS]" >&2; exit 1 ;;
esac
