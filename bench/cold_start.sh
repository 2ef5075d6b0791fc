#!/bin/sh
# Usage: cold_start.sh INSTALL_RUN NOOP EXEC_STUB [ROUNDS]
#
# The cold-medium benchmark: what a start costs a slow medium (a disc, a
# stick, a network share), where every read request the kernel makes is a
# round trip to the device. It makes an erofs image, without inline tails
# as on a disc, of a bundle whose setup program is the static no-op NOOP,
# attaches it read-only on a loop device with 128 KiB readahead, and for
# each way of starting the setup program drops every cache, starts it from
# the mount and counts the read requests and KiB in the loop device's stat:
# directly, through INSTALL_RUN, through the exec stub EXEC_STUB and
# through a /bin/sh launcher script. Counts, not times, so the figures
# repeat; the median of ROUNDS (default 5) is shown, each over the direct
# start. Needs root and erofs-utils; cleans up every mount and loop device
# it makes.
set -eu
launcher=$1
noop=$2
stub=$3
rounds=${4:-5}

if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: loop devices, mounts and dropping the caches need root"
  exit 77
fi
if ! command -v mkfs.erofs >/dev/null 2>&1; then
  echo "skipped: mkfs.erofs is not installed (Debian: erofs-utils)"
  exit 77
fi

work=$(mktemp -d)
device=
cleanup() {
  if mountpoint -q "$work/medium"; then umount "$work/medium"; fi
  if [ -n "$device" ]; then losetup -d "$device"; fi
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

tree=$work/tree
mkdir -p "$tree/.Setup" "$work/medium"
cp "$launcher" "$tree/install.run"
cp "$stub" "$tree/stub.run"
cp "$noop" "$tree/.Setup/ql_setup"
printf '[Desktop Entry]\nType=Application\nName=Bench\nExec=/bin/true\n' \
  >"$tree/.Setup/Ostrel_Quenlow_Setup.desktop"
# The launcher script's own text, expanded when it runs.
# shellcheck disable=SC2016
printf '#!/bin/sh\nexec "${0%%/*}/.Setup/ql_setup" "${0%%/*}/.Setup/Ostrel_Quenlow_Setup.desktop"\n' \
  >"$tree/shell.run"
chmod 755 "$tree/install.run" "$tree/stub.run" "$tree/shell.run" \
  "$tree/.Setup/ql_setup"
# No inline tails: a disc keeps a file's data in its own extent and its
# directory record beside its siblings', so finding a file costs no read of
# its own. erofs by default packs a file's last partial block beside its
# inode, and whether that block is read anyway then depends on how the
# image happens to fall, not on the program started.
mkfs.erofs --quiet -E noinline_data "$work/medium.erofs" "$tree"
device=$(losetup --find --show --read-only "$work/medium.erofs")
blockdev --setra 256 "$device" # 256 sectors: 128 KiB
mount -t erofs -o ro "$device" "$work/medium"
stat_file=/sys/block/${device#/dev/}/stat

# Read requests and sectors of one cold start of the command, run in the
# medium's root.
cold_start() {
  sync
  echo 3 >/proc/sys/vm/drop_caches
  set -- "$(awk '{ print $1, $3 }' "$stat_file")" "$@"
  before=$1
  shift
  (cd "$work/medium" && "$@") >/dev/null 2>&1 || {
    echo "cold_start: $* failed" >&2
    exit 1
  }
  after=$(awk '{ print $1, $3 }' "$stat_file")
  echo "$before $after" | awk '{ print $3 - $1, ($4 - $2) / 2 }'
}

# The median of ROUNDS cold starts: "requests KiB".
median() {
  round=0
  while [ "$round" -lt "$rounds" ]; do
    cold_start "$@"
    round=$((round + 1))
  done | sort -n | awk '{ line[NR] = $0 } END { print line[int((NR + 1) / 2)] }'
}

direct=$(median ./.Setup/ql_setup .Setup/Ostrel_Quenlow_Setup.desktop)
echo "cold start from erofs without inline tails on a loop device, 128 KiB readahead, median of $rounds:"
echo "$direct" | awk '{ printf "  %-14s %4d requests %6d KiB\n", "direct", $1, $2 }'
for candidate in "launcher ./install.run" \
  "exec stub ./stub.run .Setup/ql_setup .Setup/Ostrel_Quenlow_Setup.desktop" \
  "shell script ./shell.run"; do
  case $candidate in
  launcher*) label=launcher ;;
  "exec stub"*) label="exec stub" ;;
  *) label="shell script" ;;
  esac
  command=${candidate#"$label "}
  # shellcheck disable=SC2086 # the command's words
  result=$(median $command)
  echo "$direct $result" | awk -v label="$label" \
    '{ printf "  %-14s %+4d requests %+6d KiB over direct\n", label, $3 - $1, $4 - $2 }'
done

