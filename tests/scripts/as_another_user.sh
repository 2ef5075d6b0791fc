#!/bin/sh
# Usage: as_another_user.sh SOURCE BUILD CTEST PATTERN
#
# Runs the tests of the build tree BUILD (of the source tree SOURCE) whose
# names match PATTERN, a regular expression as ctest -R takes it, with
# CTEST as a user that is not root, as most buildds build: user and group
# 65534, which needs no account, with no supplementary group. They run in
# a copy of BUILD that user owns, in a scratch directory, put over BUILD
# in a mount namespace of the run's own, so that every path the build
# wrote in them holds and the copy is all they write. HOME and
# XDG_RUNTIME_DIR are scratch folders of that user's too, and TMPDIR a
# file system mounted nosuid and nodev, as many machines mount /tmp: flags
# a user namespace cannot lift. Nothing outside the scratch directory
# changes, and it is removed at the end. Exits with ctest's status, 0
# where every test passed or skipped itself. Only root can become another
# user: anyone else is that user already, and the test skips (77).
set -eu
source=$1
build=$2
ctest=$3
pattern=$4
user=65534
if [ "$(id -u)" -ne 0 ]; then
  echo "running the tests as another user needs root; this run is one"
  exit 77
fi
for tool in setpriv unshare; do
  sh "$(dirname "$0")/require_tool.sh" "$tool" util-linux || exit $?
done
# The tests read both trees by their own paths.
as_user() { setpriv --reuid=$user --regid=$user --clear-groups "$@"; }
if ! as_user test -r "$source/CMakeLists.txt" || ! as_user test -x "$build"; then
  echo "user $user cannot read $source or $build: every folder above them must let others search it"
  exit 1
fi
scratch=$(mktemp -d)
trap 'rm -rf -- "$scratch"' EXIT
mkdir -p "$scratch/build" "$scratch/home" "$scratch/tmp" "$scratch/runtime"
# The build as it stands; the folders tests of the running suite write and
# remove may change while it is copied, which tar only warns of (status 1),
# and which no test run here reads.
status=0
(cd "$build" && tar --exclude=./Testing --ignore-failed-read -cf - .) >"$scratch/build.tar" ||
  status=$?
if [ "$status" -gt 1 ]; then
  echo "the build tree $build could not be copied"
  exit 1
fi
tar -C "$scratch/build" -xf "$scratch/build.tar"
rm -f -- "$scratch/build.tar"
chown -R $user:$user "$scratch/build" "$scratch/home" "$scratch/runtime"
chmod 0700 "$scratch/runtime"
chmod 0755 "$scratch"
status=0
# shellcheck disable=SC2016 # the inner shell's arguments, expanded there
unshare --mount --propagation private sh -c '
  mount --bind "$1/build" "$2" &&
  mount -t tmpfs -o nosuid,nodev,mode=1777 scratch "$1/tmp" &&
  exec setpriv --reuid="$3" --regid="$3" --clear-groups \
    env HOME="$1/home" TMPDIR="$1/tmp" XDG_RUNTIME_DIR="$1/runtime" \
    "$4" --test-dir "$2" --output-on-failure --no-tests=error -j4 -R "$5"
' sh "$scratch" "$build" "$user" "$ctest" "$pattern" || status=$?
exit "$status"
