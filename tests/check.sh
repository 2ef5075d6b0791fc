#!/bin/sh
# Usage: check.sh BUILD
#
# Runs every test of the build tree BUILD in parallel, one per processor
# (the tests hold however many run at once), shown as ctest shows them, and
# ends with one line naming each lane or test left out, and why: the lanes
# this machine's build leaves out, which configuring wrote into
# BUILD/left-out-lanes, and the tests that skipped themselves, each with the
# reason it gave. Exits with ctest's status.
set -u
build=$1
shown=$(mktemp)
trap 'rm -f -- "$shown" "$shown.status"' EXIT
{
  status=0
  ctest --test-dir "$build" --output-on-failure -j"$(nproc)" || status=$?
  echo "$status" >"$shown.status"
} | tee -- "$shown"

# The reason a skipped test gave: the line after gtest's "Skipped", or else
# the first line it wrote.
reason_of() {
  awk -v wanted="$1" '
    /^[0-9]+\/[0-9]+ Test: / {
      name = $0
      sub(/^[0-9]+\/[0-9]+ Test: /, "", name)
      inside = name == wanted
      output = 0
      next
    }
    inside && /^Output:$/ { output = 1; getline; next }
    inside && /^<end of output>$/ { inside = 0; next }
    inside && output {
      if (first == "") first = $0
      if (after_skip && reason == "") reason = $0
      after_skip = $0 ~ /: Skipped$/
    }
    END { print reason != "" ? reason : first }
  ' "$build/Testing/Temporary/LastTest.log"
}

left_out=
if [ -s "$build/left-out-lanes" ]; then
  while IFS= read -r lane; do
    left_out="$left_out; $lane"
  done <"$build/left-out-lanes"
fi
skipped=$(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$shown")
for test in $skipped; do
  left_out="$left_out; $test ($(reason_of "$test"))"
done
if [ -n "$left_out" ]; then
  echo "Left out: ${left_out#; }."
else
  echo "Left out: nothing."
fi
exit "$(cat -- "$shown.status")"
