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
# only (links themselves have no mode). The bundle is made beside BUNDLE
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
# chmod -R leaves the symbolic links it meets alone.
chmod -R u+rw,go-w,a+rX -- "$new"
rm -rf -- "$bundle"
mv -- "$new" "$bundle"
