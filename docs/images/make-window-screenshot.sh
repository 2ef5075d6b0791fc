#!/bin/sh
# Usage: make-window-screenshot.sh LAUNCHER LOCALE [DIRECTORY]
#
# Makes the picture of the window a failed start shows, in the language of
# LOCALE (de_DE, ja_JP, ...): the launcher LAUNCHER (the release file, say
# build/dist/install.run-VERSION-x86_64-linux) is started as a file
# manager starts it, from a bundle whose setup program lost its execute
# mode, and the real zenity shows its window on an Xvfb display of the
# script's own, with the person's language set as a desktop sets it. The
# window, cropped, is DIRECTORY/window-LL.png (LL the locale's language;
# default DIRECTORY: the script's own folder). The locale is compiled into
# a scratch folder (LOCPATH), so that zenity's own buttons speak the
# language too, without a locale installed on the machine; the fonts must
# hold the language's characters (for Japanese, Debian's fonts-noto-cjk).
# Nothing is left behind. As root it runs in network and mount namespaces
# of its own (one window shows at a time in each), the bundle at
# /media/cdrom; elsewhere in a scratch folder. Needs Xvfb, zenity, xdotool, xwd, localedef and
# ImageMagick's convert.
set -eu
launcher=$(realpath "$1")
locale=$2
out=$(realpath "${3:-$(dirname "$0")}")
language=${locale%%_*}

# One window at a time shows per user and network namespace: as root the
# script takes a namespace of its own, so that a window up elsewhere on
# the machine does not keep this one from showing, and a mount namespace,
# so that the bundle shows at /media/cdrom.
if [ "$(id -u)" -eq 0 ] && [ -z "${SCREENSHOT_OWN_NAMESPACES:-}" ] &&
  unshare --net --mount --propagation private true 2>/dev/null; then
  SCREENSHOT_OWN_NAMESPACES=1 exec unshare --net --mount \
    --propagation private sh "$0" "$launcher" "$locale" "$out"
fi

for tool in Xvfb:xvfb zenity:zenity xdotool:xdotool xwd:x11-apps \
  localedef:libc-bin convert:imagemagick; do
  if ! command -v "${tool%:*}" >/dev/null 2>&1; then
    echo "make-window-screenshot: ${tool%:*} is missing (Debian: ${tool#*:})" >&2
    exit 2
  fi
done

work=$(mktemp -d)
server=
dialog=
cleanup() {
  set +e # every step taken, whichever fails
  if [ -n "$dialog" ]; then kill "$dialog" 2>/dev/null; fi
  if [ -n "$server" ]; then kill "$server" && wait "$server"; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

mkdir "$work/locales"
localedef -i "$locale" -f UTF-8 "$work/locales/$locale.UTF-8" 2>"$work/localedef.log" || {
  echo "make-window-screenshot: no locale $locale:" >&2
  cat "$work/localedef.log" >&2
  exit 2
}

# An X server of the script's own.
# shellcheck source=/dev/null # x_server.sh, checked on its own
. "$(dirname "$0")/x_server.sh"
number=
start_x_server "$work" make-window-screenshot

# The bundle, its setup program without its execute mode, as after a copy
# through a zip archive.
mkdir -p "$work/media/cdrom"
bundle="$work/media/cdrom/Frob Editor"
if [ -n "${SCREENSHOT_OWN_NAMESPACES:-}" ]; then
  mount --bind "$work/media" /media
  bundle="/media/cdrom/Frob Editor"
fi
mkdir -p "$bundle/.Setup"
cp "$launcher" "$bundle/install.run"
chmod 755 "$bundle/install.run"
printf '#!/bin/sh\n' >"$bundle/.Setup/ql_setup"
chmod 644 "$bundle/.Setup/ql_setup"

# Started as a file manager starts it: a session of its own, no terminal,
# standard error to the session's log.
(cd "$bundle" && setsid env -i PATH=/usr/bin:/bin HOME="$work" \
  DISPLAY=":$number" LOCPATH="$work/locales" LANG="$locale.UTF-8" \
  ./install.run </dev/null >/dev/null 2>"$work/session.log") || true
window=$(DISPLAY=":$number" timeout 30 xdotool search --sync --onlyvisible \
  --class zenity | head -n 1)
dialog=$(DISPLAY=":$number" xdotool getwindowpid "$window")
sleep 0.5
DISPLAY=":$number" xwd -id "$window" -silent |
  convert xwd:- -strip "png:$out/window-$language.png"
ls -l "$out/window-$language.png"
