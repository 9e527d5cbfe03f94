#!/usr/bin/env bash
# Starts the real program in a virtual X display and uses it as a person would: answers the Open
# dialog from the keyboard, types a mask at once (the mask box has the focus), finds that Alt and a
# letter types nothing, saves the mask with Ctrl+S and loads it back with Ctrl+L, presses the
# buttons with their Alt letters and with clicks at their places, answers the Save dialogs,
# compares the outputs byte for byte, dismisses the error boxes of a mask of 256 columns and of a
# blank mask (no Save dialog, the file it would have offered intact) and closes the window; then
# stops a second one with SIGTERM and starts a third with a file on its command line. A long run
# is closed by its window, and another stopped with SIGTERM: each keeps whole lines. Before that,
# the command line's --help, --version, a wrong option and a wrong kernel level. The preview,
# reached with Tab and copied with Ctrl+A and Ctrl+C, holds what a run then writes, byte for byte,
# also after a run. (A drop is tested on the offscreen platform only: xdotool moves the pointer
# but cannot be the program a file is dragged from.)
# Usage: kelvane_under_xvfb.sh KELVANE
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xvfb_helpers.sh"
if [ -z "${KELVANE_IN_XVFB:-}" ]; then
  export KELVANE_IN_XVFB=1
  in_xvfb 1280x800x24 "$0" "$@"
  exit
fi
kelvane=$1
dir=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$dir"' EXIT

# holds FILE BYTES: waits up to 30 seconds for FILE to hold exactly BYTES (printf's escapes): what
# the program writes, it writes after its dialog has closed.
holds() {
  for _ in $(seq 300); do
    printf "$2" | cmp -s - "$1" && return 0
    sleep 0.1
  done
  fail "$1 holds $(od -c "$1" 2>&1 | head -n 5)"
}

# until_dialog NAME COMMAND...: runs COMMAND (a click or a key) until the dialog NAME shows,
# five times at most: a click or a key that comes just as a file dialog closes can be lost. One
# that comes while the dialog is up already goes to a window that the dialog blocks, and does
# nothing. The main window is given the keyboard before each try (see click).
until_dialog() {
  local name=$1
  shift
  for _ in 1 2 3 4 5; do
    xdotool windowfocus --sync "$main" 2>/dev/null || true
    "$@"
    for _ in $(seq 50); do
      xdotool search --onlyvisible --name "^$name\$" >/dev/null 2>&1 && return 0
      sleep 0.1
    done
  done
  fail "no '$name' dialog after $*"
}

# ends: waits up to 20 seconds for the program $pid to end, and sets `status` to its exit status.
ends() {
  for _ in $(seq 200); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && return 1
  wait "$pid"
  status=$?
  pid=
}

# whole_lines FILE LINE COUNT: FILE holds the first lines, but not all COUNT, of lines that are
# LINE and an LF, and none of them in part.
whole_lines() {
  local size length=$((${#2} + 1))
  size=$(stat -c %s "$1")
  [ "$size" -gt 0 ] && [ "$size" -lt $((length * $3)) ] && [ $((size % length)) -eq 0 ] ||
    fail "$1 holds $size bytes, not some of $3 whole lines"
  yes "$2" | head -c "$size" | cmp -s - "$1" || fail "$1 holds other lines than '$2'"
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
# A kernel level that names none is refused before a window shows, as a wrong option is.
KELVANE_KERNEL=avx9 "$kelvane" "$dir/in.txt" >"$dir/stdout" 2>"$dir/stderr"
status=$?
[ "$status" -eq 2 ] || fail "KELVANE_KERNEL=avx9 ended with status $status"
grep -q "^kelvane: KELVANE_KERNEL=avx9 names no kernel level; this processor has plain" \
  "$dir/stderr" || fail "KELVANE_KERNEL=avx9: $(cat "$dir/stderr")"

printf 'AB 12,5\r\nCD -3.7\r\nEF x9\r\n' >"$dir/in.txt"

"$kelvane" >"$dir/log" 2>&1 &
pid=$!
window Open >/dev/null || fail "the program did not show the Open dialog"
xdotool search --onlyvisible --name 'Kelvane$' >/dev/null 2>&1 &&
  fail "the window was shown before the Open dialog was answered"
answer Open "$dir/in.txt"
# The caption names the file; the error boxes are "Kelvane" alone.
main=$(window 'in\.txt — Kelvane') || fail "the main window did not appear"

# Typed at once, the mask replaces the placeholder; Alt and a letter that no button has types
# nothing.
sleep 0.3
xdotool type --delay 2 'XX  XXX'
xdotool key alt+q

# Save Mask adds the extension; the mask typed over it comes back with Load Mask.
xdotool key ctrl+s
answer 'Save Mask' "$dir/dates"
holds "$dir/dates.kmask" 'kelvane-mask=1\nmask=XX  XXX\n'
click "$main" 8000 622  # the keyboard's focus back into the mask box
xdotool key ctrl+a
xdotool type --delay 2 'X'
xdotool key ctrl+l
answer 'Load Mask' "$dir/dates.kmask"

# Without a window manager the keyboard's focus stays where the dialog was: a click brings it back.
click "$main" 8000 622
until_dialog 'Save As' xdotool key alt+m  # Process-Mask
answer 'Save As' "$dir/mask.txt"
# Process-Numbers, once the mask's run is over (during a run the window takes no input): the input
# is at its end, so one line.
until_dialog 'Save As' click "$main" 4927 1207
answer 'Save As' "$dir/numbers.txt"

holds "$dir/mask.txt" 'AB 2,5\r\nCD 3.7\r\nEF 9\r\n'
holds "$dir/numbers.txt" '    9\r\n'
holds "$dir/in.txt" 'AB 12,5\r\nCD -3.7\r\nEF x9\r\n'  # the input is unchanged
sleep 0.5  # the run closes its output after the last line; then the window takes clicks again

# A mask of 256 columns fails before any dialog, with the error box over the window; so does a
# blank mask, and the file that the Save dialog would offer keeps what it holds.
click "$main" 8000 622
xdotool key ctrl+a
xdotool type --delay 1 "$(printf 'X %.0s' $(seq 256))"
click "$main" 2767 1207
windows Kelvane 1 || fail "no error box for a mask of 256 columns"
xdotool search --onlyvisible --name '^Save As$' >/dev/null 2>&1 && fail "a Save dialog was shown"
xdotool key Return  # OK
windows Kelvane 0 || fail "the error box did not close"
click "$main" 8000 622
xdotool key ctrl+a
xdotool type --delay 2 '   '
xdotool key alt+m
windows Kelvane 1 || fail "no error box for a blank mask"
xdotool search --onlyvisible --name '^Save As$' >/dev/null 2>&1 && fail "a Save dialog was shown"
xdotool key Return
windows Kelvane 0 || fail "the error box did not close"
holds "$dir/numbers.txt" '    9\r\n'

/usr/bin/python3 "$here/close_window.py" "$main"
ends || fail "the program did not end when its window was closed"
[ "$status" -eq 0 ] || fail "the program ended with status $status: $(cat "$dir/log")"
grep -qF 'mask=XX  XXX' "$dir/config/Kelvane/Kelvane.conf" ||
  fail "the mask of the run was not kept in the settings"

# The preview is what the next run writes: Tab from the mask box to it, Ctrl+A and Ctrl+C, and
# the clipboard holds the run's bytes; after the run, the preview shows the input's last line,
# which the next run writes alone. The keep pattern leaves the header line out.
printf 'Date       Amount\r\n2026-11-02   -850.00\r\n\f2026-11-05    -63.45\r\n2026-11-09 3100.50\r\n' \
  >"$dir/statement.txt"
# copy_preview FILE: copies the preview into FILE, from the mask box, and goes back there.
copy_preview() {
  click "$main" 8000 622
  xdotool key End
  for _ in $(seq 15); do xdotool key Tab; done
  xdotool key ctrl+a ctrl+c
  sleep 0.3
  /usr/bin/python3 "$here/read_clipboard.py" >"$1" || fail "the clipboard could not be read"
  click "$main" 8000 622
}
# Settings of its own: the window keeps its keep pattern for the next start.
XDG_CONFIG_HOME=$dir/statement_config "$kelvane" "$dir/statement.txt" >"$dir/log" 2>&1 &
pid=$!
main=$(window 'statement\.txt — Kelvane') || fail "no window for the statement"
sleep 0.3
xdotool type --delay 2 'XXXXXXXXXX  XXXXXXXX'
# To the keep pattern: Process-Mask, New File, Process-Numbers, the carry row's mask, patterns
# and choice, the settings' toggle and their pages' tabs, Keep; then on over Skip to "Ignore
# form feeds", so that the line after the form feed is kept too.
for _ in $(seq 10); do xdotool key Tab; done
xdotool type --delay 5 '^\d'
xdotool key Tab Tab space
sleep 0.3
copy_preview "$dir/preview.txt"
until_dialog 'Save As' xdotool key alt+m
answer 'Save As' "$dir/statement_out.txt"
holds "$dir/statement_out.txt" '2026-11-02  -850.00\r\n2026-11-05   -63.45\r\n2026-11-09 100.50\r\n'
cmp -s "$dir/preview.txt" "$dir/statement_out.txt" ||
  fail "the preview held $(od -c "$dir/preview.txt" | head -n 5)"
sleep 0.5
copy_preview "$dir/preview_at_end.txt"
until_dialog 'Save As' xdotool key alt+m
answer 'Save As' "$dir/statement_end.txt"
holds "$dir/statement_end.txt" '2026-11-09 100.50\r\n'
cmp -s "$dir/preview_at_end.txt" "$dir/statement_end.txt" ||
  fail "the preview at the end held $(od -c "$dir/preview_at_end.txt" | head -n 5)"
/usr/bin/python3 "$here/close_window.py" "$main"
ends || fail "the statement's window did not close"
[ "$status" -eq 0 ] || fail "the statement's window ended with status $status: $(cat "$dir/log")"

# SIGTERM ends the program as a closed window does, with the status that tells of the signal.
"$kelvane" >"$dir/log" 2>&1 &
pid=$!
answer Open "$dir/in.txt"
window 'in\.txt — Kelvane' >/dev/null || fail "the second window did not appear"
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
# The caption shows the name's bytes that are not UTF-8 escaped.
main=$(window '\\xe9t\\xe9\.txt — Kelvane') || fail "no window for a file on the command line"
xdotool search --onlyvisible --name '^Open$' >/dev/null 2>&1 && fail "an Open dialog was shown"
until_dialog 'Save As' click "$main" 4927 1207  # Process-Numbers
answer 'Save As' "$dir/from_command_line.txt"
holds "$dir/from_command_line.txt" '   12 5\r\n   -3.7\r\n    9\r\n'
/usr/bin/python3 "$here/close_window.py" "$main"
wait "$pid"
status=$?
pid=
[ "$status" -eq 0 ] || fail "the third program ended with status $status: $(cat "$dir/log")"

# At 125 % the design's width is 1433 pixels, more than the display's 1280: the window opens
# narrower, within the screen.
QT_SCALE_FACTOR=1.25 "$kelvane" "$dir/in.txt" >"$dir/log" 2>&1 &
pid=$!
main=$(window 'in\.txt — Kelvane') || fail "no window at 125 %"
eval "$(xdotool getwindowgeometry --shell "$main")"
[ "$X" -ge 0 ] && [ $((X + WIDTH)) -le 1280 ] && [ "$WIDTH" -ge 1152 ] ||
  fail "at 125 % the window is $WIDTH pixels wide at $X on a display 1280 wide"
/usr/bin/python3 "$here/close_window.py" "$main"
ends || fail "the window at 125 % did not close"
[ "$status" -eq 0 ] || fail "the window at 125 % ended with status $status: $(cat "$dir/log")"

# A run long enough to be stopped on its way: closing the window cancels it and then ends the
# program; SIGTERM does the same with the status that tells of the signal. Each output keeps the
# whole lines written before the stop, its last one among them.
lines=90000000  # about two seconds of converting
yes $'12345 line\r' | head -n "$lines" >"$dir/long.txt"
for stop in close TERM; do
  rm -f "$dir/long_out.txt"
  "$kelvane" "$dir/long.txt" >"$dir/log" 2>&1 &
  pid=$!
  main=$(window 'long\.txt — Kelvane') || fail "no window for the long input"
  until_dialog 'Save As' click "$main" 4927 1207  # Process-Numbers
  answer 'Save As' "$dir/long_out.txt"
  if [ "$stop" = close ]; then
    /usr/bin/python3 "$here/close_window.py" "$main"
    expected=0
  else
    kill -TERM "$pid"
    expected=143
  fi
  ends || fail "the program went on after a $stop during a run"
  [ "$status" -eq "$expected" ] || fail "a $stop during a run: status $status: $(cat "$dir/log")"
  whole_lines "$dir/long_out.txt" $'12345     \r' "$lines"
done
rm -f "$dir/long.txt" "$dir/long_out.txt"

# A keep pattern kept in the settings that backtracks for most of a second on every line: the
# window shows all the same, says it is trying the patterns, and closes at once when told to.
mkdir -p "$dir/slow_config/Kelvane"
printf '[run]\nsettings="kelvane-mask=1\\nmask=X\\nkeep=^AB|(1+1+)+[^1]\\n"\n' \
  >"$dir/slow_config/Kelvane/Kelvane.conf"
{
  printf 'AB 12\r\n'
  for _ in $(seq 50); do printf '%s\r\n' 1111111111111111111111111111111111111111; done
} >"$dir/slow.txt"
XDG_CONFIG_HOME=$dir/slow_config "$kelvane" "$dir/slow.txt" >"$dir/log" 2>&1 &
pid=$!
main=$(window 'slow\.txt — Kelvane') || fail "no window with a slow pattern kept: $(cat "$dir/log")"
/usr/bin/python3 "$here/close_window.py" "$main"
ends || fail "the window with a slow pattern did not close"
[ "$status" -eq 0 ] || fail "the window with a slow pattern ended with status $status"
echo "kelvane under Xvfb: all checks passed"
