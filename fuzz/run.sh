#!/bin/sh
# Usage: run.sh COMPILER SOURCE WORK SECONDS
#        run.sh COMPILER SOURCE WORK --planted-fault RUNS
#
# Builds the look's fuzz target (look_fuzz.cpp) from the source tree SOURCE
# with COMPILER (clang++: libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) in the scratch directory WORK, writes the
# seeds, replays them and fuzzes for SECONDS. Exits 0 when nothing was
# found. With --planted-fault the look is built from a copy with an
# off-by-one in its program-header bound, and a run of at most RUNS inputs
# must find it: a negative control for the fuzzer, counted in inputs, not
# seconds, so that a busy machine cannot fail it. WORK is removed unless
# something was found (or, with the planted fault, nothing was), so the
# input stays there.
set -eu
compiler=$1
source=$2
work=$3
planted=
if [ "$4" = --planted-fault ]; then
  planted=$4
  budget=-runs=$5
else
  budget=-max_total_time=$4
fi

sh "$source/tests/require_tool.sh" "$compiler" clang || exit $?
rm -rf "$work"
mkdir -p "$work/tree/tests" "$work/seeds" "$work/corpus" "$work/tmp"
cp -R "$source/src" "$source/fuzz" "$work/tree/"
cp "$source/tests/shown.h" "$work/tree/tests/"
if [ "$planted" = --planted-fault ]; then
  bound='for (size_t i = 0; i < headers; ++i)'
  grep -qF "$bound" "$work/tree/src/hint/elf_file.cpp" || {
    echo "the program-header bound is not in src/hint/elf_file.cpp"
    exit 1
  }
  sed -i 's/for (size_t i = 0; i < headers; ++i)/for (size_t i = 0; i <= headers; ++i)/' \
    "$work/tree/src/hint/elf_file.cpp"
fi

"$compiler" -std=c++17 -O1 -g -fsanitize=fuzzer,address,undefined \
  -fno-sanitize-recover=all "$work/tree/fuzz/look_fuzz.cpp" \
  "$work"/tree/src/hint/*.cpp "$work"/tree/src/report/shown_line.cpp \
  "$work"/tree/src/platform/system.cpp "$work"/tree/src/platform/paths.cpp \
  "$work"/tree/src/platform/strings.cpp \
  "$work"/tree/src/platform/error_text.cpp \
  "$work"/tree/src/platform/hosted.cpp \
  -o "$work/look_fuzz"
"$compiler" -std=c++17 "$work/tree/fuzz/make_seeds.cpp" -o "$work/make_seeds"
"$work/make_seeds" "$work/seeds"

# A fixed seed, so that a run finds the same inputs in the same order.
status=0
TMPDIR=$work/tmp "$work/look_fuzz" -seed=1 "$budget" \
  -artifact_prefix="$work/" -print_final_stats=1 \
  "$work/corpus" "$work/seeds" >"$work/log" 2>&1 || status=$?
grep -E '^(look_fuzz:|==[0-9]+==ERROR|SUMMARY|stat::number_of_executed_units)' \
  "$work/log" || true

if [ "$planted" = --planted-fault ]; then
  if [ "$status" -eq 0 ]; then
    echo "the planted off-by-one was not found in ${budget#-runs=} inputs; see $work/log"
    exit 1
  fi
  echo "the planted off-by-one was found"
  rm -rf "$work"
  exit 0
fi
if [ "$status" -ne 0 ]; then
  echo "the look failed a check; the input is in $work (crash-*), log $work/log"
  exit 1
fi
rm -rf "$work"
