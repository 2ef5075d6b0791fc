#!/bin/sh
# Usage: aarch64_lane_check.sh LANE EMULATOR AARCH64_PROGRAM
#
# Shows that the AArch64 lane's emulator entry stays inside the lane: while
# a command in the lane has just started AARCH64_PROGRAM through the entry,
# and again after the lane has ended, the machine's binfmt_misc lists
# exactly what it listed before. The lane's command and this script meet
# through two FIFOs; whatever the lane does, the last message on "started"
# is how it ended, so nothing here waits for ever.
set -eu
lane=$1
emulator=$2
program=$3
binfmt=/proc/sys/fs/binfmt_misc
if [ ! -e "$binfmt/register" ]; then
  echo "skipped: the machine's binfmt_misc is not mounted, so its entries cannot be listed"
  exit 77
fi
scratch=$(mktemp -d)
trap 'rm -rf -- "$scratch"' EXIT
mkfifo "$scratch/started" "$scratch/go"
ls -A "$binfmt" >"$scratch/before"

{
  # shellcheck disable=SC2016 # expanded by the lane's shell
  "$lane" "$emulator" sh -c '
    [ "$AARCH64_LANE_ENTRY" = namespace ] || {
      echo machine-wide >"$1/started"
      exit 77
    }
    shown=$("$2" 2>&1 >/dev/null) || true
    case $shown in
    Calling*) echo started >"$1/started" ;;
    *) echo "not started: $shown" >"$1/started" ;;
    esac
    read -r _ <"$1/go"' lane "$scratch" "$program" || status=$?
  echo "ended ${status:-0}" >"$scratch/started"
} &

read -r news <"$scratch/started"
case $news in
started)
  ls -A "$binfmt" >"$scratch/during"
  echo go >"$scratch/go"
  read -r news <"$scratch/started"
  ;;
machine-wide)
  read -r news <"$scratch/started"
  echo "skipped: this kernel gives no user namespace a binfmt_misc of its own (Linux 6.7 and later do), so the lane's entry is machine-wide"
  exit 77
  ;;
*)
  echo "the lane did not start $program: $news"
  exit 1
  ;;
esac
wait
ls -A "$binfmt" >"$scratch/after"
if [ "$news" != "ended 0" ]; then
  echo "the lane $news"
  exit 1
fi
for moment in during after; do
  if ! cmp -s "$scratch/before" "$scratch/$moment"; then
    echo "the machine's binfmt_misc changed while the lane ran ($moment):"
    diff "$scratch/before" "$scratch/$moment" || true
    exit 1
  fi
done
echo "the lane started $program, and the machine's binfmt_misc kept its $(wc -l <"$scratch/before") names"
