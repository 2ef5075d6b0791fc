#!/bin/sh
# Usage: trace-hot-sections.sh LAUNCHER LINK_MAP NOOP TRACE_CODE OUTPUT_DIRECTORY
#
# Remakes the lists of hot sections from a traced hand-over: starts
# LAUNCHER (a build with symbols, linked with -Wl,-Map=LINK_MAP) from a
# scratch bundle whose setup program is the static no-op NOOP under
# TRACE_CODE (trace_code.cpp, built for this machine), which single-steps
# it on the real processor and records every instruction until the exec.
# It writes the code's input sections in the order of their first run into
# hot-text.txt, and the read-only data sections of the same objects, which
# is what that code reads, into hot-rodata.txt. The string functions the C
# library picks by processor (ifuncs) are listed also in their AVX2 form,
# the one most desktop processors get, so that the lists hold beyond the
# tracing machine.
set -eu
launcher=$1
map=$2
noop=$3
trace_code=$4
out=$5

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bundle/.Setup"
cp "$launcher" "$work/bundle/install.run"
cp "$noop" "$work/bundle/.Setup/ql_setup"
(cd "$work/bundle" && "$trace_code" ./install.run >"$work/code") 2>/dev/null

# Input sections from the map, by address.
awk -f "$(dirname "$0")/map-sections.awk" "$map" | sort -n >"$work/sections"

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
' "$work/sections" "$work/touched" | sort -n | cut -d' ' -f2- >"$work/hot"

# Each string function that was picked for this processor, also in its
# AVX2 form: the member name-avx2.o (or name-avx2-unaligned-erms.o).
expand() {
  while read -r output name object; do
    echo "$output $name $object"
    case $object in
    libc.a:*-evex*.o | libc.a:*-avx512*.o | libc.a:*-sse2*.o)
      family=${object#libc.a:}
      family=${family%%-*}
      awk -v family="$family" -v output="$output" '
        $3 == output && $5 ~ ("^libc\\.a:" family "-(avx2|avx-)") &&
          $5 !~ /rtm/ { print $3, $4, $5 }
      ' "$work/sections"
      ;;
    esac
  done
}
{
  echo "# The code the hand-over runs, traced by cmake/layout/trace-hot-sections.sh:"
  echo "# input sections in the order of their first touch, \"section object\"."
  grep '^\.text ' "$work/hot" | expand | awk '!seen[$0]++ { print $2, $3 }'
} >"$out/hot-text.txt"
grep '^\.text ' "$work/hot" | expand | awk '!seen[$0]++ { print $3 }' >"$work/objects"
{
  echo "# The read-only data of the objects in hot-text.txt, which their code"
  echo "# reads, by cmake/layout/trace-hot-sections.sh: \"section object\"."
  awk 'NR == FNR { hot[$1] = 1; next }
    ($3 == ".rodata" || $3 == ".rodata.hot") && $4 ~ /^\.rodata/ && ($5 in hot) {
      print $4, $5
    }' "$work/objects" "$work/sections" | awk '!seen[$0]++'
} >"$out/hot-rodata.txt"
