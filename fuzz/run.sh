#!/usr/bin/env bash
# Fuzzes laminar's standard input with AFL++, then replays every input AFL kept through the
# checked build and checks the output contract on each (fuzz/replay.py).
# Usage: fuzz/run.sh MINUTES [OUTDIR]   (OUTDIR defaults to /tmp/laminar-fuzz; MINUTES=0 only replays,
#   the seeds and what an earlier run kept)
#   JOBS=k runs k fuzzers, one main and k-1 secondaries (default: a quarter of the cores, 1..4).
# Cost: MINUTES on JOBS cores, plus about a minute to build and replay. Installs the build tools
# from Debian if missing, and afl++ when MINUTES > 0; keeps contract breaks in OUTDIR/findings/.
# Changes no setting of the machine: where cores go to a handler, AFL runs without them.
set -euo pipefail
[[ $# -ge 1 && $1 =~ ^[0-9]+$ ]] || { echo "usage: $0 MINUTES [OUTDIR]" >&2; exit 2; }
mins=$1 out=$(realpath -m "${2:-/tmp/laminar-fuzz}")
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(( c = $(nproc) / 4, c < 1 ? 1 : c > 4 ? 4 : c ))}

.ci/install-missing cmake:cmake g++:g++ python3:python3
((mins == 0)) || .ci/install-missing afl-fuzz:afl++ afl-clang-fast++:afl++

[[ -f build/CMakeCache.txt ]] || cmake -S . -B build >/dev/null
cmake --build build >/dev/null

mkdir -p "$out"
# Seeds: every case's stdin from the test table, and the shipped examples; replayed too.
rm -rf "$out/seeds"; mkdir -p "$out/seeds"
python3 -B tests/cases.py --seeds "$out/seeds"
cp examples/*.txt "$out/seeds/"

if (( mins > 0 )); then
  # The fuzzed copy is CMake's laminar-afl: the real build's checks, each ending the run, built
  # with AFL++'s compiler. LTO instrumentation has no edge collisions; the plain one is the fallback.
  afl=
  for cxx in afl-clang-lto++ afl-clang-fast++; do
    command -v "$cxx" >/dev/null || continue
    dir=$out/build-$cxx
    if { cmake -S . -B "$dir" -DCMAKE_CXX_COMPILER="$cxx" -DLAMINAR_FUZZ=ON &&
         cmake --build "$dir" --target laminar-afl; } >"$dir.log" 2>&1; then
      afl=$dir/laminar-afl
      break
    fi
  done
  [[ -n $afl ]] || { echo "run.sh: AFL++ could not build laminar-afl; see $out/build-*.log" >&2; exit 1; }

  printf '%s\n' '" "' '"\x0a"' '"\x09"' '"+"' '"-"' '"0"' '"1"' '"2147483647"' '"2147483648"' \
    '"-2147483648"' '"4294967296"' '"16384"' '"17"' > "$out/laminar.dict"

  # A machine may scale the clock or pipe cores to a handler: AFL is told to go on, instead of
  # changing the governor or core_pattern for everyone. A crash the handler slows past the
  # timeout is kept as a hang, and the replay runs those too.
  export AFL_SKIP_CPUFREQ=1 AFL_NO_AFFINITY=1 AFL_AUTORESUME=1 AFL_NO_UI=1
  [[ $(cat /proc/sys/kernel/core_pattern) != \|* ]] || export AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1
  # The owner table follows the elements read, so no small input should need much memory;
  # the cap turns one that does into a quick "out of memory" instead of gigabytes per run.
  export ASAN_OPTIONS=abort_on_error=1:symbolize=0:detect_leaks=0:max_allocation_size_mb=512
  export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:symbolize=0
  mkdir -p "$out/logs"
  echo "fuzzing for $mins min with $jobs fuzzer(s) into $out/afl"
  pids=()
  trap '((${#pids[@]} == 0)) || kill "${pids[@]}" 2>/dev/null || true' EXIT  # no fuzzer outlives an interrupt
  for ((j = 0; j < jobs; j++)); do
    role=(-S "s$j"); (( j == 0 )) && role=(-M main)
    afl-fuzz "${role[@]}" -i "$out/seeds" -o "$out/afl" -x "$out/laminar.dict" -m none -t 2000 \
      -V $((mins * 60)) -- "$afl" > "$out/logs/${role[1]}.log" 2>&1 &
    pids+=($!)
  done
  for p in "${pids[@]}"; do wait "$p" || echo "fuzzer $p ended with status $?, see $out/logs/" >&2; done
  pids=()
fi

python3 fuzz/replay.py build/laminar build/laminar-sort-order "$out"
