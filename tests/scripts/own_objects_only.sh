#!/bin/sh
# Usage: own_objects_only.sh MAP...
#
# Fails unless each link map shows a link that read the project's own
# objects (the modules' of src/) and nothing else: no C library, no
# compiler runtime, no start-up object. The objects are the build's, named
# relative to its directory; anything of a toolchain is named by an
# absolute path.
set -eu
own_object='^LOAD \(src/\)\{0,1\}CMakeFiles/[a-z_]*_objects\.dir/.*\.o$'
status=0
for map in "$@"; do
  if [ ! -s "$map" ]; then
    echo "$map: no link map"
    status=1
    continue
  fi
  own=$(grep -c -e "$own_object" "$map" || true)
  others=$(grep '^LOAD ' "$map" |
    grep -v -e "$own_object" \
      -e '^LOAD linker stubs$' || true)
  if [ "$own" -eq 0 ] || [ -n "$others" ]; then
    echo "$map: the link read $own of the project's objects and also:"
    echo "${others:-(nothing else, but none of its own)}"
    status=1
  else
    echo "$map: $own of the project's own objects, nothing else"
  fi
done
exit "$status"
