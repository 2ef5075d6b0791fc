#!/bin/sh
# Usage: assemble-bundle.sh BUNDLE LAUNCHER SETUP_PROGRAM DESKTOP_ENTRY
#                           [-l LICENCE_FILE]... [-p PAYLOAD_DIRECTORY]...
#
# Lays out the bundle BUNDLE afresh for add_bundle(): the launcher as
# install.run, the setup program and the desktop entry in .Setup, each
# licence file in install.run-licenses/, and each payload directory's
# contents under the payload's own name, copied with tar so that symbolic
# links stay links, hard links stay linked and modes stay. Then every mode
# is made right for every user who starts the bundle: readable by all,
# executable by all where the owner may execute, writable by the owner
# only (links themselves have no mode). Where the desktop entry has
# X-Setup-Id, for the kit's ql_setup, .Setup/manifest gets the SHA-256 of
# every regular file under the payload folder (X-Setup-Payload, default
# payload), as sha256sum prints it at the bundle's top, names sorted, as
# the media tool writes it on the media. The bundle is made beside BUNDLE
# and put in its place at the end, so a failure leaves no half bundle.
set -eu
[ $# -ge 4 ] || {
  echo "usage: assemble-bundle.sh BUNDLE LAUNCHER SETUP_PROGRAM DESKTOP_ENTRY [-l LICENCE]... [-p PAYLOAD]..." >&2
  exit 2
}
bundle=$1
launcher=$2
setup_program=$3
desktop_entry=$4
shift 4
new=$bundle.new
trap 'rm -rf -- "$new"' EXIT
rm -rf -- "$new"
mkdir -p -- "$new/.Setup"
cp -- "$launcher" "$new/install.run"
cp -- "$setup_program" "$new/.Setup/ql_setup"
cp -- "$desktop_entry" "$new/.Setup/Ostrel_Quenlow_Setup.desktop"
chmod 755 "$new/install.run" "$new/.Setup/ql_setup"
chmod 644 "$new/.Setup/Ostrel_Quenlow_Setup.desktop"
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || {
    echo "assemble-bundle.sh: $1 needs an argument" >&2
    exit 2
  }
  case $1 in
  -l)
    mkdir -p -- "$new/install.run-licenses"
    cp -- "$2" "$new/install.run-licenses/"
    ;;
  -p)
    name=${2%/}
    name=${name##*/}
    if [ -e "$new/$name" ] || [ -L "$new/$name" ]; then
      echo "assemble-bundle.sh: two parts of the bundle are named $name" >&2
      exit 1
    fi
    mkdir -- "$new/$name"
    (cd -- "$2" && tar -cf - .) | (cd -- "$new/$name" && tar -xpf -)
    ;;
  *)
    echo "assemble-bundle.sh: unknown option $1" >&2
    exit 2
    ;;
  esac
  shift 2
done
# The value of the key $1 in the desktop entry's [Desktop Entry] group, its
# first; status 1 where it has none.
entry_value() {
  WANTED=$1 awk '
    BEGIN { wanted = ENVIRON["WANTED"] }
    /^\[/ { group = $0; next }
    group == "[Desktop Entry]" && index($0, "=") > 0 {
      key = substr($0, 1, index($0, "=") - 1)
      sub(/[ \t]+$/, "", key)
      if (key != wanted) next
      value = substr($0, index($0, "=") + 1)
      sub(/^[ \t]+/, "", value)
      printf "%s", value
      found = 1
      exit
    }
    END { exit !found }' "$new/.Setup/Ostrel_Quenlow_Setup.desktop"
}
if entry_value X-Setup-Id >/dev/null; then
  payload=$(entry_value X-Setup-Payload) || payload=payload
  (cd -- "$new" && find "./$payload" -type f | sed 's,^\./,,' | LC_ALL=C sort |
    tr '\n' '\000' | xargs -0 -r sha256sum --) >"$new/.Setup/manifest"
fi
# chmod -R leaves the symbolic links it meets alone.
chmod -R u+rw,go-w,a+rX -- "$new"
rm -rf -- "$bundle"
mv -- "$new" "$bundle"
