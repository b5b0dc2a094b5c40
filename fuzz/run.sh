#!/usr/bin/env bash
# Fuzzes laminar's standard input with AFL++, then replays every input AFL kept through the
# checked build and checks the output contract on each (fuzz/replay.py).
# Usage: fuzz/run.sh MINUTES [OUTDIR]   (OUTDIR defaults to /tmp/laminar-fuzz; MINUTES=0 only replays,
#   the seeds and what an earlier run kept)
#   JOBS=k runs k fuzzers, one main and k-1 secondaries (default: a quarter of the cores, 1..4).
# Cost: MINUTES on JOBS cores, plus about a minute to build and replay. Installs afl++ and the
# build tools from Debian if missing; keeps contract breaks in OUTDIR/findings/.
set -euo pipefail
[[ $# -ge 1 && $1 =~ ^[0-9]+$ ]] || { echo "usage: $0 MINUTES [OUTDIR]" >&2; exit 2; }
mins=$1 out=$(realpath -m "${2:-/tmp/laminar-fuzz}")
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(( c = $(nproc) / 4, c < 1 ? 1 : c > 4 ? 4 : c ))}

.ci/install-missing afl-fuzz:afl++ afl-clang-fast++:afl++ cmake:cmake g++:g++ python3:python3

[[ -f build/CMakeCache.txt ]] || cmake -S . -B build >/dev/null
cmake --build build >/dev/null

# The fuzzed copy has the real build's checks; UBSan must abort, or AFL never sees it.
# LTO instrumentation has no edge collisions; the plain one is the fallback.
mkdir -p "$out"
# Seeds: every case's stdin from the test table, and the shipped examples; replayed too.
rm -rf "$out/seeds"; mkdir -p "$out/seeds"
python3 -B - "$out/seeds" <<'PY'
import sys; sys.path.insert(0, "tests")
from cases import CASES
for i, (_, stdin, _) in enumerate(CASES):
    open(f"{sys.argv[1]}/case{i:03}", "wb").write(stdin.encode())
PY
cp examples/*.txt "$out/seeds/"

flags=(-std=c++20 -O2 -g -D_GLIBCXX_DEBUG -fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=all -fno-omit-frame-pointer)
if (( mins > 0 )); then
  afl-clang-lto++ "${flags[@]}" src/main.cpp -o "$out/laminar-afl" 2>/dev/null ||
    afl-clang-fast++ "${flags[@]}" src/main.cpp -o "$out/laminar-afl"

  printf '%s\n' '" "' '"\x0a"' '"\x09"' '"+"' '"-"' '"0"' '"1"' '"2147483647"' '"2147483648"' \
    '"-2147483648"' '"4294967296"' '"16384"' '"17"' > "$out/laminar.dict"

  # A fresh machine may pipe cores to a handler or scale the clock; say so to AFL if /proc is read-only.
  export AFL_SKIP_CPUFREQ=1 AFL_NO_AFFINITY=1 AFL_AUTORESUME=1 AFL_NO_UI=1
  if [[ $(cat /proc/sys/kernel/core_pattern) == \|* ]]; then
    echo core 2>/dev/null > /proc/sys/kernel/core_pattern || export AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1
  fi
  # The owner table follows the elements read, so no small input should need much memory;
  # the cap turns one that does into a quick "out of memory" instead of gigabytes per run.
  export ASAN_OPTIONS=abort_on_error=1:symbolize=0:detect_leaks=0:max_allocation_size_mb=512
  export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:symbolize=0
  mkdir -p "$out/logs"
  echo "fuzzing for $mins min with $jobs fuzzer(s) into $out/afl"
  pids=()
  for ((j = 0; j < jobs; j++)); do
    role=(-S "s$j"); (( j == 0 )) && role=(-M main)
    afl-fuzz "${role[@]}" -i "$out/seeds" -o "$out/afl" -x "$out/laminar.dict" -m none -t 2000 \
      -V $((mins * 60)) -- "$out/laminar-afl" > "$out/logs/${role[1]}.log" 2>&1 &
    pids+=($!)
  done
  for p in "${pids[@]}"; do wait "$p" || echo "fuzzer $p ended with status $?, see $out/logs/" >&2; done
fi

python3 fuzz/replay.py build/laminar "$out"
