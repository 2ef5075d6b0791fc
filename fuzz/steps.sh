# shellcheck shell=sh
# The steps every fuzz run takes, for run.sh and run_target.sh to source.
# Their variables are global, as sh has them, so each begins with fuzz_.

# fuzz_prepare COMPILER SOURCE WORK: checks that COMPILER is clang++ and
# copies the source tree SOURCE's src and fuzz into WORK/tree, with an empty
# WORK/corpus for the inputs the run finds.
fuzz_prepare() {
  sh "$2/tests/require_tool.sh" "$1" clang || exit $?
  rm -rf "$3"
  mkdir -p "$3/tree" "$3/corpus"
  cp -R "$2/src" "$2/fuzz" "$3/tree/"
}

# fuzz_build COMPILER WORK OUTPUT FILE...: builds the fuzz target OUTPUT from
# the FILEs and the platform over the C library, copied into WORK/tree, with
# libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer.
fuzz_build() {
  fuzz_compiler=$1
  fuzz_tree=$2/tree
  fuzz_output=$3
  shift 3
  "$fuzz_compiler" -std=c++17 -O1 -g -fsanitize=fuzzer,address,undefined \
    -fno-sanitize-recover=all "$@" \
    "$fuzz_tree"/src/platform/system.cpp "$fuzz_tree"/src/platform/paths.cpp \
    "$fuzz_tree"/src/platform/strings.cpp \
    "$fuzz_tree"/src/platform/error_text.cpp \
    "$fuzz_tree"/src/platform/hosted.cpp \
    -o "$fuzz_output"
}

# fuzz_run WORK TARGET NAME SEEDS OPTION...: runs the fuzz target TARGET over
# WORK/corpus and the directory SEEDS, with a fixed seed, so that a run
# finds the same inputs in the same order, and shows the findings and the
# count of inputs from its log, WORK/log, where it is named NAME. Returns
# the target's exit status.
fuzz_run() {
  fuzz_work=$1
  fuzz_target=$2
  fuzz_name=$3
  fuzz_seeds=$4
  shift 4
  fuzz_status=0
  "$fuzz_target" -seed=1 "$@" -artifact_prefix="$fuzz_work/" \
    -print_final_stats=1 "$fuzz_work/corpus" "$fuzz_seeds" \
    >"$fuzz_work/log" 2>&1 || fuzz_status=$?
  grep -E "^(${fuzz_name}:|==[0-9]+==ERROR|SUMMARY|stat::number_of_executed_units)" \
    "$fuzz_work/log" || true
  return "$fuzz_status"
}
