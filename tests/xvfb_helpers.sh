# Helpers for driving Kelvane's window in a virtual X display with xdotool; sourced by scripts.

# in_xvfb SCREEN COMMAND...: runs COMMAND in a virtual X display of its own, with one screen of
# SCREEN (WIDTHxHEIGHTxDEPTH), and returns its status. The server picks the display number itself
# (-displayfd), taking the first one whose sockets it can all open, rather than one guessed from
# the lock files in /tmp, which do not show every server a client could reach. A cookie of its own
# keeps every other client out. The server does not reset when its last client
# leaves, so that a program started just as another one ends never meets a server that is busy
# starting over.
in_xvfb() {
  local screen=$1 xdir number status xvfb
  shift
  xdir=$(mktemp -d)
  mkfifo "$xdir/display"
  export XAUTHORITY=$xdir/Xauthority
  : >"$XAUTHORITY"
  # The server takes every cookie in the file, whatever display it names; the clients need it
  # under the display's own number, added once that is known.
  local cookie
  cookie=$(mcookie)
  xauth -q -f "$XAUTHORITY" add :0 . "$cookie"
  export KELVANE_XVFB_LOG=$xdir/log
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset -auth "$XAUTHORITY" \
    3>"$xdir/display" 2>"$KELVANE_XVFB_LOG" &
  xvfb=$!
  read -r -t 30 number <"$xdir/display" || true
  if ! [[ "$number" =~ ^[0-9]+$ ]]; then
    echo "FAIL: Xvfb did not start" >&2
    sed 's/^/  Xvfb: /' "$KELVANE_XVFB_LOG" | tail -n 20 >&2
    kill "$xvfb" 2>/dev/null || true
    rm -rf "$xdir"
    return 1
  fi
  xauth -q -f "$XAUTHORITY" add ":$number" . "$cookie"
  # Written so that a caller's `set -e` still stops the server when COMMAND fails.
  DISPLAY=:$number "$@" && status=0 || status=$?
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  rm -rf "$xdir"
  return "$status"
}

fail() {
  echo "FAIL: $*" >&2
  # What the program under test said, when it writes to a log, and what the X server said.
  [ -n "${dir:-}" ] && [ -s "$dir/log" ] && sed 's/^/  program: /' "$dir/log" | tail -n 20 >&2
  [ -s "${KELVANE_XVFB_LOG:-}" ] &&
    grep -v '^_XSERVTrans' "$KELVANE_XVFB_LOG" | sed 's/^/  Xvfb: /' | tail -n 20 >&2
  # The windows showing then: a dialog left open explains much.
  local id
  for id in $(xdotool search --onlyvisible --name . 2>/dev/null); do
    echo "  window: $(xdotool getwindowname "$id" 2>/dev/null)" >&2
  done
  exit 1
}

# window NAME: waits up to 20 seconds for a visible window of that exact name; prints its id.
window() {
  local id
  for _ in $(seq 200); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

# gone NAME [TENTHS]: waits up to TENTHS tenths of a second (default 200) until no visible window
# has that name.
gone() {
  for _ in $(seq "${2:-200}"); do
    xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  return 1
}

# windows NAME COUNT: waits up to 10 seconds until exactly COUNT visible windows have that name
# (an error box has the main window's caption).
windows() {
  for _ in $(seq 100); do
    [ "$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | wc -l)" -eq "$2" ] && return 0
    sleep 0.1
  done
  return 1
}

# answer TITLE PATH: types PATH into the file dialog TITLE and presses Enter, and tries again
# while the dialog stays open (the first Enter may only take the completer's suggestion, and a
# busy machine may lose a keystroke). Without a window manager the keyboard goes where the X
# server's focus is, which a new dialog does not always get: the dialog is given it first.
answer() {
  local id
  id=$(window "$1") || fail "no '$1' dialog"
  for _ in 1 2 3; do
    xdotool windowfocus --sync "$id" 2>/dev/null || true
    xdotool key ctrl+a
    xdotool type --delay 10 "$2"
    for _ in 1 2; do
      xdotool key Return
      gone "$1" 50 && return 0
    done
  done
  fail "the '$1' dialog did not take $2"
}

# click WINDOW X Y: clicks the window at a position given in twips (15 twips to the pixel at 96
# dots per inch).
# The window is given the keyboard first: without a window manager, a dialog that closes can
# leave the X server's focus on no window at all, and a click that comes while the window is
# still blocked by that dialog does not take it back.
click() {
  xdotool windowfocus --sync "$1" 2>/dev/null || true
  xdotool mousemove --window "$1" $(($2 / 15)) $(($3 / 15)) click 1
}

