#!/usr/bin/env bash
# Builds the libFuzzer targets (every *_fuzz.cc) with clang in build-fuzz/ and runs each
# for a while. Fails when a target crashes, hangs, leaks or trips a sanitizer.
#
#   scripts/fuzz.sh                         every target, 20 seconds each
#   FUZZ_SECONDS=10 scripts/fuzz.sh         shorter runs (CI)
#   FUZZ_TARGETS="drop_file_fuzz" ...       only some targets
#   JOBS=2 ...                              parallel build jobs
#
# Seeds live in fuzz/corpus/<target>/ (read only; a target without seeds fails, as its
# replay under ctest does); what a run learns goes to
# build-fuzz/corpus/<target>/ and is kept for the next run. Inputs that once crashed a
# target are kept in fuzz/regressions/<target>-*; they are replayed before every run (and
# ctest replays them and the seeds in every ordinary build). A crashing input found now is left in build-fuzz/artifacts/.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${FUZZ_SECONDS:-20}
jobs=${JOBS:-$(nproc)}
cxx=${FUZZ_CXX:-clang++}

# Every target, by the folder that holds it.
declare -A folder_of
for src in "$root"/*/*_fuzz.cc; do
  [ -e "$src" ] || continue
  name=$(basename "$src" .cc)
  folder_of[$name]=$(basename "$(dirname "$src")")
done
targets=${FUZZ_TARGETS:-$(printf '%s\n' "${!folder_of[@]}" | sort | tr '\n' ' ')}
if [ -z "${targets// /}" ]; then
  echo "fuzz.sh: no *_fuzz.cc targets found" >&2
  exit 1
fi

# The libraries are instrumented as well, so that the fuzzer sees the paths taken inside
# the code it attacks; undefined behaviour stops the run instead of being printed.
cmake -S "$root" -B "$build" -DKV_FUZZ=ON -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" \
  >/dev/null
# shellcheck disable=SC2086
cmake --build "$build" -j "$jobs" --target $targets

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

mkdir -p "$build/artifacts"
failed=()
for t in $targets; do
  if [ -z "${folder_of[$t]:-}" ]; then
    echo "fuzz.sh: unknown target $t" >&2
    failed+=("$t")
    continue
  fi
  program="$build/fuzz/$t"
  seeds="$root/fuzz/corpus/$t"
  work="$build/corpus/$t"
  dict="$root/fuzz/dict/$t.dict"
  if [ -z "$(find "$seeds" -maxdepth 1 -type f -print -quit 2>/dev/null)" ]; then
    echo "!! $t has no seeds: put real inputs of it in fuzz/corpus/$t/"
    failed+=("$t")
    continue
  fi
  mkdir -p "$work"
  args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
        -artifact_prefix="$build/artifacts/$t-")
  [ -f "$dict" ] && args+=(-dict="$dict")

  regressions=()
  for f in "$root/fuzz/regressions/$t"-*; do
    [ -f "$f" ] && regressions+=("$f")
  done
  if [ ${#regressions[@]} -gt 0 ]; then
    echo "== $t: replaying ${#regressions[@]} regression input(s)"
    if ! "$program" "${regressions[@]}" >"$build/artifacts/$t-regressions.log" 2>&1; then
      echo "!! $t fails on a kept regression input; see $build/artifacts/$t-regressions.log"
      failed+=("$t")
      continue
    fi
  fi

  echo "== $t: fuzzing for $seconds s"
  corpora=("$work" "$seeds")
  if ! "$program" "${args[@]}" "${corpora[@]}" >"$build/artifacts/$t.log" 2>&1; then
    echo "!! $t failed; its log: $build/artifacts/$t.log"
    grep -E "^(==[0-9]+==ERROR|SUMMARY|.*runtime error)|Test unit written" "$build/artifacts/$t.log" | head -5 || true
    failed+=("$t")
  else
    grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb" "$build/artifacts/$t.log" | tr '\n' ' ' || true
    echo
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz.sh: failed: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz.sh: every target ran clean"
