#!/usr/bin/env bash
# make fuzz: builds the libFuzzer targets (the fuzz preset: clang, build-fuzz/) and runs each one for a
# bounded time. Fails when any target reports a crash, a leak, a timeout (one input over 10 s)
# or running out of memory (2 GB); the input that did it is kept in build-fuzz/artifacts/<target>/.
# Once the fault is fixed, that input goes into fuzz/regressions/<target>/, which the normal
# test suite replays (tests/CMakeLists.txt).
#
#   fuzz/run.sh [SECONDS [TARGET...]]    SECONDS per target (default 60); targets ies eulumdat scene gltf
#
# New inputs found go to build-fuzz/corpus/<target>/, so later runs start where this one ended;
# the seeds in fuzz/corpus/ stay as they are.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift $(( $# > 0 ? 1 : 0 ))
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(ies eulumdat scene gltf)
build=build-fuzz
case "$seconds" in ''|*[!0-9]*) echo "fuzz: SECONDS must be a whole number, found '$seconds'" >&2; exit 2;; esac

packages/install.sh fuzz
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

# Leaks are faults too; UB stops the run with a stack.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
# The targets' scratch folders (fuzz/fuzz_support.h) go here, not into /tmp: a run that ends on
# a crash cannot remove its own.
export TMPDIR="$PWD/$build/tmp"
rm -rf "$TMPDIR"
mkdir -p "$TMPDIR"

failed=()
for t in "${targets[@]}"; do
  case "$t" in
    ies|eulumdat) max_len=32768 ;;  # the largest real profiles are a few tens of kB
    scene) max_len=16384 ;;
    gltf) max_len=65536 ;;  # small scenes with their buffers embedded
    *) echo "fuzz: unknown target '$t' (ies, eulumdat, scene, gltf)" >&2; exit 2 ;;
  esac
  work="$build/corpus/$t"
  artifacts="$build/artifacts/$t"
  mkdir -p "$work" "$artifacts"
  seeds=(fuzz/corpus/"$t")
  [ -d fuzz/regressions/"$t" ] && seeds+=(fuzz/regressions/"$t")
  log="$build/fuzz_$t.log"
  echo "fuzz: $t for ${seconds}s (log $log)"
  rc=0
  "$build/fuzz_$t" -max_total_time="$seconds" -max_len="$max_len" -rss_limit_mb=2048 -timeout=10 \
    -dict="fuzz/$t.dict" -artifact_prefix="$artifacts/" -print_final_stats=1 \
    "$work" "${seeds[@]}" >"$log" 2>&1 || rc=$?
  if [ "$rc" -ne 0 ]; then
    echo "fuzz: $t FAILED (exit $rc); the end of its log:"
    tail -n 40 "$log"
    failed+=("$t")
  else
    grep -E "^Done [0-9]+ runs" "$log" | sed "s/^/fuzz: $t: /" || true
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: failed: ${failed[*]}; inputs in $build/artifacts/"
  exit 1
fi
echo "fuzz: all targets clean"
