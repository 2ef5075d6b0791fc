#!/bin/sh
# Usage: run.sh COMPILER SOURCE MODULES WORK SECONDS
#        run.sh COMPILER SOURCE MODULES WORK --planted-fault RUNS
#
# Builds the look's fuzz target (look_fuzz.cpp) from the source tree SOURCE,
# whose modules' files the build's list MODULES names, with COMPILER (clang++: libFuzzer, AddressSanitizer and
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
modules=$3
work=$4
planted=
if [ "$5" = --planted-fault ]; then
  planted=$5
  budget=-runs=$6
else
  budget=-max_total_time=$5
fi

# shellcheck source=/dev/null # steps.sh, checked on its own
. "$source/fuzz/steps.sh"
fuzz_prepare "$compiler" "$source" "$work"
mkdir -p "$work/tree/tests/support" "$work/seeds" "$work/tmp"
cp "$source/tests/support/shown.h" "$work/tree/tests/support/"
if [ "$planted" = --planted-fault ]; then
  bound='for (size_t i = 0; i < headers; ++i)'
  grep -qF "$bound" "$work/tree/src/hint/elf_file.cpp" || {
    echo "the program-header bound is not in src/hint/elf_file.cpp"
    exit 1
  }
  sed -i 's/for (size_t i = 0; i < headers; ++i)/for (size_t i = 0; i <= headers; ++i)/' \
    "$work/tree/src/hint/elf_file.cpp"
fi

fuzz_build "$compiler" "$work" "$modules" "$work/look_fuzz" "hint report" \
  "$work/tree/fuzz/look_fuzz.cpp"
"$compiler" -std=c++17 "$work/tree/fuzz/make_seeds.cpp" -o "$work/make_seeds"
"$work/make_seeds" "$work/seeds"

TMPDIR=$work/tmp
export TMPDIR
# The look reads the bundle as root reads it, whatever mode an input gives
# a file, so that a run reaches the same code by whoever starts it: anyone
# else runs the target as root of a user namespace of its own. The planted
# fault lies past reads that modes without the read bit cut short: as
# another user 760,000 inputs did not find it.
if [ "$(id -u)" -ne 0 ]; then
  if ! unshare --map-root-user true 2>/dev/null; then
    echo "reading the bundle as root needs root or a user namespace"
    if [ "$planted" = --planted-fault ]; then
      [ -n "${CI:-}" ] && exit 1
      exit 77
    fi
  else
    # shellcheck disable=SC2034 # read by fuzz_run (steps.sh)
    fuzz_runner='unshare --map-root-user'
  fi
fi
status=0
fuzz_run "$work" "$work/look_fuzz" look_fuzz "$work/seeds" "$budget" ||
  status=$?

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
