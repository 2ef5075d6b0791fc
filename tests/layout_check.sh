#!/bin/sh
# Usage: layout_check.sh LINK_MAP LAYOUT_DIRECTORY ORDERED
#
# Checks in the release build's link map that the start-up layout holds:
# the code every processor runs (the lines of hot-text.txt without a class)
# and the forms of each class of processor placed in the window
# (classes.txt) lie within 128 KiB of the start of the page where .text
# begins, the one readahead window that the fault on the entry point reads;
# the forms of a class placed after the window are in .text; every section
# of hot-rodata.txt lies in .rodata.hot; .eh_frame starts within the first
# 16 KiB of the file, which the exec's first read brings in. Names each
# section that is missing or moved, and what each class's forms take.
# ORDERED is ON where the build uses the layout; elsewhere the check is
# skipped with the reason (and fails under CI, whose machine must match).
set -eu
map=$1
layout=$2
ordered=$3
if [ "$ordered" != ON ]; then
  echo "skipped: the build uses the default layout (see the configure notice)"
  [ -n "${CI:-}" ] && exit 1
  exit 77
fi
sections=$(mktemp)
trap 'rm -f -- "$sections"' EXIT
awk -f "$layout/map-sections.awk" "$map" >"$sections"
awk '
  FILENAME ~ /classes/ && /^[^#]/ { place[$1] = $2; order[++classes] = $1; next }
  FILENAME ~ /hot-text/ && /^[^#]/ { text[++texts] = ".text " $1 " " $2; tag[texts] = "," $3 ","; next }
  FILENAME ~ /hot-rodata/ && /^[^#]/ { rodata[++rodatas] = ".rodata.hot " $1 " " $2; next }
  FILENAME ~ /hot-/ { next }
  { at[$3 " " $4 " " $5] = $1; size[$3 " " $4 " " $5] = $2 }
  function in_window(i, where,   end) {
    end = at[text[i]] + size[text[i]] - text_start
    if (end <= window) return 1
    printf "outside the 128 KiB window from the first page of .text (ends at %d KiB, %s): %s\n", end / 1024, where, substr(text[i], 7)
    bad++
    return 0
  }
  END {
    text_start = -1
    for (key in at) if (key ~ /^\.text / && (text_start < 0 || at[key] < text_start)) text_start = at[key]
    text_start -= text_start % 4096
    window = 131072
    for (i = 1; i <= texts; i++) {
      if (!(text[i] in at)) { print "missing from .text in the link map: " substr(text[i], 7); bad++; continue }
      if (tag[i] == ",,") { in_window(i, "every processor runs it"); common += size[text[i]] }
    }
    printf "hot code every processor runs: %.1f KiB\n", common / 1024
    for (c = 1; c <= classes; c++) {
      class = order[c]; forms = 0; outside = 0
      for (i = 1; i <= texts; i++) {
        if (index(tag[i], "," class ",") == 0 || !(text[i] in at)) continue
        forms += size[text[i]]
        if (place[class] == "window") outside += !in_window(i, "class " class)
        else outside += at[text[i]] + size[text[i]] - text_start > window
      }
      if (forms == 0) { print "no forms of class " class " in hot-text.txt"; bad++ }
      printf "class %s: %.1f KiB of forms, %s after the window (placed %s)\n",
        class, forms / 1024, outside == 0 ? "none" : outside, place[class] == "window" ? "in it" : "after it"
    }
    for (i = 1; i <= rodatas; i++)
      if (!(rodata[i] in at)) { print "not in .rodata.hot: " substr(rodata[i], 13); bad++ }
    eh = -1
    for (key in at) if (key ~ /^\.eh_frame / && (eh < 0 || at[key] < eh)) eh = at[key]
    if (eh < 0 || eh - 4194304 >= 16384) { printf "the start of .eh_frame is not in the first 16 KiB\n"; bad++ }
    exit bad > 0
  }
' "$layout/classes.txt" "$layout/hot-text.txt" "$layout/hot-rodata.txt" "$sections"
