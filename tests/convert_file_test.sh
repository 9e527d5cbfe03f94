#!/usr/bin/env bash
# The convert_file driver: its outputs byte for byte, its exit codes and its error lines.
set -u
convert_file=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# expect NAME STATUS STDERR-PREFIX -- ARGS...: runs the driver and checks its status and first
# line of standard error.
expect() {
  local name=$1 status=$2 prefix=$3
  shift 4
  "$convert_file" "$@" 2>"$dir/stderr"
  local got=$?
  [ "$got" -eq "$status" ] || fail "$name: exit status $got, expected $status"
  local first
  first=$(head -n 1 "$dir/stderr")
  case "$first" in
    "$prefix"*) ;;
    *) fail "$name: stderr '$first', expected it to start with '$prefix'" ;;
  esac
}

same_bytes() {
  cmp -s "$1" "$2" || fail "$3: output differs: $(od -c "$1" | head -n 3)"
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
same_bytes "$dir/blank.txt" /dev/null blank-mask
expect too-many-columns 1 "error 9: subscript out of range" -- --mask "$(printf 'X %.0s' $(seq 256))" "$dir/in.txt" "$dir/wide.txt"
[ -e "$dir/wide.txt" ] && fail "too-many-columns: the output was created"
expect output-is-input 1 "error 55: file already open" -- --numbers "$dir/in.txt" "$dir/./in.txt"
same_bytes "$dir/in.txt" "$dir/in.orig" output-is-input
expect disk-full 1 "error 61: disk full" -- --numbers "$dir/in.txt" /dev/full

if [ "$failures" -eq 0 ]; then echo "convert_file: all checks passed"; fi
exit $((failures > 0))
