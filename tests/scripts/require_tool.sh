#!/bin/sh
# Usage: require_tool.sh TOOL PACKAGE [COMMAND...]
#
# The one rule for a test that needs a tool: where TOOL is not on the PATH,
# says so with its Debian PACKAGE and exits 77, which marks the test
# skipped, or 1 where CI is set, since .ci/run installs every tool and a
# missing one there is a fault of the set-up. Where TOOL is there, runs
# COMMAND, or exits 0 when none is given. The C++ suites follow the same
# rule through REQUIRE_TOOL (harness.h).
tool=$1
package=$2
shift 2
if ! command -v "$tool" >/dev/null 2>&1; then
  echo "$tool is not installed (Debian: $package)"
  [ -n "${CI:-}" ] && exit 1
  exit 77
fi
[ $# -eq 0 ] || exec "$@"
