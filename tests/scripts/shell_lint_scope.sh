#!/bin/sh
# Usage: shell_lint_scope.sh SOURCE WORK
#
# The shell lint (shell_lint.sh) reads the project's own files and nothing
# a packager or a build put inside the tree: a small tree, as a checkout
# and as an unpacked release (no .git), holds a faulty script in a
# packager's debian/ and in a build tree named as dh names it, which the
# lint must pass; the same script among the project's own files it must
# not.
set -eu
source=$1
work=$2
sh "$source/tests/scripts/require_tool.sh" shellcheck shellcheck || exit $?
sh "$source/tests/scripts/require_tool.sh" git git || exit $?
rm -rf "$work"
mkdir -p "$work"
# A finding in every shellcheck: an unquoted expansion.
faulty="#!/bin/sh
echo \$1
"
for form in checkout unpacked; do
  tree=$work/$form
  mkdir -p "$tree/tests/scripts" "$tree/tools" "$tree/debian" \
    "$tree/obj-x86_64-linux-gnu/tests"
  cp "$source/.shellcheckrc" "$tree/"
  cp "$source/tests/scripts/require_tool.sh" "$tree/tests/scripts/"
  cp "$source/tools/install-launcher-media" "$tree/tools/"
  printf %s "$faulty" >"$tree/debian/postinst"
  touch "$tree/obj-x86_64-linux-gnu/CMakeCache.txt"
  printf %s "$faulty" >"$tree/obj-x86_64-linux-gnu/tests/written.sh"
  if [ "$form" = checkout ]; then
    git -C "$tree" init --quiet
    git -C "$tree" add .shellcheckrc tests tools
  fi
  # The work directory may lie inside a checkout, which must not be taken
  # for the tree's own.
  if ! GIT_CEILING_DIRECTORIES=$work sh "$source/tests/scripts/shell_lint.sh" \
    "$tree" "$work/lint" "$tree/tools/install-launcher-media" >"$work/log" 2>&1; then
    echo "the lint of the $form tree read a packager's or a build's file:"
    cat "$work/log"
    exit 1
  fi
  printf %s "$faulty" >"$tree/tools/faulty.sh"
  [ "$form" = unpacked ] || git -C "$tree" add tools/faulty.sh
  if GIT_CEILING_DIRECTORIES=$work sh "$source/tests/scripts/shell_lint.sh" \
    "$tree" "$work/lint" "$tree/tools/install-launcher-media" >"$work/log" 2>&1 ||
    ! grep -q "faulty.sh:2:6: .*SC2086" "$work/log"; then
    echo "the lint of the $form tree passed a faulty script of its own:"
    cat "$work/log"
    exit 1
  fi
done
rm -rf "$work"
