#!/bin/sh
# Usage: abi-note.sh OBJCOPY EXECUTABLE MAJOR MINOR PATCH
#
# Rewrites the ELF ABI note of EXECUTABLE so that it names Linux
# MAJOR.MINOR.PATCH as the oldest kernel. The note is four 32-bit
# little-endian words (name size 4, descriptor size 16, type 1 for an ABI
# tag), the name "GNU", then the descriptor: OS 0 for Linux and the three
# version numbers, each below 256.
set -eu
objcopy=$1
shift
executable=$1
note=$executable.abi-note
# The format is an octal escape made here from a small number: the byte.
# shellcheck disable=SC2059
word() { printf "\\$(printf '%03o' "$1")\\000\\000\\000"; }
{
  word 4
  word 16
  word 1
  printf 'GNU\000'
  word 0
  word "$2"
  word "$3"
  word "$4"
} >"$note"
"$objcopy" --update-section .note.ABI-tag="$note" "$executable"
rm -f "$note"
