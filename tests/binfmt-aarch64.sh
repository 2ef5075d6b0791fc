#!/bin/sh
# Usage: binfmt-aarch64.sh register|unregister STATE_FILE
#
# Lets the kernel start AArch64 executables through qemu-user, as it starts
# any program, for the AArch64 lane. register mounts binfmt_misc and
# registers qemu-aarch64-static where that is not done yet, and records in
# STATE_FILE what it added; unregister removes exactly that. Flags: P keeps
# argv[0] as the starter gave it, F opens the emulator at registration, so
# that it works inside an empty root too. Exits 77, with the reason, where
# the machine cannot do it.
set -eu
action=$1
state=$2
binfmt=/proc/sys/fs/binfmt_misc
entry=launcher-test-aarch64
magic='\x7fELF\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\xb7\x00'
mask='\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
skip() {
  echo "skipped: $*"
  exit 77
}

case $action in
register)
  : >"$state"
  [ "$(id -u)" -eq 0 ] || skip "registering an emulator with binfmt_misc needs root"
  emulator=$(command -v qemu-aarch64-static) || {
    echo "qemu-aarch64-static is not installed (Debian: qemu-user-static)"
    [ -n "${CI:-}" ] && exit 1
    exit 77
  }
  if [ ! -e "$binfmt/register" ]; then
    mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null ||
      skip "binfmt_misc cannot be mounted here"
    echo mounted >>"$state"
  fi
  if grep -qs "^magic 7f454c460201010000000000000000000200b700" "$binfmt"/*; then
    echo "an emulator for AArch64 is registered already"
    exit 0
  fi
  printf '%s' ":$entry:M::$magic:$mask:$emulator:PF" >"$binfmt/register" ||
    skip "binfmt_misc refuses the registration"
  echo registered >>"$state"
  ;;
unregister)
  if grep -qx registered "$state" 2>/dev/null; then
    echo -1 >"$binfmt/$entry"
  fi
  if grep -qx mounted "$state" 2>/dev/null; then
    umount "$binfmt"
  fi
  rm -f "$state"
  ;;
*)
  echo "usage: $0 register|unregister STATE_FILE" >&2
  exit 2
  ;;
esac
