#!/bin/sh
# Usage: signed_release.sh SOURCE WORK
#
# Makes a throwaway OpenPGP key in a scratch GNUPGHOME, builds dist from
# SOURCE in WORK with that key as RELEASE_SIGNING_KEY, and checks the
# signature and the sums the way the README tells a user to, and that the
# sums name every file dist ships; a key the keyring lacks must stop
# configuring.
set -eu
source=$1
work=$2
sh "$source/tests/scripts/require_tool.sh" gpg gnupg || exit $?
rm -rf "$work"
mkdir -p "$work"
# A short path: gpg-agent's socket lives in GNUPGHOME.
GNUPGHOME=$(mktemp -d /tmp/gpg-XXXXXX)
export GNUPGHOME
trap 'gpgconf --kill all >/dev/null 2>&1 || true; rm -rf "$GNUPGHOME"' EXIT
gpg --batch --quiet --passphrase '' --quick-generate-key \
  'Release Test <release@example.invalid>' ed25519 sign never
key=$(gpg --batch --with-colons --list-secret-keys | awk -F: '/^fpr/ { print $10; exit }')
# A key gpg does not have stops configuring, before anything is built.
if cmake -S "$source" -B "$work/unknown-key" -DBUILD_TESTING=OFF \
  -DRELEASE_SIGNING_KEY=0000000000000000DEADBEEF00000000DEADBEEF >"$work/log" 2>&1; then
  echo "configuring with a signing key gpg does not have succeeded"
  exit 1
fi
tr "\n" " " <"$work/log" | grep -q "gpg *has *no *secret *key *of *that *id" || {
  cat "$work/log"
  exit 1
}
cmake -S "$source" -B "$work/build" -DBUILD_TESTING=OFF \
  -DRELEASE_SIGNING_KEY="$key" >/dev/null
cmake --build "$work/build" --target dist >/dev/null
cd "$work/build/dist"
# As the README tells a user to check them.
gpg --verify SHA256SUMS.asc SHA256SUMS
sha256sum -c --strict SHA256SUMS
# Every file dist ships, the kit's ql_setup with the launcher, is summed
# and so signed.
for file in *; do
  case $file in SHA256SUMS*) ;; *) echo "$file" ;; esac
done | LC_ALL=C sort >"$work/shipped"
awk '{ print $2 }' SHA256SUMS | LC_ALL=C sort >"$work/summed"
if ! grep -q '^ql_setup-.*-linux$' "$work/summed" ||
  ! cmp -s "$work/shipped" "$work/summed"; then
  echo "dist ships:"
  cat "$work/shipped"
  echo "SHA256SUMS sums:"
  cat "$work/summed"
  exit 1
fi
# A build with another keyring than configuring had is told so plainly,
# the key's setting and both keyrings named.
rm SHA256SUMS SHA256SUMS.asc
if GNUPGHOME=$work/elsewhere cmake --build "$work/build" --target dist \
  >"$work/log" 2>&1; then
  echo "signing with a keyring that lacks the key succeeded"
  exit 1
fi
tr "\n" " " <"$work/log" | tr -s " " >"$work/message"
if ! grep -q "RELEASE_SIGNING_KEY is $key, but gpg has no secret key of that id with GNUPGHOME=$work/elsewhere; configuring found it with GNUPGHOME=$GNUPGHOME\." "$work/message" ||
  grep -q "gpg:" "$work/message"; then
  cat "$work/log"
  exit 1
fi
cd /
rm -rf "$work"
