#!/usr/bin/env bash
# Runs the benchmarks; arguments go to inflate_bench (input files, -r reps).
# Without arguments: the built-in set, then some large real files of this
# machine when they exist.
set -euo pipefail
cd "$(dirname "$0")/.."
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
