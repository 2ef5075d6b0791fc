# shellcheck shell=sh
# The steps every fuzz run takes, for run.sh and run_target.sh to source.
# Their variables are global, as sh has them, so each begins with fuzz_.

# fuzz_prepare COMPILER SOURCE WORK: checks that COMPILER is clang++ and
# copies the source tree SOURCE's src and fuzz into WORK/tree, with an empty
# WORK/corpus for the inputs the run finds.
fuzz_prepare() {
  sh "$2/tests/scripts/require_tool.sh" "$1" clang || exit $?
  rm -rf "$3"
  mkdir -p "$3/tree" "$3/corpus"
  cp -R "$2/src" "$2/fuzz" "$3/tree/"
}

# fuzz_build COMPILER WORK MODULES OUTPUT "MODULE..." FILE...: builds the
# fuzz target OUTPUT from the FILEs and the modules named, with the
# platform over the C library, as copied into WORK/tree, with libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer. MODULES is the build's
# list of each module's files (module-sources); each module becomes an
# archive, so that the target links only the objects it uses.
fuzz_build() {
  fuzz_compiler=$1
  fuzz_work=$2
  fuzz_tree=$2/tree
  fuzz_list=$3
  fuzz_output=$4
  fuzz_modules=$5
  shift 5
  fuzz_archives=
  for fuzz_module in $fuzz_modules platform platform_hosted; do
    fuzz_files=$(sed -n "s/^$fuzz_module //p" "$fuzz_list")
    if [ -z "$fuzz_files" ]; then
      echo "$fuzz_list names no module $fuzz_module"
      exit 2
    fi
    fuzz_objects=$fuzz_work/objects/$fuzz_module
    mkdir -p "$fuzz_objects"
    for fuzz_file in $fuzz_files; do
      fuzz_compile -c "$fuzz_tree/src/$fuzz_file" \
        -o "$fuzz_objects/$(basename "$fuzz_file" .cpp).o"
    done
    ar rcs "$fuzz_work/lib$fuzz_module.a" "$fuzz_objects"/*.o
    fuzz_archives="$fuzz_archives $fuzz_work/lib$fuzz_module.a"
  done
  # shellcheck disable=SC2086 # the archives are a list of paths
  fuzz_compile "$@" -Wl,--start-group $fuzz_archives -Wl,--end-group \
    -o "$fuzz_output"
}

# fuzz_compile ARGUMENT...: the fuzz build's compiler with its options.
fuzz_compile() {
  "$fuzz_compiler" -std=c++17 -O1 -g -fsanitize=fuzzer,address,undefined \
    -fno-sanitize-recover=all "$@"
}

# fuzz_run WORK TARGET NAME SEEDS OPTION...: runs the fuzz target TARGET over
# WORK/corpus and the directory SEEDS, with a fixed seed, so that a run
# finds the same inputs in the same order, and shows the findings and the
# count of inputs from its log, WORK/log, where it is named NAME. Returns
# the target's exit status. A caller may set fuzz_runner to a command
# that starts the target (unshare with its options).
fuzz_run() {
  fuzz_work=$1
  fuzz_target=$2
  fuzz_name=$3
  fuzz_seeds=$4
  shift 4
  fuzz_status=0
  # shellcheck disable=SC2086 # fuzz_runner is a command and its options
  ${fuzz_runner-} "$fuzz_target" -seed=1 "$@" -artifact_prefix="$fuzz_work/" \
    -print_final_stats=1 "$fuzz_work/corpus" "$fuzz_seeds" \
    >"$fuzz_work/log" 2>&1 || fuzz_status=$?
  grep -E "^(${fuzz_name}:|==[0-9]+==ERROR|SUMMARY|stat::number_of_executed_units)" \
    "$fuzz_work/log" || true
  return "$fuzz_status"
}
