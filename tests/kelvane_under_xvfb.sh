#!/usr/bin/env bash
# Starts the real program in a virtual X display and uses it as a person would: answers the Open
# dialog from the keyboard, types a mask, clicks the buttons at their places, answers the Save
# dialogs, compares the outputs byte for byte, dismisses an error box and closes the window; then
# stops a second one with SIGTERM.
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

click "$main" 2767 1207  # Process-Mask
answer 'Save As' "$dir/mask.txt"
click "$main" 4927 1207  # Process-Numbers: the input is at its end, so one line
answer 'Save As' "$dir/numbers.txt"

# holds FILE BYTES: waits up to 10 seconds for FILE to hold exactly BYTES (printf's escapes): the
# run goes on in the program after its Save dialog has closed.
holds() {
  for _ in $(seq 100); do
    printf "$2" | cmp -s - "$1" && return 0
    sleep 0.1
  done
  fail "$1 holds $(od -c "$1" 2>&1 | head -n 5)"
}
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
echo "kelvane under Xvfb: all checks passed"
