#!/bin/sh
# Frob's setup program: installs from the bundle it was started from.
bundle=$(dirname "$(dirname "$0")")
echo "frob setup from $bundle, entry $1"
