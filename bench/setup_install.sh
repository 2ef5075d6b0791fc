#!/bin/sh
# Usage: setup_install.sh QL_SETUP RUN_MEASURED [ROUNDS]
#
# The install benchmark: what the kit's setup program QL_SETUP costs
# against the plain commands a person could use instead, each run through
# RUN_MEASURED, which gives its time and its peak resident memory.
#
# - From the page cache: a bundle with a 256 MiB payload (four large random
#   files, some hundreds of small ones) and its manifest, installed
#   unattended into a home of the benchmark's own, against sha256sum -c of
#   the manifest, cp -a of the payload and sync -f of the copy, on the same
#   file system; ROUNDS rounds (default 5), medians.
# - QL_SETUP's peak resident memory for that payload, for one of 1 GiB,
#   and for one of 20,415 files.
# - From a medium read at 32 MiB/s: the bundle in an ext4 image on a
#   read-only loop device, mounted in a mount namespace of the benchmark's
#   own and throttled by a cgroup of its own (io.max, or blkio where the io
#   controller is not on), mounted afresh before every read, so each starts
#   cold; QL_SETUP against cp -a and sync -f, and against checking with
#   sha256sum -c first and then copying; 3 rounds. Needs root; elsewhere
#   this part says why it is skipped.
#
# Everything is made in a scratch directory under TMPDIR, removed at the
# end with every mount, loop device and cgroup the benchmark made. No
# cache but the benchmark's own device's is dropped.
set -eu
ql_setup=$1
run_measured=$2
rounds=${3:-5}
medium_rounds=3
medium_rate=$((32 * 1024 * 1024))

# The slow medium's mount belongs to a namespace of the benchmark's own,
# so that no other process sees it, and it goes with the benchmark.
if [ "$(id -u)" -eq 0 ] && [ -z "${SETUP_BENCH_OWN_MOUNTS:-}" ] &&
  unshare --mount --propagation private true 2>/dev/null; then
  SETUP_BENCH_OWN_MOUNTS=1 exec unshare --mount --propagation private \
    sh "$0" "$@"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/setup-bench.XXXXXX")
device=
group=
cleanup() {
  set +e # every step taken, whichever fails
  if mountpoint -q "$work/medium" 2>/dev/null; then umount "$work/medium"; fi
  if [ -n "$device" ]; then losetup -d "$device"; fi
  if [ -n "$group" ]; then rmdir "$group"; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# make_bundle DIRECTORY MIB: a bundle whose payload is MIB MiB: a program,
# 16 MiB in 410 small files, the rest in four large ones; random bytes,
# so that nothing on the way compresses them.
make_bundle() {
  into=$1
  large_mib=$((($2 - 16) / 4))
  mkdir -p "$into/.Setup" "$into/payload/bin" \
    "$into/payload/share/parts"
  cp "$ql_setup" "$into/.Setup/ql_setup"
  chmod 755 "$into/.Setup/ql_setup"
  cat >"$into/.Setup/Ostrel_Quenlow_Setup.desktop" <<'EOF'
[Desktop Entry]
Type=Application
Name=Bench Product
Exec=bin/product
Categories=Utility;
X-Setup-Id=org.example.BenchProduct
X-Setup-Version=1.0
EOF
  printf '#!/bin/sh\necho "The product runs."\n' >"$into/payload/bin/product"
  chmod 755 "$into/payload/bin/product"
  head -c $((16 * 1024 * 1024)) /dev/urandom |
    (cd "$into/payload/share/parts" && split -b 40960 -a 3 - part-)
  for n in 1 2 3 4; do
    head -c "$((large_mib * 1024 * 1024))" /dev/urandom \
      >"$into/payload/share/large-$n.bin"
  done
  (cd "$into" && find payload -type f | LC_ALL=C sort |
    xargs -d '\n' sha256sum) >"$into/.Setup/manifest"
}

# measured COMMAND...: the command through RUN_MEASURED, in the
# throttling cgroup once there is one; prints "SECONDS PEAK_KIB".
procs=
measured() {
  if [ -n "$procs" ]; then
    sh -c 'echo "$$" >"$1" && shift && exec "$@"' measured "$procs" \
      "$run_measured" "$@"
  else
    "$run_measured" "$@"
  fi
}

home=$work/home
copied=$work/copy
# Each candidate starts with nothing of an earlier run left to write out.
settle() {
  rm -rf "$home" "$copied"
  sync -f "$work"
}

# install BUNDLE: QL_SETUP installs BUNDLE's product into the scratch
# home, answered without asking. Like every candidate, a failure ends the
# benchmark (set -e), so no figure is of a run that did not do its work.
install() {
  settle
  measured env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" \
    XDG_DATA_HOME="$home/data" XDG_STATE_HOME="$home/state" \
    QL_SETUP_ANSWER=yes "$1/.Setup/ql_setup" \
    "$1/.Setup/Ostrel_Quenlow_Setup.desktop"
}

# check BUNDLE: sha256sum -c of the manifest at BUNDLE's top.
check() {
  # shellcheck disable=SC2016 # the inner shell's arguments, expanded there
  measured sh -c 'cd "$1" && sha256sum -c --quiet .Setup/manifest' check "$1"
}

# copy BUNDLE: cp -a of the payload and sync -f of the copy.
copy() {
  settle
  # shellcheck disable=SC2016 # the inner shell's arguments, expanded there
  measured sh -c 'cp -a "$1/payload" "$2" && sync -f "$2"' copy "$1" "$copied"
}

# check_and_copy BUNDLE: both in one, as a person would type them.
check_and_copy() {
  settle
  # shellcheck disable=SC2016 # the inner shell's arguments, expanded there
  measured sh -c 'cd "$1" && sha256sum -c --quiet .Setup/manifest &&
    cp -a payload "$2" && sync -f "$2"' check-and-copy "$1" "$copied"
}

# The middle one of the numbers on standard input, one a line.
median() {
  sort -g | awk '{ line[NR] = $1 } END { print line[int((NR + 1) / 2)] }'
}

# The larger of the two figures of every "SECONDS PEAK_KIB" line.
largest_peak() {
  awk '$2 > most { most = $2 } END { print most }'
}

echo "making a bundle with a 256 MiB payload"
make_bundle "$work/bundle" 256
bundle=$work/bundle
cat "$bundle/payload/share/large-"* "$bundle/payload/share/parts/"* >/dev/null

: >"$work/cached"
round=0
while [ "$round" -lt "$rounds" ]; do
  # Each round begins with the other candidate, so that neither always
  # follows the same one.
  if [ $((round % 2)) -eq 0 ]; then
    ours=$(install "$bundle")
    theirs=$(check_and_copy "$bundle")
  else
    theirs=$(check_and_copy "$bundle")
    ours=$(install "$bundle")
  fi
  echo "$ours $theirs" >>"$work/cached"
  round=$((round + 1))
done

echo "making a bundle with a 1 GiB payload"
make_bundle "$work/large-bundle" 1024
cat "$work/large-bundle/payload/share/large-"* >/dev/null
: >"$work/large"
for round in 1 2 3; do
  install "$work/large-bundle" >>"$work/large"
done
rm -rf "$work/large-bundle" "$home"

# What grows with the payload is its list of files, so also 20,000 empty
# files in 40 folders, with names of a common length.
echo "making a bundle of 20,000 files"
make_bundle "$work/many-bundle" 16
for folder in $(seq 1 40); do
  mkdir "$work/many-bundle/payload/share/folder-$folder"
  (cd "$work/many-bundle/payload/share/folder-$folder" &&
    seq 1 500 | sed 's/^/a-file-with-a-name-of-some-length-/' | xargs touch)
done
(cd "$work/many-bundle" && find payload -type f | LC_ALL=C sort |
  xargs -d '\n' sha256sum) >"$work/many-bundle/.Setup/manifest"
many=$(install "$work/many-bundle")
rm -rf "$work/many-bundle" "$home"

echo
echo "install of a 256 MiB payload from the page cache, median of $rounds:"
awk '{ print $1 }' "$work/cached" | median |
  awk '{ printf "  %-38s %7.3f s\n", "ql_setup", $1 }'
awk '{ print $3 }' "$work/cached" | median |
  awk '{ printf "  %-38s %7.3f s\n", "sha256sum -c, cp -a, sync -f", $1 }'
awk '{ print $1 / $3 }' "$work/cached" | median |
  awk '{ printf "  ratio ql_setup / (check and copy)       %7.3f (goal at most 1.3)\n", $1 }'
echo "peak resident memory of ql_setup (VmHWM), largest of every run:"
awk '{ print $1, $2 }' "$work/cached" | largest_peak |
  awk '{ printf "  %-38s %7d KiB\n", "256 MiB payload", $1 }'
largest_peak <"$work/large" |
  awk '{ printf "  %-38s %7d KiB (goal at most 16384)\n", "1 GiB payload", $1 }'
echo "$many" |
  awk '{ printf "  %-38s %7d KiB\n", "16 MiB payload of 20,415 files", $2 }'

# The slow medium.
echo
skip() {
  echo "from a medium at 32 MiB/s: skipped: $*"
  exit 0
}
[ "$(id -u)" -eq 0 ] || skip "loop devices, mounts and cgroups need root"
for tool in losetup mkfs.ext4 blockdev mountpoint findmnt lsblk; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
done
[ -n "${SETUP_BENCH_OWN_MOUNTS:-}" ] ||
  skip "no mount namespace of its own could be made (unshare)"
# A cgroup of the benchmark's own that throttles reads of the device:
# cgroup v2's io.max where the io controller is on below the root, else
# the blkio controller of cgroup v1. Nothing machine-wide is switched on.
unified=$(findmnt -n -t cgroup2 -o TARGET | head -n 1)
blkio=$(findmnt -n -t cgroup -O blkio -o TARGET | head -n 1)
if [ -n "$unified" ] && grep -qw io "$unified/cgroup.subtree_control"; then
  throttle=io.max
  own_group=$unified/setup-bench.$$
elif [ -n "$blkio" ]; then
  throttle=blkio.throttle.read_bps_device
  own_group=$blkio/setup-bench.$$
else
  skip "neither cgroup v2's io controller nor cgroup v1's blkio is on"
fi

echo "making the medium: the bundle in an ext4 image on a loop device"
bundle_mib=$(du -sm "$bundle" | awk '{ print $1 }')
truncate -s "$((bundle_mib * 11 / 10 + 64))M" "$work/medium.ext4"
mkfs.ext4 -q -F -d "$bundle" "$work/medium.ext4"
rm -rf "$bundle"
medium=$work/medium
mkdir "$medium"
device=$(losetup --find --show --read-only --direct-io=on "$work/medium.ext4")
mount -o ro "$device" "$medium"
mkdir "$own_group"
group=$own_group
number=$(lsblk -dno MAJ:MIN "$device" | tr -d ' ')
if [ "$throttle" = io.max ]; then
  echo "$number rbps=$medium_rate" >"$group/io.max"
else
  echo "$number $medium_rate" >"$group/$throttle"
fi
procs=$group/cgroup.procs

# cold: the medium mounted again, its device's buffers flushed, so that
# the next read of it comes from the device; nothing else's cache goes.
cold() {
  umount "$medium"
  blockdev --flushbufs "$device"
  mount -o ro "$device" "$medium"
}

# Per round: ql_setup; cp -a; the check, then the copy from a cold medium
# (a payload larger than memory, or the copy made another day); the
# check, then the copy from the page cache the check filled.
: >"$work/slow"
round=0
while [ "$round" -lt "$medium_rounds" ]; do
  cold
  ours=$(install "$medium")
  cold
  copied_only=$(copy "$medium")
  cold
  checked=$(check "$medium")
  cold
  copied_cold=$(copy "$medium")
  cold
  checked_warm=$(check "$medium")
  copied_warm=$(copy "$medium")
  echo "$ours $copied_only $checked $copied_cold $checked_warm $copied_warm" |
    awk '{ print $1, $3, $5 + $7, $9 + $11 }' >>"$work/slow"
  round=$((round + 1))
done

echo "install of a 256 MiB payload from ext4 on a loop device read at 32 MiB/s ($throttle), each read cold, median of $medium_rounds:"
awk '{ print $1 }' "$work/slow" | median |
  awk '{ printf "  %-46s %7.2f s\n", "ql_setup", $1 }'
awk '{ print $2 }' "$work/slow" | median |
  awk '{ printf "  %-46s %7.2f s\n", "cp -a, sync -f", $1 }'
awk '{ print $3 }' "$work/slow" | median |
  awk '{ printf "  %-46s %7.2f s\n", "sha256sum -c, then cp -a, sync -f", $1 }'
awk '{ print $4 }' "$work/slow" | median |
  awk '{ printf "  %-46s %7.2f s\n", "the same, the copy from the page cache", $1 }'
awk '{ print $1 / $2 }' "$work/slow" | median |
  awk '{ printf "  ratio ql_setup / copy                          %7.3f (goal at most 1.03)\n", $1 }'
awk '{ print $1 / $3 }' "$work/slow" | median |
  awk '{ printf "  ratio ql_setup / (check, then copy)            %7.3f (goal at most 0.55)\n", $1 }'
awk '{ print $1 / $4 }' "$work/slow" | median |
  awk '{ printf "  ratio ql_setup / (check, then copy from cache) %7.3f\n", $1 }'
