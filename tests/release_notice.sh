#!/bin/sh
# Usage: release_notice.sh DIST_DIRECTORY RELEASE_NAME...
#
# For each release file in DIST_DIRECTORY: NOTICE has its part, naming the
# C library's version and the package and source package it came from,
# GCC's runtime archives, the start-up objects and the archive members
# linked in, the launcher's source, and the C library's copyright file;
# and relink.sh from its -objects.tar.gz, run as NOTICE tells, links the
# same bytes again.
set -eu
dist=$1
shift
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
fail() {
  echo "$*"
  exit 1
}
for release in "$@"; do
  awk -v head="== $release" '$0 == head { inside = 1; next } /^== / { inside = 0 } inside' \
    "$dist/NOTICE" >"$work/part"
  [ -s "$work/part" ] || fail "NOTICE has no part for $release"
  for expected in "^The GNU C library 2\.[0-9]*, linked statically from" \
    "built from the source package glibc \|source package cross-toolchain-base " \
    "^libgcc_eh\.a, linked statically from" \
    "^  /.*/crt1\.o$" "^  libc\.a:$" "^    .*libc-start\.o" \
    "^The launcher's own source: .*, tag v" \
    "^The C library's copyright file (/usr/share/doc/.*/copyright)" \
    "Lesser General Public"; do
    grep -q -- "$expected" "$work/part" || fail "NOTICE's part for $release lacks $expected"
  done
  rm -rf "$work/objects"
  tar -xzf "$dist/$release-objects.tar.gz" -C "$work"
  sh "$work/objects/relink.sh" >/dev/null
  cmp -- "$work/objects/install.run" "$dist/$release" ||
    fail "relink.sh does not link $release again"
done
echo "NOTICE names what each of $* contains, and each relinks to its bytes"
