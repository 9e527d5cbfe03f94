#!/usr/bin/env bash
# The convert_file driver: its outputs byte for byte, its exit codes and its error lines.
set -u
umask 022
convert_file=$1
make_listing=$(dirname "$convert_file")/make_listing
dir=$(mktemp -d)
big=$dir # where the large listings go: tmpfs when it has room, for speed
mnt=     # a small file system mounted for the disk-full check
running= # a conversion running in the background
cleanup() {
  [ -n "$running" ] && kill "$running" 2>/dev/null && wait "$running"
  [ -n "$mnt" ] && umount "$mnt"
  rm -rf "$dir"
  [ "$big" = "$dir" ] || rm -rf "$big"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
. "$(dirname "$0")/check_helpers.sh"

# check NAME STATUS STDERR-PREFIX GOT: checks the exit status GOT and the first line of the
# standard error the run left in $dir/stderr.
check() {
  local name=$1 status=$2 prefix=$3 got=$4
  [ "$got" -eq "$status" ] || fail "$name: exit status $got, expected $status"
  local first
  first=$(head -n 1 "$dir/stderr")
  case "$first" in
    "$prefix"*) ;;
    *) fail "$name: stderr '$first', expected it to start with '$prefix'" ;;
  esac
}

# expect NAME STATUS STDERR-PREFIX -- ARGS...: runs the driver and checks its status and first
# line of standard error.
expect() {
  local name=$1 status=$2 prefix=$3
  shift 4
  "$convert_file" "$@" 2>"$dir/stderr"
  check "$name" "$status" "$prefix" $?
}

same_bytes() {
  cmp -s "$1" "$2" || fail "$3: output differs: $(od -c "$1" | head -n 3)"
}

# whole_lines_of NAME PART WHOLE: PART, the output of a run that stopped early, ends in CR LF and
# is the beginning of WHOLE, the output of the complete run.
whole_lines_of() {
  tail -c 2 "$2" | cmp -s - <(printf '\r\n') || fail "$1: the output does not end in CR LF"
  cmp -s -n "$(stat -c %s "$2")" "$2" "$3" || fail "$1: the output is not the beginning of the whole run's output"
}

printf '2026-12-01 Rent, flat 3/2        -1250.00\r\n2026-12-02 Salary                +3100.50\r\nshort\r\n' >"$dir/in.txt"
cp "$dir/in.txt" "$dir/in.orig"

expect mask 0 "" -- --mask 'XXXXXXXXXX                       XXXXXXXX' "$dir/in.txt" "$dir/mask.txt"
printf '2026-12-01 -1250.00\r\n2026-12-02 +3100.50\r\nshort \r\n' >"$dir/mask.expected"
same_bytes "$dir/mask.txt" "$dir/mask.expected" mask

expect numbers 0 "" -- --numbers "$dir/in.txt" "$dir/numbers.txt"
printf '2026-12-01            3 2        -1250.00\r\n2026-12-02                       +3100.50\r\n     \r\n' >"$dir/numbers.expected"
same_bytes "$dir/numbers.txt" "$dir/numbers.expected" numbers

expect usage 2 "usage: convert_file --mask MASK INPUT OUTPUT" -- --mask X "$dir/in.txt"
expect missing-input 1 "error 53: file not found" -- --numbers "$dir/missing.txt" "$dir/out.txt"
[ -e "$dir/out.txt" ] && fail "missing-input: the output was created"
expect device-input 1 "error 75: path/file access error" -- --numbers /dev/null "$dir/out.txt"
: >"$dir/empty.txt"
expect empty-input-file 1 "error 62: input past end of file" -- --numbers "$dir/empty.txt" "$dir/out.txt"
expect blank-mask 1 "error 5: invalid procedure call or argument" -- --mask '   ' "$dir/in.txt" "$dir/blank.txt"
[ -e "$dir/blank.txt" ] && fail "blank-mask: the output was created"
expect too-many-columns 1 "error 9: subscript out of range" -- --mask "$(printf 'X %.0s' $(seq 256))" "$dir/in.txt" "$dir/wide.txt"
[ -e "$dir/wide.txt" ] && fail "too-many-columns: the output was created"
expect output-is-input 1 "error 55: file already open" -- --numbers "$dir/in.txt" "$dir/./in.txt"
same_bytes "$dir/in.txt" "$dir/in.orig" output-is-input
expect disk-full 1 "error 61: disk full" -- --numbers "$dir/in.txt" /dev/full

# A path with control bytes in it is reported on one line, each such byte written as \xHH.
expect escaped-name 1 "error 53: file not found: $dir/a\\x0ab\\x1bc.txt: " -- \
  --numbers "$dir/a"$'\n'"b"$'\033'"c.txt" "$dir/out.txt"
[ "$(wc -l <"$dir/stderr")" -eq 1 ] || fail "escaped-name: stderr has $(wc -l <"$dir/stderr") lines"

# An output that is a read-only input, by its name and by a link, is refused before the output is
# opened for writing: an ordinary user would otherwise get error 70.
printf '2026-12-01 a 12\r\nb -3.5\r\n' >"$dir/ro.txt"
cp "$dir/ro.txt" "$dir/ro.orig"
chmod 0444 "$dir/ro.txt"
ln -s ro.txt "$dir/ro-link.txt"
chmod 755 "$dir"
as_nobody=()
if [ "$(id -u)" -eq 0 ]; then
  if command -v setpriv >/dev/null &&
    setpriv --reuid=65534 --regid=65534 --clear-groups test -x "$convert_file" -a -r "$dir/ro.txt"; then
    as_nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  else
    skip "read-only-input: cannot run convert_file as uid 65534; checked as root"
  fi
fi
for out in "$dir/ro.txt" "$dir/ro-link.txt"; do
  "${as_nobody[@]}" "$convert_file" --numbers "$dir/ro.txt" "$out" 2>"$dir/stderr"
  got=$?
  check "read-only-input ${out##*/}" 1 "error 55: file already open" "$got"
done
same_bytes "$dir/ro.txt" "$dir/ro.orig" read-only-input

# A helper thread that cannot start fails the run before the output is touched: with one process
# allowed the reader's thread cannot start, with two the writer's, which starts before the output
# is created or emptied. RLIMIT_NPROC counts every process of the user, so the run goes as uid
# 65534, which has none.
if [ ${#as_nobody[@]} -gt 0 ] && command -v prlimit >/dev/null; then
  printf 'old\n' >"$dir/old.txt"
  cp "$dir/old.txt" "$dir/old.orig"
  chown 65534 "$dir/old.txt"
  mkdir "$dir/nobody"
  chown 65534 "$dir/nobody"
  for nproc in 1 2; do
    for out in "$dir/old.txt" "$dir/nobody/new.txt"; do
      "${as_nobody[@]}" prlimit --nproc=$nproc "$convert_file" --numbers "$dir/ro.txt" "$out" 2>"$dir/stderr"
      check "no-thread $nproc ${out##*/}" 1 "error 7: out of memory" $?
      grep -q thread "$dir/stderr" || fail "no-thread: stderr '$(head -n 1 "$dir/stderr")' does not speak of a thread"
    done
    same_bytes "$dir/old.txt" "$dir/old.orig" "no-thread $nproc"
    [ -e "$dir/nobody/new.txt" ] && fail "no-thread $nproc: the output was created"
  done
else
  skip "no-thread: needs root, setpriv and prlimit"
fi

avail=$(df -Pk /dev/shm 2>/dev/null | awk 'NR == 2 { print $4 }')
if [ "${avail:-0}" -ge 2500000 ]; then big=$(mktemp -d -p /dev/shm); fi

# under_memory_limit NAME KIB STATUS PREFIX INPUT OUTPUT EXPECTED: runs the mask XX over INPUT
# into OUTPUT with ulimit -v KIB, then checks its status, its standard error and that OUTPUT holds
# the bytes EXPECTED (printf's escapes). A sanitizer build cannot start under such a limit.
under_memory_limit() {
  local name=$1 kib=$2 status=$3 prefix=$4 input=$5 output=$6 expected=$7
  # (The outer braces keep the shell's note of a program that aborted off this script's output.)
  { (ulimit -v "$kib" && exec "$convert_file" --mask XX "$input" "$output") 2>"$dir/stderr"; } 2>/dev/null
  local got=$?
  rm -f "$input"
  if grep -q AddressSanitizer "$dir/stderr"; then
    skip "$name: a sanitizer build cannot start under ulimit -v"
    return
  fi
  check "$name" "$status" "$prefix" $got
  printf "$expected" >"$dir/$name.expected"
  same_bytes "$output" "$dir/$name.expected" "$name"
}

# A line too long to hold in the memory the process may use fails the run with error 7, and the
# lines before it stay in the output.
printf '12 ab\r\n%.0s' $(seq 1000) >"$big/long.txt"
head -c 300M /dev/zero | tr '\0' z >>"$big/long.txt"
under_memory_limit out-of-memory 800000 1 "error 7: out of memory" "$big/long.txt" \
  "$dir/long-out.txt" "$(printf '12\\r\\n%.0s' $(seq 1000))"

# Two lines each just within that limit: the first stays in memory while the second is gathered,
# and both fit, each in no more room than it needs.
size=$((65 << 20))
{ head -c $size /dev/zero | tr '\0' 7; printf '\r\n'; head -c $size /dev/zero | tr '\0' 8; printf '\r\n'; } >"$big/two.txt"
under_memory_limit two-long-lines 270336 0 "" "$big/two.txt" "$dir/two-out.txt" '77\r\n88\r\n'

# A 512 MiB listing (eight copies of a 64 MiB one) and its complete conversion, for the runs that
# stop early.
"$make_listing" 64 1 "$big/part.txt" || fail "make_listing failed"
for _ in 1 2 3 4 5 6 7 8; do cat "$big/part.txt"; done >"$big/listing.txt"
expect whole-run 0 "" -- --numbers "$big/listing.txt" "$big/whole.txt"

# Writing into a pipe whose reader has gone is an error, not a death by SIGPIPE.
"$convert_file" --numbers "$big/part.txt" /dev/stdout 2>"$dir/stderr" | head -c 10 >/dev/null
check closed-pipe 1 "error " "${PIPESTATUS[0]}"
grep -q "^error [0-9]*: .*: /dev/stdout: Broken pipe$" "$dir/stderr" ||
  fail "closed-pipe: stderr '$(head -n 1 "$dir/stderr")' does not give a broken pipe as the reason"

# SIGTERM and SIGINT stop the run on a whole line, with 128 + the signal's number.
for signal in TERM:143 INT:130; do
  "$convert_file" --numbers "$big/listing.txt" "$big/stopped.txt" 2>"$dir/stderr" &
  running=$!
  sleep 0.2
  kill -s "${signal%:*}" "$running" 2>/dev/null
  wait "$running"
  got=$?
  running=
  if [ "$got" -eq 0 ]; then
    skip "SIG${signal%:*}: the run finished before the signal"
  else
    check "SIG${signal%:*}" "${signal#*:}" \
      "convert_file: stopped by SIG${signal%:*}; $big/stopped.txt holds the whole lines converted so far" "$got"
    whole_lines_of "SIG${signal%:*}" "$big/stopped.txt" "$big/whole.txt"
  fi
  rm -f "$big/stopped.txt"
done

# A full disk leaves the whole lines that fit. A few MiB of the listing: their conversion is the
# beginning of the whole one.
if [ "$(id -u)" -eq 0 ] && mkdir "$dir/small-disk" &&
  mount -t tmpfs -o size=1m tmpfs "$dir/small-disk" 2>/dev/null; then
  mnt=$dir/small-disk
  head -n 50000 "$big/part.txt" >"$dir/few.txt"
  expect full-disk 1 "error 61: disk full" -- --numbers "$dir/few.txt" "$mnt/out.txt"
  whole_lines_of full-disk "$mnt/out.txt" "$big/whole.txt"
  umount "$mnt" && mnt=
else
  skip "full-disk: cannot mount a small tmpfs"
fi

# An input that shrinks under a run fails it, with the whole lines read before in the output.
"$convert_file" --numbers "$big/listing.txt" "$big/shrunk.txt" 2>"$dir/stderr" &
running=$!
sleep 0.1
kill -0 "$running" 2>/dev/null && truncate -s 100M "$big/listing.txt"
wait "$running"
got=$?
running=
if [ "$got" -eq 0 ]; then
  skip "shrinking-input: the run finished before the input shrank"
else
  check shrinking-input 1 "error 57: device I/O error: $big/listing.txt: the file shrank" "$got"
  whole_lines_of shrinking-input "$big/shrunk.txt" "$big/whole.txt"
fi

if [ "$failures" -eq 0 ]; then echo "convert_file: all checks passed"; fi
exit $((failures > 0))
