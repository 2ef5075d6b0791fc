#!/bin/sh
# Usage: shell_lint.sh SOURCE WORK BUILT_TOOL
#
# Runs shellcheck, with the tree's .shellcheckrc, over every shell file of
# the source tree SOURCE (every file whose first line starts a shell, or
# whose name ends in .sh) and over the autorun.sh the media tool writes,
# taken from the tool's own text into the scratch directory WORK: as the
# source tree's tool writes it, and as BUILT_TOOL, the tool with the
# catalogs written in, writes it. Names each finding; exits 1 when there
# is one.
set -eu
source=$1
work=$2
built_tool=$3
sh "$source/tests/require_tool.sh" shellcheck shellcheck || exit $?
rm -rf "$work"
mkdir -p "$work"
# The media tool writes autorun.sh from a quoted here-document, as it stands.
take_autorun() {
  awk '/<<.AUTORUN.$/ { inside = 1; next } /^AUTORUN$/ { inside = 0 } inside' \
    "$1" >"$2"
  [ -s "$2" ] || {
    echo "no autorun.sh found in $1"
    exit 1
  }
}
take_autorun "$source/tools/install-launcher-media" "$work/autorun-source.sh"
take_autorun "$built_tool" "$work/autorun-built.sh"
# The project's own files only: in a checkout, those git tracks, so that a
# packager's debian/ folder or a build tree inside the source is left
# out; elsewhere (a release tarball) every file but the build trees,
# whatever they are named: a build tree is where configuring left its
# cache, and tests write and remove files there.
own_files() {
  if git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git -C "$source" ls-files -z | tr '\0' '\n' | sed "s|^|$source/|"
  else
    find "$source" \( -name build -o -name .git -o \
      -type d -exec test -e '{}/CMakeCache.txt' ';' \) -prune -o -type f -print
  fi
}
own_files |
  while IFS= read -r file; do
    if case $file in *.sh) true ;; *) false ;; esac ||
      head -n 1 -- "$file" | grep -q '^#!.*\<\(sh\|bash\)$'; then
      echo "$file"
    fi
  done >"$work/files"
ls "$work"/autorun-*.sh >>"$work/files"
echo "shellcheck over $(wc -l <"$work/files") files"
cd "$source"
status=0
while IFS= read -r file; do
  shellcheck -f gcc -- "$file" || status=1
done <"$work/files"
rm -rf "$work"
exit "$status"
