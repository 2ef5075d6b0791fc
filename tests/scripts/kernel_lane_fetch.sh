#!/bin/sh
# Usage: kernel_lane_fetch.sh DIR
#
# Fetches what the AArch64 kernel lane boots into DIR: Debian's arm64
# kernel (DIR/vmlinuz) and a static busybox for that machine
# (DIR/busybox). apt-get runs with package lists, a cache and an
# architecture of DIR's own, so the machine's apt set-up is left as it is.
# The newest kernel the lists hold is taken. Does nothing where both files
# are already there.
set -eu
dir=$1
if [ -s "$dir/vmlinuz" ] && [ -s "$dir/busybox" ]; then
  exit 0
fi
mkdir -p "$dir/apt/lists/partial" "$dir/apt/cache/archives/partial" \
  "$dir/debs" "$dir/unpacked"
dir=$(cd "$dir" && pwd)
# apt-get or apt-cache, with DIR's own lists, cache and architecture.
own() {
  tool=$1
  shift
  "$tool" -q -o Dir::State::Lists="$dir/apt/lists" \
    -o Dir::Cache="$dir/apt/cache" -o APT::Architecture=arm64 \
    -o APT::Architectures::=arm64 -o APT::Sandbox::User=root "$@"
}
own apt-get update
kernel=$(own apt-cache pkgnames linux-image- |
  grep -E '^linux-image-[0-9.]+-[0-9]+-arm64$' | sort -V | tail -n 1)
if [ -z "$kernel" ]; then
  echo "kernel_lane_fetch.sh: the package lists hold no arm64 kernel" >&2
  exit 1
fi
(cd "$dir/debs" && own apt-get download "$kernel" busybox-static)
for package in "$dir"/debs/*.deb; do
  dpkg-deb -x "$package" "$dir/unpacked"
done
set -- "$dir"/unpacked/boot/vmlinuz-*
cp "$1" "$dir/vmlinuz.part"
cp "$dir/unpacked/bin/busybox" "$dir/busybox.part"
rm -rf "$dir/apt" "$dir/debs" "$dir/unpacked"
mv "$dir/vmlinuz.part" "$dir/vmlinuz"
mv "$dir/busybox.part" "$dir/busybox"
echo "kernel_lane_fetch.sh: $kernel and busybox-static in $dir"
