#!/bin/sh
# Usage: binfmt-aarch64.sh register|unregister STATE_FILE
#
# Lets the kernel start AArch64 executables through qemu-user, as it starts
# any program, for the AArch64 lane. register registers qemu-aarch64-static
# with binfmt_misc under a name unique to this run, and records the name in
# STATE_FILE; unregister removes exactly that entry. The kernel tries the
# newest entry first, so the run uses its own entry whatever others exist,
# and runs sharing the machine never remove each other's. binfmt_misc is
# mounted where it is not, and left mounted: unmounting it would drop every
# other run's entries. Flags: P keeps argv[0] as the starter gave it, F
# opens the emulator at registration, so that it works inside an empty root
# too. Exits 77, with the reason, where the machine cannot do it.
set -eu
action=$1
state=$2
binfmt=/proc/sys/fs/binfmt_misc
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
  fi
  entry=launcher-test-aarch64-$$-$(od -An -N4 -tx4 /dev/urandom | tr -d ' ')
  printf '%s' ":$entry:M::$magic:$mask:$emulator:PF" >"$binfmt/register" ||
    skip "binfmt_misc refuses the registration"
  echo "$entry" >"$state"
  ;;
unregister)
  entry=$(cat "$state" 2>/dev/null || true)
  if [ -n "$entry" ] && [ -e "$binfmt/$entry" ]; then
    echo -1 >"$binfmt/$entry"
  fi
  rm -f "$state"
  ;;
*)
  echo "usage: $0 register|unregister STATE_FILE" >&2
  exit 2
  ;;
esac
