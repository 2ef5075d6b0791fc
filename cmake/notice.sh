#!/bin/sh
# Usage: notice.sh OUTPUT LINK_MAP RELEASE_NAME CXX SOURCE_URL SOURCE_TAG
#
# Writes OUTPUT, the part of NOTICE for one release file, RELEASE_NAME,
# from what its link (LINK_MAP, GNU ld's -Map) took in: the compiler; the
# static C library and GCC's runtime archives with the distribution
# packages they came from and those packages' sources, which is where the
# exact C library source is; the start-up objects; every archive member
# linked in; how to relink the launcher against a changed C library from
# the objects dist ships; and the C library's copyright file, with the
# notices of its other parts.
set -eu
output=$1
map=$2
release=$3
cxx=$4
source_url=$5
source_tag=$6

# The package that holds a file, its version, and its source package and
# version: Debian's dpkg or an rpm system's database; nothing elsewhere.
package_of() {
  if command -v dpkg-query >/dev/null 2>&1 &&
    owner=$(dpkg -S "$(realpath -- "$1")" 2>/dev/null | head -n 1); then
    package=${owner%%: *}
    dpkg-query -W -f='the Debian package ${Package} ${Version}, built from the source package ${source:Package} ${source:Version}' "$package"
  elif command -v rpm >/dev/null 2>&1 && rpm -qf -- "$1" >/dev/null 2>&1; then
    rpm -qf --qf 'the package %{NAME} %{VERSION}-%{RELEASE}, built from the source package %{SOURCERPM}' -- "$1"
  else
    printf 'no package database here names it'
  fi
}
# The members the link took from each archive, and the objects it loaded.
members=$(sed -n 's|^\(/[^ (]*\)(\([^)]*\))$|\1 \2|p' "$map" |
  while read -r archive member; do
    printf '%s %s\n' "$(realpath -- "$archive")" "$member"
  done | sort -u)
archives=$(printf '%s\n' "$members" | cut -d' ' -f1 | sort -u)
objects=$(sed -n 's|^LOAD \(/.*\.o\)$|\1|p' "$map" | while read -r object; do
  realpath -- "$object"
done)
libc=$(printf '%s\n' "$archives" | grep '/libc\.a$' | head -n 1)
libc_version=$(printf '#include <features.h>\n__GLIBC__ __GLIBC_MINOR__\n' |
  "$cxx" -E -P -x c++ - | tail -n 1 | tr -s ' ' '.')
# Debian keeps it as /usr/share/doc/<package>/copyright.
copyright=/usr/share/doc/libc6/copyright
libc_package=$(dpkg -S "$libc" 2>/dev/null | head -n 1 | cut -d: -f1) || true
if [ -n "$libc_package" ] && [ -f "/usr/share/doc/$libc_package/copyright" ]; then
  copyright=/usr/share/doc/$libc_package/copyright
fi

{
  echo "== $release"
  echo
  echo "Built by $("$cxx" --version | head -n 1)."
  echo
  echo "The GNU C library $libc_version, linked statically from"
  echo "$libc, $(package_of "$libc")."
  echo "Its exact source is that source package's: on Debian"
  echo "\`apt-get source\` with the name and version above, or"
  echo "https://snapshot.debian.org/, which keeps every version."
  for archive in $archives; do
    case $archive in */libc.a) continue ;; esac
    echo
    echo "${archive##*/}, linked statically from $archive,"
    echo "$(package_of "$archive")."
  done
  echo
  echo "The launcher's own source: $source_url, tag $source_tag."
  echo
  echo "To relink the launcher against a changed C library, unpack"
  echo "$release-objects.tar.gz, which dist ships beside it, and run its"
  echo "relink.sh with the compiler pointed at the changed static C library"
  echo "(CXX='g++ --sysroot=/path/to/it' sh relink.sh, say, or LIBRARY_PATH):"
  echo "it links the launcher's objects with the command that made $release."
  echo
  echo "Start-up objects linked in:"
  for object in $objects; do
    echo "  $object"
  done
  echo
  echo "Archive members linked in:"
  for archive in $archives; do
    echo "  ${archive##*/}:"
    printf '%s\n' "$members" | awk -v archive="$archive" '$1 == archive { print $2 }' |
      fmt -w 72 | sed 's/^/    /'
  done
  echo
  if [ -f "$copyright" ]; then
    echo "The C library's copyright file ($copyright), with the notices of"
    echo "its other parts:"
    echo
    cat -- "$copyright"
  else
    echo "This system keeps no copyright file for the C library; its source"
    echo "package holds the notices of its other parts."
  fi
} >"$output"
