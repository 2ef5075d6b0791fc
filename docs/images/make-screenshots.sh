#!/bin/sh
# Usage: make-screenshots.sh QL_SETUP [DIRECTORY]
#
# Makes the pictures of docs/ready-setup.md: the windows a person sees of
# the kit's setup program QL_SETUP (the release file, say
# build/dist/ql_setup-VERSION-x86_64-linux), shown by the real zenity on an
# Xvfb display of the script's own, each cropped to its window, as PNG
# files in DIRECTORY (default: the script's own folder). The setup program
# runs as from a desktop: in a session of its own, with no terminal and no
# answer set, and each window is answered with the keys a person presses.
#
# It installs a bundle of its own into a scratch home, removes it again,
# and installs the bundle once more with one byte of the payload changed.
# As root it runs in a mount namespace of its own with a scratch folder
# over /home, so that the pictures show /home/sam as the home, and runs
# the setup program as nobody, with a stand-in over /usr/bin/pkexec that
# ends as a dismissed authentication does, for the pictures of the install
# for everyone; elsewhere they show the scratch folder, and those pictures
# are left out. Nothing is left behind. Needs Xvfb, zenity, xdotool, xwd
# and ImageMagick's convert.
set -eu
ql_setup=$(realpath "$1")
out=$(realpath "${2:-$(dirname "$0")}")

if [ "$(id -u)" -eq 0 ] && [ -z "${SCREENSHOTS_OWN_MOUNTS:-}" ] &&
  unshare --mount --propagation private true 2>/dev/null; then
  SCREENSHOTS_OWN_MOUNTS=1 exec unshare --mount --propagation private \
    sh "$0" "$ql_setup" "$out"
fi

for tool in Xvfb:xvfb zenity:zenity xdotool:xdotool xwd:x11-apps \
  convert:imagemagick; do
  if ! command -v "${tool%:*}" >/dev/null 2>&1; then
    echo "make-screenshots: ${tool%:*} is missing (Debian: ${tool#*:})" >&2
    exit 2
  fi
done
if ! convert -version 2>/dev/null | grep -q ImageMagick; then
  echo "make-screenshots: convert is not ImageMagick's (Debian: imagemagick)" >&2
  exit 2
fi

work=$(mktemp -d)
server=
setup=
over_home=
over_pkexec=
cleanup() {
  set +e # every step taken, whichever fails
  if [ -n "$setup" ]; then kill "$setup" 2>/dev/null; fi
  if [ -n "$server" ]; then kill "$server" && wait "$server"; fi
  if [ -n "$over_home" ]; then umount /home; fi
  if [ -n "$over_pkexec" ]; then umount /usr/bin/pkexec; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# as_person: nothing, or, as root, what runs the setup program as nobody.
as_person=
if [ -n "${SCREENSHOTS_OWN_MOUNTS:-}" ]; then
  mkdir "$work/homes"
  mount --bind "$work/homes" /home
  over_home=1
  home=/home/sam
  mkdir -p "$home"
  chown 65534:65534 "$home"
  chmod 755 "$work"
  as_person="setpriv --reuid=65534 --regid=65534 --clear-groups"
  # pkexec as an authentication dismissed: the setup program asks for
  # whom, and then offers the install just for the person.
  printf '#!/bin/sh\nexit 126\n' >"$work/pkexec"
  chmod 755 "$work/pkexec"
  if [ -e /usr/bin/pkexec ]; then
    mount --bind "$work/pkexec" /usr/bin/pkexec
    over_pkexec=1
  fi
else
  home=$work/sam
  mkdir -p "$home"
fi

# An X server of the script's own.
# shellcheck source=/dev/null # x_server.sh, checked on its own
. "$(dirname "$0")/x_server.sh"
number=
start_x_server "$work" make-screenshots
export DISPLAY=":$number"

# The bundle: a licence, a small program, and 600 MiB of data, enough for
# the copy to be caught halfway.
bundle=$work/bundle
mkdir -p "$bundle/.Setup" "$bundle/payload/bin" "$bundle/payload/share"
cp "$ql_setup" "$bundle/.Setup/ql_setup"
chmod 755 "$bundle/.Setup/ql_setup"
cat >"$bundle/.Setup/Ostrel_Quenlow_Setup.desktop" <<'EOF'
[Desktop Entry]
Type=Application
Name=Frob Editor
Comment=Edit frobs
Exec=bin/frob %F
Categories=Utility;
X-Setup-Id=org.example.FrobEditor
X-Setup-Version=2.1
X-Setup-License=LICENSE.txt
EOF
cat >"$bundle/LICENSE.txt" <<'EOF'
FROB EDITOR LICENCE

You may install Frob Editor on any number of computers and use it for
any purpose. You may give copies of this disc to others, unchanged.

Frob Editor comes with no warranty of any kind.
EOF
printf '#!/bin/sh\necho "Frob Editor runs."\n' >"$bundle/payload/bin/frob"
chmod 755 "$bundle/payload/bin/frob"
truncate -s 300M "$bundle/payload/share/frobs-1.dat" \
  "$bundle/payload/share/frobs-2.dat"
(cd "$bundle" && find payload -type f | LC_ALL=C sort |
  xargs -d '\n' sha256sum) >"$bundle/.Setup/manifest"

# start COMMAND...: the setup program as a desktop starts it, in the
# background.
start() {
  # shellcheck disable=SC2086 # as_person is words, or none
  setsid $as_person env -u WAYLAND_DISPLAY -u QL_SETUP_ANSWER \
    -u QL_SETUP_FOR -u XDG_DATA_HOME -u XDG_STATE_HOME HOME="$home" "$@" \
    </dev/null >"$work/output" 2>&1 &
  setup=$!
}

# for_whom NAME: where the setup program asks for whom, that question as
# NAME.png (none where NAME is empty), answered "Just for me".
for_whom() {
  if [ -n "$over_pkexec" ]; then
    asked=$(window --question)
    if [ -n "$1" ]; then capture "$asked" "$1"; fi
    press "$asked" Escape
  fi
}

# finish STATUS: waits for the setup program, which must end with STATUS.
finish() {
  status=0
  wait "$setup" || status=$?
  setup=
  if [ "$status" -ne "$1" ]; then
    echo "make-screenshots: the setup program ended with $status, not $1:" >&2
    cat "$work/output" >&2
    exit 1
  fi
}

# dialog KIND: the process id of the setup program's zenity showing KIND
# (--question, --text-info, --progress, --info, --error), once it runs: a
# new one, not one answered already that has not yet ended.
touch "$work/seen"
dialog() {
  tries=0
  until found=$(pgrep -P "$setup" -f "^/usr/bin/zenity $1" |
    grep -vxF -f "$work/seen" | head -n 1) && [ -n "$found" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 1500 ]; then
      echo "make-screenshots: no zenity $1 came up:" >&2
      cat "$work/output" >&2
      exit 1
    fi
    sleep 0.02
  done
  echo "$found" >>"$work/seen"
  echo "$found"
}

# window_of PROCESS: the window of the zenity PROCESS, once it is shown.
window_of() {
  timeout 30 xdotool search --sync --onlyvisible --pid "$1" | head -n 1
}

# window KIND: the window of the zenity showing KIND.
window() {
  shown=$(dialog "$1")
  window_of "$shown"
}

# capture WINDOW NAME: the window as it is drawn, as NAME.png.
capture() {
  sleep 0.5
  xwd -id "$1" -silent | convert xwd:- -strip "png:$out/$2.png"
}

# press WINDOW KEY...: the keys, typed into the window.
press() {
  xdotool windowfocus --sync "$1"
  shift
  for key in "$@"; do
    sleep 0.2
    xdotool key "$key"
  done
}

# let_go: the held setup program runs on for a moment, and is held again.
let_go() {
  kill -CONT "$setup"
  sleep 0.02
  kill -STOP "$setup"
}

# The progress window of the held setup program, let go a moment at a time
# until about a third of the payload is copied. It tells the window the
# share copied five times a second by its clock, which runs on while it is
# held.
capture_halfway() {
  until progress=$(pgrep -P "$setup" -f "^/usr/bin/zenity --progress"); do
    let_go
  done
  progress=$(window_of "$progress")
  staging=$home/.local/share/.org.example.FrobEditor.new
  until [ "$(du -sbx "$staging" 2>/dev/null | awk '{ print $1 }')" \
    -ge $((200 * 1024 * 1024)) ]; do
    let_go
  done
  # A fifth of a second on its clock since it last told the window: the
  # next moment tells it again.
  sleep 0.25
  let_go
  capture "$progress" "$1"
  kill -CONT "$setup"
}

entry=$bundle/.Setup/Ostrel_Quenlow_Setup.desktop
start "$bundle/.Setup/ql_setup" "$entry"
licence=$(window --text-info)
capture "$licence" setup-licence
press "$licence" Tab space Return
question=$(window --question)
capture "$question" setup-question
press "$question" Return
for_whom setup-for-whom
kill -STOP "$setup"
capture_halfway setup-progress
installed=$(window --info)
capture "$installed" setup-installed
press "$installed" Return
finish 0

start "$home/.local/share/org.example.FrobEditor/.ql_setup/ql_setup" --remove
question=$(window --question)
capture "$question" remove-question
press "$question" Return
removed=$(window --info)
capture "$removed" remove-done
press "$removed" Return
finish 0

# For everyone, with the authentication dismissed: the install just for
# the person offered, and declined.
if [ -n "$over_pkexec" ]; then
  start "$bundle/.Setup/ql_setup" "$entry"
  licence=$(window --text-info)
  press "$licence" Tab space Return
  question=$(window --question)
  press "$question" Return
  asked=$(window --question)
  press "$asked" Return
  offered=$(window --question)
  capture "$offered" setup-not-authorised
  press "$offered" Escape
  declined=$(window --info)
  press "$declined" Return
  finish 3
fi

# One byte of the program changed after the list was made, as a scratch
# on the disc would.
printf 'X' | dd of="$bundle/payload/bin/frob" bs=1 seek=12 conv=notrunc \
  status=none
start "$bundle/.Setup/ql_setup" "$entry"
licence=$(window --text-info)
press "$licence" Tab space Return
question=$(window --question)
press "$question" Return
for_whom ""
damaged=$(window --error)
capture "$damaged" setup-damaged
press "$damaged" Return
finish 4
ls -l "$out"/*.png
