#!/bin/sh
# Usage: run_target.sh COMPILER SOURCE WORK TARGET RUNS
#        run_target.sh COMPILER SOURCE WORK TARGET --planted-fault RUNS
#
# Builds the fuzz target TARGET (TARGET_fuzz.cpp: entry, the desktop entry;
# manifest, the disc's list of files) from the source tree SOURCE with
# COMPILER (clang++: libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) in the scratch directory WORK, replays its
# seeds (TARGET_seeds) and runs RUNS inputs, counted in inputs, not
# seconds, so that a busy machine runs the same ones. Exits 0 when nothing
# was found. With --planted-fault the entry is built from a copy whose line
# bound reaches one byte past the buffer, and a run of at most RUNS inputs
# must find it: a negative control for the fuzzer. WORK is removed unless
# something was found (or, with the planted fault, nothing was), so the
# input stays there.
set -eu
compiler=$1
source=$2
work=$3
target=$4
planted=
runs=$5
if [ "$5" = --planted-fault ]; then
  planted=$5
  runs=$6
fi
case $target in
entry) sources='src/entry/*.cpp' ;;
manifest) sources=src/setup/payload.cpp ;;
*)
  echo "no fuzz target $target"
  exit 2
  ;;
esac

sh "$source/tests/require_tool.sh" "$compiler" clang || exit $?
rm -rf "$work"
mkdir -p "$work/tree" "$work/corpus"
cp -R "$source/src" "$source/fuzz" "$work/tree/"
if [ -n "$planted" ] && [ "$target" != entry ]; then
  echo "only the entry has a planted fault"
  exit 2
fi
if [ -n "$planted" ]; then
  bound='const size_t bound = left < max_line + 1 ? left : max_line + 1;'
  grep -qF "$bound" "$work/tree/src/entry/desktop_entry.cpp" || {
    echo "the line bound is not in src/entry/desktop_entry.cpp"
    exit 1
  }
  sed -i 's/const size_t bound = left < max_line + 1 ? left : max_line + 1;/const size_t bound = left < max_line ? left + 1 : max_line + 1;/' \
    "$work/tree/src/entry/desktop_entry.cpp"
fi

# shellcheck disable=SC2086 # the target's sources are a pattern
"$compiler" -std=c++17 -O1 -g -fsanitize=fuzzer,address,undefined \
  -fno-sanitize-recover=all "$work/tree/fuzz/${target}_fuzz.cpp" \
  "$work"/tree/$sources \
  "$work"/tree/src/platform/system.cpp "$work"/tree/src/platform/paths.cpp \
  "$work"/tree/src/platform/strings.cpp \
  "$work"/tree/src/platform/error_text.cpp \
  "$work"/tree/src/platform/hosted.cpp \
  -o "$work/fuzz"

# A fixed seed, so that a run finds the same inputs in the same order.
status=0
dictionary=
if [ -f "$work/tree/fuzz/$target.dict" ]; then
  dictionary=-dict="$work/tree/fuzz/$target.dict"
fi
"$work/fuzz" -seed=1 -runs="$runs" ${dictionary:+"$dictionary"} \
  -artifact_prefix="$work/" -print_final_stats=1 \
  "$work/corpus" "$work/tree/fuzz/${target}_seeds" >"$work/log" 2>&1 ||
  status=$?
grep -E "^(${target}_fuzz:|==[0-9]+==ERROR|SUMMARY|stat::number_of_executed_units)" \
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
  echo "the $target failed a check; the input is in $work (crash-*), log $work/log"
  exit 1
fi
rm -rf "$work"
