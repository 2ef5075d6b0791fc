#!/bin/sh
# Usage: relink-kit.sh OUTPUT CXX LINK_OPTIONS LINKER_SCRIPT ABI_NOTE OBJECT...
#
# Writes OUTPUT, a tarball of what relinks the release file against a
# changed C library, as the C library's licence lets its user do: the
# launcher's objects, the linker script of its start-up layout (or none,
# given as -), and relink.sh, which links them with LINK_OPTIONS (one
# string) as the release build did, and then, where ABI_NOTE names a
# kernel version ("2 6 32"; - for none), writes it into the ABI note with
# abi-note.sh, as the release build does. The tarball has the same bytes from
# the same objects: names sorted, owner 0, every date 0.
set -eu
output=$1
cxx=$2
link_options=$3
script=$4
abi_note=$5
shift 5
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
mkdir "$work/objects"
names=
for object in "$@"; do
  name=${object##*/}
  cp -- "$object" "$work/objects/$name"
  names="$names $name"
done
note_step=
if [ "$abi_note" != - ]; then
  cp -- "$(dirname "$0")/abi-note.sh" "$work/objects/abi-note.sh"
  note_step="sh abi-note.sh \"\${OBJCOPY:-objcopy}\" install.run $abi_note"
fi
layout=
if [ "$script" != - ]; then
  cp -- "$script" "$work/objects/layout.ld"
  layout=" -Wl,-T,layout.ld"
fi
cat >"$work/objects/relink.sh" <<RELINK
#!/bin/sh
# Relinks install.run from the objects beside this script, with the link
# command of the release build; CXX names the compiler (default: $cxx),
# pointed at the changed static C library, for example with --sysroot;
# OBJCOPY the objcopy that writes the ABI note, where there is one.
set -eu
cd "\$(dirname "\$0")"
\${CXX:-$cxx} $link_options$layout -s$names -o install.run
$note_step
echo "\$(pwd)/install.run"
RELINK
chmod 755 "$work/objects/relink.sh"
chmod 644 "$work/objects/"*.o
tar --sort=name --format=gnu --owner=0 --group=0 --numeric-owner --mtime=@0 \
  -C "$work" -cf "$work/objects.tar" objects
gzip -9 -n -c -- "$work/objects.tar" >"$output"
