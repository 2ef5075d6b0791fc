#!/bin/sh
# Usage: layout_check.sh LINK_MAP LAYOUT_DIRECTORY ORDERED
#
# Checks in the release build's link map that the start-up layout holds:
# every section of hot-text.txt lies within 128 KiB of the start of the
# page where .text begins, the one readahead window that the fault on the
# entry point reads; every section of hot-rodata.txt lies in .rodata.hot;
# .eh_frame starts within the first 16 KiB of the file, which the exec's
# first read brings in. Names each section that is missing or moved.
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
awk -f "$layout/map-sections.awk" "$map" >sections.$$
trap 'rm -f sections.$$' EXIT
awk '
  FILENAME ~ /sections/ { at[$3 " " $4 " " $5] = $1; size[$3 " " $4 " " $5] = $2; next }
  FILENAME ~ /hot-text/ && /^[^#]/ { text[++texts] = ".text " $1 " " $2; next }
  FILENAME ~ /hot-rodata/ && /^[^#]/ { rodata[++rodatas] = ".rodata.hot " $1 " " $2; next }
  END {
    text_start = -1
    for (key in at) if (key ~ /^\.text / && (text_start < 0 || at[key] < text_start)) text_start = at[key]
    text_start -= text_start % 4096
    window = 131072
    for (i = 1; i <= texts; i++) {
      if (!(text[i] in at)) { print "missing from .text in the link map: " substr(text[i], 7); bad++; continue }
      end = at[text[i]] + size[text[i]] - text_start
      if (end > window) {
        printf "outside the 128 KiB window from the first page of .text (ends at %d KiB): %s\n", end / 1024, substr(text[i], 7)
        bad++
      }
      hot += size[text[i]]
    }
    for (i = 1; i <= rodatas; i++)
      if (!(rodata[i] in at)) { print "not in .rodata.hot: " substr(rodata[i], 13); bad++ }
    eh = -1
    for (key in at) if (key ~ /^\.eh_frame / && (eh < 0 || at[key] < eh)) eh = at[key]
    if (eh < 0 || eh - 4194304 >= 16384) { printf "the start of .eh_frame is not in the first 16 KiB\n"; bad++ }
    printf "hot code: %d sections, %.1f KiB; hot read-only data: %d sections\n", texts, hot / 1024, rodatas
    exit bad > 0
  }
' sections.$$ "$layout/hot-text.txt" "$layout/hot-rodata.txt"
