#!/bin/sh
# Usage: run_entry.sh COMPILER SOURCE WORK RUNS
#        run_entry.sh COMPILER SOURCE WORK --planted-fault RUNS
#
# Builds the desktop entry's fuzz target (entry_fuzz.cpp) from the source
# tree SOURCE with COMPILER (clang++: libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) in the scratch directory WORK, replays the
# seeds (entry_seeds) and runs RUNS inputs, counted in inputs, not seconds,
# so that a busy machine runs the same ones. Exits 0 when nothing was
# found. With --planted-fault the entry is built from a copy whose line
# bound reaches one byte past the buffer, and a run of at most RUNS inputs
# must find it: a negative control for the fuzzer. WORK is removed unless
# something was found (or, with the planted fault, nothing was), so the
# input stays there.
set -eu
compiler=$1
source=$2
work=$3
planted=
runs=$4
if [ "$4" = --planted-fault ]; then
  planted=$4
  runs=$5
fi

sh "$source/tests/require_tool.sh" "$compiler" clang || exit $?
rm -rf "$work"
mkdir -p "$work/tree" "$work/corpus"
cp -R "$source/src" "$source/fuzz" "$work/tree/"
if [ -n "$planted" ]; then
  bound='const size_t bound = left < max_line + 1 ? left : max_line + 1;'
  grep -qF "$bound" "$work/tree/src/entry/desktop_entry.cpp" || {
    echo "the line bound is not in src/entry/desktop_entry.cpp"
    exit 1
  }
  sed -i 's/const size_t bound = left < max_line + 1 ? left : max_line + 1;/const size_t bound = left < max_line ? left + 1 : max_line + 1;/' \
    "$work/tree/src/entry/desktop_entry.cpp"
fi

"$compiler" -std=c++17 -O1 -g -fsanitize=fuzzer,address,undefined \
  -fno-sanitize-recover=all "$work/tree/fuzz/entry_fuzz.cpp" \
  "$work"/tree/src/entry/*.cpp \
  "$work"/tree/src/platform/system.cpp "$work"/tree/src/platform/paths.cpp \
  "$work"/tree/src/platform/strings.cpp \
  "$work"/tree/src/platform/error_text.cpp \
  "$work"/tree/src/platform/hosted.cpp \
  -o "$work/entry_fuzz"

# A fixed seed, so that a run finds the same inputs in the same order.
status=0
"$work/entry_fuzz" -seed=1 -runs="$runs" -dict="$work/tree/fuzz/entry.dict" \
  -artifact_prefix="$work/" -print_final_stats=1 \
  "$work/corpus" "$work/tree/fuzz/entry_seeds" >"$work/log" 2>&1 || status=$?
grep -E '^(entry_fuzz:|==[0-9]+==ERROR|SUMMARY|stat::number_of_executed_units)' \
  "$work/log" || true

if [ -n "$planted" ]; then
  if [ "$status" -eq 0 ]; then
    echo "the planted read past the buffer was not found in $runs inputs; see $work/log"
    exit 1
  fi
  echo "the planted read past the buffer was found"
  rm -rf "$work"
  exit 0
fi
if [ "$status" -ne 0 ]; then
  echo "the entry failed a check; the input is in $work (crash-*), log $work/log"
  exit 1
fi
rm -rf "$work"
