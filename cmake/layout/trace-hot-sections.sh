#!/bin/sh
# Usage: trace-hot-sections.sh LAUNCHER LINK_MAP NOOP TRACE_CODE OUTPUT_DIRECTORY
#
# Remakes the lists of hot sections from traced hand-overs: starts LAUNCHER
# (a build with symbols, linked with -Wl,-Map=LINK_MAP) from a scratch
# bundle whose setup program is the static no-op NOOP under TRACE_CODE
# (trace_code.cpp, built for this machine), which single-steps it on the
# real processor and records every instruction until the exec.
#
# The C library picks the forms of its string functions by processor
# (ifuncs), so the hand-over is traced once as the processor is, for the
# code every processor runs, and once for each class of x86-64 processor,
# with the features that set the classes apart masked through
# GLIBC_TUNABLES, for the forms that class runs. Masking runs code of its
# own (parsing the tunables), which a start without it never runs: from a
# masked trace only the forms of the string functions that the unmasked
# trace also calls are taken.
#
# It writes into hot-text.txt the code's input sections: first what every
# processor runs, in the order of its first run, then the forms of each
# class of classes.txt, the commonest class first, each form once with the
# classes that run it; and into hot-rodata.txt the read-only data sections
# of the same objects, which is what that code reads, except those of
# classes placed after the window: .rodata.hot then ends within a few bytes
# of the exec's first read, and a cold start was seen to read all of
# .eh_frame as well.
set -eu
launcher=$1
map=$2
noop=$3
trace_code=$4
out=$5

# "name place mask" of each class, commonest first.
classes=$(grep -v '^#' "$(dirname "$0")/classes.txt")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bundle/.Setup"
cp "$launcher" "$work/bundle/install.run"
cp "$noop" "$work/bundle/.Setup/ql_setup"

# Input sections from the map, by address.
awk -f "$(dirname "$0")/map-sections.awk" "$map" | sort -n >"$work/sections"

# trace NAME [TUNABLES]: the .text sections one hand-over runs, in the order
# of their first run, "section object", into $work/NAME.
trace() {
  (cd "$work/bundle" && if [ $# -gt 1 ]; then export GLIBC_TUNABLES="$2"; fi &&
    "$trace_code" ./install.run >"$work/code") 2>/dev/null
  # Each instruction address, with the order of its first run; then the
  # section holding it.
  awk '
    function hex(text,   value, i) {
      value = 0
      for (i = 1; i <= length(text); i++) value = value * 16 + index("0123456789abcdef", substr(text, i, 1)) - 1
      return value
    }
    { print hex($1), NR }
  ' "$work/code" | sort -n >"$work/touched"
  awk '
    NR == FNR { start[NR] = $1; end[NR] = $1 + $2; line[NR] = $3 " " $4 " " $5; n = NR; next }
    {
      while (k < n && end[k + 1] <= $1) k++
      if (k < n && start[k + 1] <= $1 && (!(k + 1 in first) || $2 < first[k + 1])) first[k + 1] = $2
    }
    END { for (i in first) print first[i], line[i] }
  ' "$work/sections" "$work/touched" | sort -n | cut -d' ' -f2- |
    awk '$1 == ".text" { print $2, $3 }' >"$work/$1"
}

# The objects that are forms of a string function, such as
# libc.a:memmove-evex-unaligned-erms.o, a form of memmove.
forms='^libc\.a:[a-z0-9_]+-(sse2|ssse3|sse4|avx|evex)'
# "section object function" for each form in a trace, in its order.
forms_of() {
  awk -v forms="$forms" '$2 ~ forms { f = $2; sub(/^libc\.a:/, "", f); sub(/-.*/, "", f); print $1, $2, f }' "$1"
}

trace unmasked
forms_of "$work/unmasked" | awk '!seen[$3]++ { print $3 }' >"$work/families"
# "section object class function" for each form a class runs.
echo "$classes" | while read -r class _ mask; do
  trace "$class" "$mask"
  forms_of "$work/$class" | awk -v class="$class" '
    NR == FNR { called[$1] = 1; next }
    $3 in called { print $1, $2, class, $3 }
  ' "$work/families" -
done >"$work/forms"
while read -r family; do
  for class in $(echo "$classes" | cut -d' ' -f1); do
    grep -q " $class $family\$" "$work/forms" || {
      echo "trace-hot-sections.sh: this processor cannot be made one of class $class (no form of $family): trace on a processor with AVX-512" >&2
      exit 1
    }
  done
done <"$work/families"

after=$(echo "$classes" | awk '$2 == "after" { printf "%s ", $1 }')
{
  echo "# The code the hand-over runs, traced by cmake/layout/trace-hot-sections.sh:"
  echo "# input sections, \"section object [classes]\": first what every x86-64"
  echo "# processor runs, in the order of its first run; then the forms of the"
  echo "# string functions that only the named classes of processor run."
  awk -v forms="$forms" '$2 !~ forms' "$work/unmasked"
  # Each form once, with every class that runs it. The forms of classes in
  # the window in the order of the classes, then of the first run. After
  # the window, all forms in the order of their functions' first run: each
  # class then runs its forms there from the lowest address up, so its
  # first fault past the window reads the rest of them in the same
  # read-around.
  awk -v after=" $after " '
    NR == FNR { rank[$1] = NR; next }
    {
      key = $1 " " $2
      if (key in classes) classes[key] = classes[key] "," $3
      else { order[++n] = key; classes[key] = $3 }
      if (index(after, " " $3 " ") == 0) inside[key] = 1
      family[key] = rank[$4]
    }
    END {
      for (i = 1; i <= n; i++) {
        key = order[i]
        print (key in inside ? 0 " 0" : 1 " " family[key]), i, key, classes[key]
      }
    }
  ' "$work/families" "$work/forms" | sort -n -k1,1 -k2,2 -k3,3 | cut -d' ' -f4-
} >"$out/hot-text.txt"
# The objects whose code runs on a processor of a class in the window.
awk -v after=" $after " '
  /^#/ { next }
  NF == 2 { print $2; next }
  {
    n = split($3, runs, ",")
    for (i = 1; i <= n; i++) if (index(after, " " runs[i] " ") == 0) { print $2; next }
  }
' "$out/hot-text.txt" >"$work/objects"
{
  echo "# The read-only data of the objects in hot-text.txt, which their code"
  echo "# reads, by cmake/layout/trace-hot-sections.sh: \"section object\"."
  awk 'NR == FNR { hot[$1] = 1; next }
    ($3 == ".rodata" || $3 == ".rodata.hot") && $4 ~ /^\.rodata/ && ($5 in hot) {
      print $4, $5
    }' "$work/objects" "$work/sections" | awk '!seen[$0]++'
} >"$out/hot-rodata.txt"
