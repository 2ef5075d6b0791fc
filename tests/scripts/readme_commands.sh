#!/bin/sh
# Usage: readme_commands.sh SOURCE WORK
#
# Runs every sh block of SOURCE/README.md in order, each in a fresh shell at
# the top of a scratch copy of the tree in WORK, as a packager would type
# them; where a block installs, the prefix it names is replaced by one in
# WORK. The test command is left out: it is what CI itself runs. Then checks
# what the blocks were to make, and that every cmake block of the README is
# part of the packager's project that kit.packager_project_* builds.
set -eu
source=$1
work=$2
# As a packager types them, not with the flags of the build that runs this
# (a distribution's, for its own compiler, which the README's cross build
# would hand to the AArch64 one).
unset CXXFLAGS CPPFLAGS LDFLAGS
rm -rf "$work"
mkdir -p "$work/tree"
# The tree without its history and without build trees, whatever they are
# named (a distribution builds in obj-<machine>, say): a build tree is
# where configuring left its cache.
for item in "$source"/* "$source"/.[!.]*; do
  if [ "${item##*/}" != .git ] && [ ! -e "$item/CMakeCache.txt" ]; then
    cp -R "$item" "$work/tree/"
  fi
done

awk -v dir="$work" '
  /^ *```sh$/ { n++; file = sprintf("%s/block-%02d.sh", dir, n); inside = 1; next }
  /^ *```/ && inside { inside = 0; close(file); next }
  inside { sub(/^   /, ""); print > file }
' "$source/README.md"
awk -v dir="$work" '
  /^```cmake$/ { inside = 1; next }
  /^```/ && inside { inside = 0; next }
  inside { print > (dir "/cmake-lines") }
' "$source/README.md"

: >"$work/log"
for block in "$work"/block-*.sh; do
  if grep -q tests/check.sh "$block"; then
    continue
  fi
  sed -i "s|--prefix /usr/local|--prefix $work/prefix|" "$block"
  echo "== $(head -n 1 "$block")" >>"$work/log"
  if ! (cd "$work/tree" && sh -e "$block") >>"$work/log" 2>&1; then
    cat "$work/log"
    echo "this README block failed:"
    cat "$block"
    exit 1
  fi
done

fail() {
  cat "$work/log"
  echo "$*"
  exit 1
}
version=$(sed -n 's/^project(install_launcher VERSION \([^ ]*\) .*/\1/p' "$source/CMakeLists.txt")
[ -e "$work/tree/build/demo-home/data/org.example.OstrelQuenlow/bin/ostrel-quenlow-setup" ] ||
  fail "the demo did not install"
for file in media/product-x86_64.iso media/product-x86_64.tar.gz build/dist/SHA256SUMS \
  build-arm64/dist/install.run-$version-aarch64-linux \
  "$work/prefix/libexec/install-launcher/install.run" \
  "$work/prefix/bin/install-launcher-media"; do
  case $file in /*) ;; *) file=$work/tree/$file ;; esac
  [ -e "$file" ] || fail "$file was not made"
done
grep -q "install.run $version x86_64-linux" "$work/log" || fail "readelf shows no version"
for file in install.run ql_setup; do
  grep -q "^$file-$version-x86_64-linux: OK" "$work/log" || fail "sha256sum -c did not pass $file"
done
# The quick start's medium checks by its manifest, and installs the
# product with the kit's ql_setup, answered by its variable, into a home
# of the test's own.
mkdir "$work/unpacked"
tar -xzf "$work/tree/media/product-x86_64.tar.gz" -C "$work/unpacked"
bundle=$(cd "$work/unpacked/product" && pwd -P)
out=$(cd "$bundle" && sha256sum -c .Setup/manifest 2>&1) || fail "the quick start's manifest: $out"
[ "$out" = "payload/bin/product: OK" ] || fail "the quick start's manifest: $out"
out=$(cd "$bundle" && QL_SETUP_ANSWER=yes XDG_DATA_HOME="$work/home/data" \
  XDG_STATE_HOME="$work/home/state" ./install.run 2>&1) ||
  fail "the quick start's medium failed: $out"
[ -x "$work/home/data/org.example.Product/bin/product" ] ||
  fail "the quick start's medium installed nothing: $out"
sed 's/^ *//' "$source/tests/packager-project/CMakeLists.txt" >"$work/project-lines"
sed 's/^ *//' "$work/cmake-lines" | while IFS= read -r line; do
  [ -z "$line" ] || grep -qxF -- "$line" "$work/project-lines" ||
    fail "README cmake line not in tests/packager-project: $line"
done
rm -rf "$work"
