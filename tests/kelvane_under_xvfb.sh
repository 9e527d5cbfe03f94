#!/usr/bin/env bash
# Starts the real program in a virtual X display and uses it as a person would: answers the Open
# dialog from the keyboard, types a mask, saves it with Ctrl+S and loads it back with Ctrl+L,
# clicks the buttons at their places, answers the Save dialogs, compares the outputs byte for
# byte, dismisses an error box and closes the window; then stops a second one with SIGTERM and
# starts a third with a file on its command line. Before that, the command line's --help,
# --version and a wrong option. (A drop is tested on the offscreen platform only: xdotool moves
# the pointer but cannot be the program a file is dragged from.)
# Usage: kelvane_under_xvfb.sh KELVANE
set -u
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${KELVANE_IN_XVFB:-}" ]; then
  export KELVANE_IN_XVFB=1
  exec xvfb-run -a -s "-screen 0 1280x400x24" "$0" "$@"
fi
kelvane=$1
dir=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$dir"' EXIT

. "$here/xvfb_helpers.sh"

# holds FILE BYTES: waits up to 10 seconds for FILE to hold exactly BYTES (printf's escapes): what
# the program writes, it writes after its dialog has closed.
holds() {
  for _ in $(seq 100); do
    printf "$2" | cmp -s - "$1" && return 0
    sleep 0.1
  done
  fail "$1 holds $(od -c "$1" 2>&1 | head -n 5)"
}

# clicks_for NAME X Y: clicks the main window at X Y (twips) until the dialog NAME shows, three
# times at most: a click that comes just as a file dialog closes can be lost. A click that comes
# while the dialog is up already goes to a window that the dialog blocks, and does nothing.
clicks_for() {
  for _ in 1 2 3; do
    click "$main" "$2" "$3"
    for _ in $(seq 30); do
      xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 && return 0
      sleep 0.1
    done
  done
  fail "no '$1' dialog"
}

# The program keeps its settings here, not in the user's own.
export XDG_CONFIG_HOME=$dir/config

# --help and --version need no display; a wrong command line is status 2 and shows no window.
env -u DISPLAY "$kelvane" --help >"$dir/stdout" 2>"$dir/stderr" || fail "--help failed"
[ "$(head -n 1 "$dir/stdout")" = "usage: kelvane [FILE]" ] && [ ! -s "$dir/stderr" ] ||
  fail "--help wrote $(head -n 3 "$dir/stdout" "$dir/stderr")"
env -u DISPLAY "$kelvane" --version >"$dir/stdout" 2>"$dir/stderr" || fail "--version failed"
grep -Eqx 'kelvane \(Kelvane\) [0-9]+\.[0-9]+\.[0-9]+' "$dir/stdout" && [ ! -s "$dir/stderr" ] ||
  fail "--version wrote $(cat "$dir/stdout" "$dir/stderr")"
"$kelvane" --colour >"$dir/stdout" 2>"$dir/stderr"
status=$?
[ "$status" -eq 2 ] || fail "an unknown option ended with status $status"
grep -q "^kelvane: unknown option '--colour'\$" "$dir/stderr" || fail "--colour: $(cat "$dir/stderr")"

printf 'AB 12,5\r\nCD -3.7\r\nEF x9\r\n' >"$dir/in.txt"

"$kelvane" >"$dir/log" 2>&1 &
pid=$!
window Open >/dev/null || fail "the program did not show the Open dialog"
xdotool search --onlyvisible --name '^Kelvane$' >/dev/null 2>&1 &&
  fail "the window was shown before the Open dialog was answered"
answer Open "$dir/in.txt"
main=$(window Kelvane) || fail "the main window did not appear"

click "$main" 8000 622  # into Text2, the mask box
xdotool key ctrl+a
xdotool type --delay 2 'XX  XXX'

# Save Mask adds the extension; the mask typed over it comes back with Load Mask.
xdotool key ctrl+s
answer 'Save Mask' "$dir/dates"
holds "$dir/dates.kmask" 'kelvane-mask=1\nmask=XX  XXX\n'
click "$main" 8000 622  # the keyboard's focus back into the mask box
xdotool key ctrl+a
xdotool type --delay 2 'X'
xdotool key ctrl+l
answer 'Load Mask' "$dir/dates.kmask"

clicks_for 'Save As' 2767 1207  # Process-Mask
answer 'Save As' "$dir/mask.txt"
click "$main" 4927 1207  # Process-Numbers: the input is at its end, so one line
answer 'Save As' "$dir/numbers.txt"

holds "$dir/mask.txt" 'AB 2,5\r\nCD 3.7\r\nEF 9\r\n'
holds "$dir/numbers.txt" '    9\r\n'
holds "$dir/in.txt" 'AB 12,5\r\nCD -3.7\r\nEF x9\r\n'  # the input is unchanged

# A mask of 256 columns fails before any dialog, with the error box over the window.
click "$main" 8000 622
xdotool key ctrl+a
xdotool type --delay 1 "$(printf 'X %.0s' $(seq 256))"
click "$main" 2767 1207
windows Kelvane 2 || fail "no error box for a mask of 256 columns"
xdotool search --onlyvisible --name '^Save As$' >/dev/null 2>&1 && fail "a Save dialog was shown"
xdotool key Return  # OK
windows Kelvane 1 || fail "the error box did not close"

/usr/bin/python3 "$here/close_window.py" "$main"
for _ in $(seq 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "the program did not end when its window was closed"
wait "$pid"
status=$?
pid=
[ "$status" -eq 0 ] || fail "the program ended with status $status: $(cat "$dir/log")"
grep -qF 'mask=XX  XXX' "$dir/config/Kelvane/Kelvane.conf" ||
  fail "the mask of the run was not kept in the settings"

# SIGTERM ends the program as a closed window does, with the status that tells of the signal.
"$kelvane" >"$dir/log" 2>&1 &
pid=$!
answer Open "$dir/in.txt"
window Kelvane >/dev/null || fail "the second window did not appear"
kill -TERM "$pid"
wait "$pid"
status=$?
pid=
[ "$status" -eq 143 ] || fail "SIGTERM ended the program with status $status: $(cat "$dir/log")"

# ... also while the first Open dialog is up, before the window is shown.
"$kelvane" >"$dir/log" 2>&1 &
pid=$!
window Open >/dev/null || fail "the program did not show the Open dialog"
kill -TERM "$pid"
for _ in $(seq 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "SIGTERM in the Open dialog did not end the program"
wait "$pid"
status=$?
pid=
[ "$status" -eq 143 ] || fail "SIGTERM in the Open dialog: status $status: $(cat "$dir/log")"

# A file on the command line, with a name that is not UTF-8, opens without the Open dialog: the
# window comes first, and its first line is where a run starts.
odd=$dir/$'\xe9t\xe9.txt'
cp "$dir/in.txt" "$odd"
"$kelvane" "$odd" >"$dir/log" 2>&1 &
pid=$!
main=$(window Kelvane) || fail "the window did not appear for a file on the command line"
xdotool search --onlyvisible --name '^Open$' >/dev/null 2>&1 && fail "an Open dialog was shown"
click "$main" 4927 1207  # Process-Numbers
answer 'Save As' "$dir/from_command_line.txt"
holds "$dir/from_command_line.txt" '   12 5\r\n   -3.7\r\n    9\r\n'
/usr/bin/python3 "$here/close_window.py" "$main"
wait "$pid"
status=$?
pid=
[ "$status" -eq 0 ] || fail "the third program ended with status $status: $(cat "$dir/log")"
echo "kelvane under Xvfb: all checks passed"
