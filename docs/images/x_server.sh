# shellcheck shell=sh
# Sourced by the screenshot scripts. start_x_server WORK NAME starts Xvfb,
# 1024x768, on a display number no server holds, its log in WORK/xvfb.log,
# and waits until it answers; it sets number (the display's) and server
# (Xvfb's process id). NAME, the script's, heads its message when Xvfb
# does not start.
# shellcheck disable=SC2034 # number and server are the caller's
start_x_server() {
  number=90
  while [ -e "/tmp/.X$number-lock" ] || [ -e "/tmp/.X11-unix/X$number" ]; do
    number=$((number + 1))
  done
  Xvfb ":$number" -screen 0 1024x768x24 -nolisten tcp >"$1/xvfb.log" 2>&1 &
  server=$!
  tries=0
  until DISPLAY=":$number" xdotool getdisplaygeometry >/dev/null 2>&1; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ]; then
      echo "$2: Xvfb did not start:" >&2
      cat "$1/xvfb.log" >&2
      exit 1
    fi
    sleep 0.1
  done
}
