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
entry) sources='src/entry/*.cpp src/language/choice.cpp' ;;
manifest) sources=src/setup/payload.cpp ;;
*)
  echo "no fuzz target $target"
  exit 2
  ;;
esac

# shellcheck source=/dev/null # steps.sh, checked on its own
. "$source/fuzz/steps.sh"
fuzz_prepare "$compiler" "$source" "$work"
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

set --
for pattern in $sources; do
  # shellcheck disable=SC2086 # the target's sources are patterns
  set -- "$@" "$work"/tree/$pattern
done
fuzz_build "$compiler" "$work" "$work/fuzz" \
  "$work/tree/fuzz/${target}_fuzz.cpp" "$@"

dictionary=
if [ -f "$work/tree/fuzz/$target.dict" ]; then
  dictionary=-dict="$work/tree/fuzz/$target.dict"
fi
status=0
fuzz_run "$work" "$work/fuzz" "${target}_fuzz" \
  "$work/tree/fuzz/${target}_seeds" -runs="$runs" ${dictionary:+"$dictionary"} ||
  status=$?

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
