#!/usr/bin/env bash
# Benchmark: builds the checked laminar and its references, then times them side by side on
# generated instances (bench/bench.py). Writes bench/results/{table.md,results.csv,ratios.csv,runs.csv,seconds.png}.
# Usage: bash bench/run.sh          full run, K = 10^5..10^7, results in bench/results
#        bash bench/run.sh quick    smoke run, K = 10^3..10^5, results in build/bench-quick
# RUNS=n rounds (default 5); JOBS=n instances side by side (default 1); SIZES=1e6 and
# FAMILIES=sparse,sparse-dense (comma lists) restrict; BASELINE=path/to/an/older/laminar
# times that binary too. Cost, one instance at a time: a round of every family ~20 s at
# quick's sizes, ~110 s at 10^6 and ~19 min at 10^7 (15-core AMD EPYC VM), so the full run
# takes RUNS x ~20 min; with JOBS=4, RUNS x ~6 min (RUNS=9 JOBS=4: about an hour).
# A laminar (or baseline) with one owner entry per universe element takes 8-9 GB and
# 20-40 s a run on `sparse`, `clustered` and the fixed huge-m inputs. Never run by CTest.
set -euo pipefail
if [[ -n ${BASELINE:-} ]]; then  # resolved before the cd, so a relative path works
  BASELINE=$(realpath "$BASELINE") && [[ -f $BASELINE && -x $BASELINE ]] || { echo "run.sh: BASELINE is not a program" >&2; exit 1; }
  export BASELINE
fi
cd "$(dirname "$0")/.."

.ci/install-missing g++:g++ cmake:cmake python3:python3 gnuplot:gnuplot-nox

tmp=$(mktemp -d /tmp/laminar-bench.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
# The references are built with laminar's checks: laminar-for-tools (main.cpp with debug(...)
# compiled out, in `all`), and outside `all` laminar-floor (bench/readfloor.cpp) and
# laminar-literal (bench/literal.cpp).
cmake -S . -B build >/dev/null &&
  cmake --build build -j --target all laminar-floor laminar-literal >/dev/null

if [[ ${1:-} == quick ]]; then
  python3 bench/bench.py "$tmp" build/bench-quick quick  # build/ is not tracked
else
  python3 bench/bench.py "$tmp" bench/results
fi
