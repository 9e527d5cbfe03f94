#!/usr/bin/env bash
# kelvane-convert: its outputs byte for byte, its exit statuses and its messages.
#
#   kelvane_convert_test.sh KELVANE_CONVERT VERSION [CONVERT_FILE MAKE_LISTING]
#
# With CONVERT_FILE and MAKE_LISTING, a generated listing is also checked against convert_file.
set -u
umask 022
kc=$1
version=$2
convert_file=${3:-}
make_listing=${4:-}
dir=$(mktemp -d)
running= # a conversion running in the background
cleanup() {
  [ -n "$running" ] && kill -KILL "$running" 2>/dev/null && wait "$running"
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
. "$(dirname "$0")/check_helpers.sh"

# check NAME STATUS FIRST-LINE GOT: checks the exit status GOT and the first line of the standard
# error the run left in $dir/stderr; an empty FIRST-LINE means no standard error but the count of
# kept lines with characters outside the mask, which the checks named outside-* look at.
check() {
  local name=$1 status=$2 first=$3 got=$4
  [ "$got" -eq "$status" ] || fail "$name: exit status $got, expected $status"
  if [ -z "$first" ]; then
    grep -qv ' characters outside the mask (line' "$dir/stderr" &&
      fail "$name: stderr '$(grep -v ' characters outside the mask (line' "$dir/stderr" | head -n 1)', expected none"
  else
    [ "$(head -n 1 "$dir/stderr")" = "$first" ] ||
      fail "$name: stderr '$(head -n 1 "$dir/stderr")', expected '$first'"
  fi
}

# expect NAME STATUS FIRST-LINE -- ARGS...: runs kelvane-convert with ARGS, standard input from
# /dev/null and standard output into $dir/stdout, and checks its status and standard error.
expect() {
  local name=$1 status=$2 first=$3
  shift 4
  "$kc" "$@" </dev/null >"$dir/stdout" 2>"$dir/stderr"
  check "$name" "$status" "$first" $?
}

# usage_error NAME MESSAGE -- ARGS...: a wrong command line, refused with 2, the message and a
# hint, before anything is read or written.
usage_error() {
  local name=$1 message=$2
  shift 3
  expect "$name" 2 "kelvane-convert: $message" -- "$@"
  [ "$(tail -n 1 "$dir/stderr")" = "Try 'kelvane-convert --help' for more." ] ||
    fail "$name: no usage hint at the end of stderr"
  [ -s "$dir/stdout" ] && fail "$name: wrote to standard output"
}

same_bytes() {
  cmp -s "$1" "$2" || fail "$3: output differs: $(od -c "$1" | head -n 3)"
}

# whole_lines_of NAME PART WHOLE: PART, the output of a run that stopped early, ends in CR LF and
# is the beginning of WHOLE, the output of the complete run, and shorter.
whole_lines_of() {
  tail -c 2 "$2" | cmp -s - <(printf '\r\n') || fail "$1: the output does not end in CR LF"
  cmp -s -n "$(stat -c %s "$2")" "$2" "$3" || fail "$1: the output is not the beginning of the whole run's output"
  [ "$(stat -c %s "$2")" -lt "$(stat -c %s "$3")" ] || fail "$1: the run did not stop early"
}

mask='XXXXXXXXXX                       XXXXXXXX'
printf '2026-12-01 Rent, flat 3/2        -1250.00\r\n2026-12-02 Salary                +3100.50\r\nshort\r\n' >"$dir/in.txt"
cp "$dir/in.txt" "$dir/in.orig"
printf '2026-12-01 -1250.00\r\n2026-12-02 +3100.50\r\nshort \r\n' >"$dir/mask.expected"
printf '2026-12-01            3 2        -1250.00\r\n2026-12-02                       +3100.50\r\n     \r\n' >"$dir/numbers.expected"
printf '12-01\r\n12-02\r\n\r\n' >"$dir/shifted.expected"

# --- Conversions that succeed: standard streams, files, masks as text and in files.
printf '\xef\xbb\xbfkelvane-mask=1\r\n# dates and amounts\r\n\r\nmask=%s  \r\n' "$mask" >"$dir/bom-crlf.kmask"
printf 'kelvane-mask=1\nmask=     XXXXX\n' >"$dir/leading-blanks.kmask"
expect mask-to-stdout 0 "" -- --mask "$mask" "$dir/in.txt"
same_bytes "$dir/stdout" "$dir/mask.expected" mask-to-stdout
expect numbers-to-file 0 "" -- --numbers -o "$dir/out.txt" "$dir/in.txt"
same_bytes "$dir/out.txt" "$dir/numbers.expected" numbers-to-file
[ -s "$dir/stdout" ] && fail "numbers-to-file: wrote to standard output"
expect dash-o-is-stdout 0 "" -- --numbers -o - -- "$dir/in.txt"
same_bytes "$dir/stdout" "$dir/numbers.expected" dash-o-is-stdout
# A file on standard input is read from where the command before left it, its first line read.
{ head -c 43 >/dev/null && "$kc" --numbers; } <"$dir/in.txt" >"$dir/stdout" 2>"$dir/stderr"
check stdin-after-its-first-line 0 "" $?
same_bytes "$dir/stdout" <(tail -n +2 "$dir/numbers.expected") stdin-after-its-first-line
# And it is left after the lines converted, for what reads it next: a file larger than the
# blocks it is read in and than the 1 MiB looked at first for a header line, with and without one.
awk 'BEGIN { for (i = 0; i < 60000; i++) printf "2026-12-01 Rent, flat 3/2        -1250.00\r\n" }' \
  >"$dir/long-in.txt"
for args in "--numbers" "--mask XXXX --format csv --header-line 1"; do
  # shellcheck disable=SC2086
  { "$kc" $args >"$dir/stdout" && cat >"$dir/after.txt"; } <"$dir/long-in.txt" 2>"$dir/stderr"
  check "stdin-left-at-its-end $args" 0 "" $?
  [ -s "$dir/after.txt" ] && fail "stdin-left-at-its-end $args: what came next read the input again"
done
# Such a file, read ahead, is read from where the command before left it too.
"$kc" --numbers "$dir/long-in.txt" | tail -n +2 >"$dir/long-rest.expected"
{ head -c 43 >/dev/null && "$kc" --numbers; } <"$dir/long-in.txt" >"$dir/stdout" 2>"$dir/stderr"
check long-stdin-after-its-first-line 0 "" $?
same_bytes "$dir/stdout" "$dir/long-rest.expected" long-stdin-after-its-first-line
# One position per code point, and one per byte that is not UTF-8, whatever the listing's bytes.
expect utf8-mask 0 "" -- --mask="éééééééééé                       €€€€€€€€" "$dir/in.txt"
same_bytes "$dir/stdout" "$dir/mask.expected" utf8-mask
expect invalid-utf8-mask 0 "" -- --mask $'\xffXXXXXXX\xe2\x82                       XXXXXXXX' "$dir/in.txt"
same_bytes "$dir/stdout" "$dir/mask.expected" invalid-utf8-mask
expect mask-file-bom-crlf 0 "" -- --mask-file "$dir/bom-crlf.kmask" "$dir/in.txt"
same_bytes "$dir/stdout" "$dir/mask.expected" mask-file-bom-crlf
expect mask-file-leading-blanks 0 "" -- --mask-file "$dir/leading-blanks.kmask" "$dir/in.txt"
same_bytes "$dir/stdout" "$dir/shifted.expected" mask-file-leading-blanks

# Output formats and trim, from the command line and from a mask file, the command line winning.
printf 'a, b  "c"\t\r  x   y\r' >"$dir/fields.txt"
printf 'kelvane-mask=1\nmask=XXXX XXXXX\nformat=csv\ntrim=true\n' >"$dir/csv-trim.kmask"
printf 'kelvane-mask=1\nmask=X\nformat=json\n' >"$dir/bad-format.kmask"
# converts FILE NAME WANT -- ARGS...: converts FILE, in $dir, with ARGS into WANT.
converts() {
  local file=$1 name=$2 want=$3
  shift 4
  expect "$name" 0 "" -- "$@" "$dir/$file"
  same_bytes "$dir/stdout" <(printf '%s' "$want") "$name"
}
# fields NAME WANT -- ARGS...: converts fields.txt with ARGS into WANT.
fields() { converts fields.txt "$@"; }
fmask='XXXX XXXXX'
fields format-blank $'a, b  "c"\t\r\n  x   y\r\n' -- --mask "$fmask" --format=blank
fields format-tsv $'a, b\t "c" \r\n  x \t y\r\n' -- --mask "$fmask" --format tsv
fields format-csv $'"a, b"," ""c""\t"\r\n  x , y\r\n' -- --mask "$fmask" --format csv
fields format-csv-trim $'"a, b","""c""\t"\r\nx,y\r\n' -- --mask "$fmask" --format=csv --trim
fields trim-blank $'a, b "c"\t\r\nx y\r\n' -- --trim --mask "$fmask"
fields mask-file-csv-trim $'"a, b","""c""\t"\r\nx,y\r\n' -- --mask-file "$dir/csv-trim.kmask"
fields mask-file-format-overridden $'a, b\t"c" \r\nx\ty\r\n' -- \
  --mask-file "$dir/csv-trim.kmask" --format=tsv
expect mask-file-bad-format 1 "kelvane-convert: error 80: bad mask file: $dir/bad-format.kmask: line 3: format \"json\" is not blank, tsv or csv" -- \
  --mask-file "$dir/bad-format.kmask" "$dir/in.txt"

# Columns by letter, and a header row from a header line or from names.
printf 'Team      ConfRating\r\nAlabama   SEC 9.5\r\n\r\nAuburn,AL SEC 7.25\r\n' >"$dir/teams.txt"
printf 'A  A      \r\n1  2  3\r\n' >"$dir/repeated.txt"
tmask='AAAAAAAAAABBBBCCCCCC'
printf 'kelvane-mask=1\nmask=%s\ncolumns=by-letter\nformat=csv\ntrim=true\nheader-line=1\n' "$tmask" >"$dir/teams.kmask"
# teams NAME WANT -- ARGS...: converts teams.txt with ARGS into WANT.
teams() { converts teams.txt "$@"; }
teams by-letter-splits-touching-columns $'Team,Conf,Rating\r\nAlabama,SEC,9.5\r\n,,\r\n"Auburn,AL",SEC,7.25\r\n' -- \
  --mask "$tmask" --columns by-letter --format csv --trim
teams by-blank-keeps-them-one $'Team      ConfRating\r\nAlabama   SEC 9.5\r\n\r\n"Auburn,AL SEC 7.25"\r\n' -- \
  --mask "$tmask" --format csv --trim
teams header-line-not-written-as-data $'Team\tConf\tRating\r\nAlabama\tSEC\t9.5\r\n\t\t\r\nAuburn,AL\tSEC\t7.25\r\n' -- \
  --mask "$tmask" --columns by-letter --format tsv --trim --header-line 1
teams empty-names-are-numbered $'column_1,column_2,column_3\r\nTeam,Conf,Rating\r\nAlabama,SEC,9.5\r\n"Auburn,AL",SEC,7.25\r\n' -- \
  --mask "$tmask" --columns by-letter --format csv --trim --header-line 3
converts repeated.txt repeated-names-get-a-number $'A,A_2,column_3\r\n1,2,3\r\n' -- \
  --mask 'XX XX XX' --format csv --trim --header-line 1
teams names-as-a-record $'Name,"Conf, short",Rating\r\nTeam,Conf,Rating\r\n' -- \
  --mask "$tmask" --columns by-letter --format csv --trim --names 'Name, "Conf, short",Rating' --keep '^T'
teams mask-file-header-line $'Team,Conf,Rating\r\nAlabama,SEC,9.5\r\n,,\r\n"Auburn,AL",SEC,7.25\r\n' -- \
  --mask-file "$dir/teams.kmask"
teams names-given-over-the-files-header-line $'a,b,c\r\nTeam,Conf,Rating\r\n' -- \
  --mask-file "$dir/teams.kmask" --names a,b,c --keep '^T'
# Standard input is read once: its first lines are looked at and still converted.
"$kc" --mask "$tmask" --columns by-letter --format csv --trim --header-line 2 <"$dir/teams.txt" \
  >"$dir/stdout" 2>"$dir/stderr"
check header-line-from-stdin 0 "" $?
same_bytes "$dir/stdout" <(printf 'Alabama,SEC,9.5\r\nTeam,Conf,Rating\r\n,,\r\n"Auburn,AL",SEC,7.25\r\n') header-line-from-stdin
cat "$dir/teams.txt" | "$kc" --mask "$tmask" --format tsv --names x --skip . >"$dir/stdout" 2>"$dir/stderr"
check names-from-a-pipe 0 "" $?
same_bytes "$dir/stdout" <(printf 'x\r\n\r\n') names-from-a-pipe
usage_error header-line-and-names "give the column names by a header line or as names, not both" -- \
  --mask X --format csv --header-line 1 --names a "$dir/teams.txt"
usage_error header-line-blank-format "a header line needs the csv or tsv format: the blank format writes no header row" -- \
  --mask X --header-line 1 "$dir/teams.txt"
usage_error names-blank-format "names need the csv or tsv format: the blank format writes no header row" -- \
  --mask-file "$dir/teams.kmask" --format blank --names a,b,c "$dir/teams.txt"
usage_error names-count "2 names for a mask of 3 columns" -- \
  --mask-file "$dir/teams.kmask" --names a,b "$dir/teams.txt"

# Amounts and dates in their one form, and the page header's account on every line after it.
printf '\fPAGE 1  ACCT 1234\r\n05.01.26   1.234,56-\r\n31.02.26 1,2,3\r\n\fPAGE 2  ACCT 9876\r\n29.02.24     (12,00)\r\n' >"$dir/statement.txt"
styles=(--mask 'DDDDDDDD NNNNNNNNNNNN' --format csv --trim --ignore-form-feed --decimal-mark ,
  --date-style DD.MM.YY --carry-mask '             XXXX' --carry-when '^PAGE')
"$kc" "${styles[@]}" -o "$dir/statement.csv" "$dir/statement.txt" </dev/null >"$dir/stdout" 2>"$dir/stderr"
status=$?
[ "$status" -eq 0 ] || fail "statement-typed-and-carried: exit status $status, expected 0"
same_bytes "$dir/statement.csv" <(printf '1234,2026-01-05,-1234.56\r\n1234,31.02.26,"1,2,3"\r\n9876,2024-02-29,-12.00\r\n') statement-typed-and-carried
[ "$(cat "$dir/stderr")" = "kelvane-convert: $dir/statement.txt: 1 amount and 1 date do not read, written as they stand (line 3)" ] ||
  fail "statement-typed-and-carried: stderr '$(cat "$dir/stderr")'"
# The same settings from a saved mask; the lines before the first carry line are counted.
printf 'kelvane-mask=1\nmask=DDDDDDDD NNNNNNNNNNNN\nformat=csv\ntrim=true\nignore-form-feed=true\ndecimal-mark=,\ndate-style=DD.MM.YY\ncarry-mask=             XXXX\ncarry-when=^PAGE 2\ncarry-last=true\n' >"$dir/statement.kmask"
"$kc" --mask-file "$dir/statement.kmask" "$dir/statement.txt" </dev/null >"$dir/stdout" 2>"$dir/stderr"
same_bytes "$dir/stdout" <(printf 'PAGE 1,CCT 1234,\r\n2026-01-05,-1234.56,\r\n31.02.26,"1,2,3",\r\n2024-02-29,-12.00,9876\r\n') statement-from-a-saved-mask
grep -qx "kelvane-convert: $dir/statement.txt: 3 lines written before the first carry line have empty carried fields" "$dir/stderr" ||
  fail "statement-from-a-saved-mask: stderr '$(cat "$dir/stderr")'"
"$kc" --quiet "${styles[@]}" "$dir/statement.txt" </dev/null >"$dir/stdout" 2>"$dir/stderr"
[ -s "$dir/stderr" ] && fail "statement-quiet: stderr '$(cat "$dir/stderr")'"
usage_error styles-with-numbers "--decimal-mark goes with a mask, not with --numbers" -- \
  --numbers --decimal-mark , "$dir/statement.txt"
usage_error carry-with-numbers "--carry-when goes with a mask, not with --numbers" -- \
  --numbers --carry-when '^P' "$dir/statement.txt"
usage_error implied-decimals-without-a-mark "implied decimals need a decimal mark" -- \
  --mask X --implied-decimals 2 "$dir/statement.txt"
usage_error date-style-without-a-day "the date style \"MM/YY\": the pattern has no day field (DD)" -- \
  --mask X --date-style MM/YY "$dir/statement.txt"
usage_error carry-mask-alone "a carry mask needs a carry pattern (carry-when) to find its lines" -- \
  --mask X --carry-mask X "$dir/statement.txt"
usage_error decimal-mark-of-a-letter "unknown decimal mark 'x'; choose . or ," -- \
  --mask X --decimal-mark x "$dir/statement.txt"
usage_error names-the-encoding-lacks "the name \"€\" holds a character that latin-1 cannot write, at its position 1" -- \
  --mask X --format csv --names '€' "$dir/teams.txt"
usage_error names-open-quote "the names are no CSV record: a quote is left open" -- \
  --mask X --format csv --names '"a' "$dir/teams.txt"
usage_error header-line-zero "unknown header line '0'; choose a line number from 1 on" -- \
  --mask X --format csv --header-line 0 "$dir/teams.txt"
usage_error columns-unknown "unknown columns 'by-word'; choose by-blank or by-letter" -- \
  --mask X --columns by-word "$dir/teams.txt"
usage_error header-line-with-numbers "--header-line goes with a mask, not with --numbers" -- \
  --numbers --header-line 1 "$dir/teams.txt"
printf 'kelvane-mask=1\nmask=X X\nformat=csv\nheader-line=1\nnames=a,b\n' >"$dir/both.kmask"
printf 'kelvane-mask=1\nmask=X X\nformat=csv\nnames=a\n' >"$dir/count.kmask"
printf 'kelvane-mask=1\nmask=X X\nheader-line=1\n' >"$dir/blank.kmask"
for file in both:"give the column names by a header line or as names, not both" \
  count:"1 name for a mask of 2 columns" \
  blank:"a header line needs the csv or tsv format: the blank format writes no header row"; do
  expect "mask-file-names-${file%%:*}" 1 "kelvane-convert: error 80: bad mask file: $dir/${file%%:*}.kmask: ${file#*:}" -- \
    --mask-file "$dir/${file%%:*}.kmask" "$dir/teams.txt"
done
printf 'old\r\n' >"$dir/kept.txt"
expect header-line-past-the-end 1 "kelvane-convert: error 62: input past end of file: $dir/teams.txt: the header line 5 is past the input's end, which has 4 lines" -- \
  --mask X --format csv --header-line 5 -o "$dir/kept.txt" "$dir/teams.txt"
same_bytes "$dir/kept.txt" <(printf 'old\r\n') header-line-past-the-end
for i in $(seq 1200); do printf 'line %d\r\n' "$i"; done >"$dir/long.txt"
expect header-line-beyond-the-first-lines 1 "kelvane-convert: error 62: input past end of file: $dir/long.txt: the header line 1001 is not among the first 1000 lines and the first MiB, where a header line must lie" -- \
  --mask X --format csv --header-line 1001 "$dir/long.txt"

# A mask suggested from the whole input: the saved mask on standard output, the evidence on
# standard error, the settings given kept in it.
printf 'Team          ConfNumber\r\n' >"$dir/suggest.txt"
for i in $(seq 300); do
  if [ $((i % 5)) -eq 0 ]; then team=Mississippi-St; else team='Auburn        '; fi
  if [ "$i" -eq 260 ]; then sep=x; else sep=' '; fi
  printf '%sSEC%s12\r\n' "$team" "$sep"
done >>"$dir/suggest.txt"
expect suggest-mask 0 "kelvane-convert: $dir/suggest.txt: 301 lines read, 301 kept" -- \
  --suggest-mask "$dir/suggest.txt"
# Without a header line, the header is a line like any other.
same_bytes "$dir/stdout" <(printf 'kelvane-mask=1\nmask=XXXXXXXXXXXXXXXXXXXXXXXX\n') suggest-mask
grep -qx "kelvane-convert: $dir/suggest.txt: column 1: positions 1-24, non-blank on 301 of 301 kept lines" "$dir/stderr" ||
  fail "suggest-mask: no column line in '$(cat "$dir/stderr")'"
expect suggest-mask-header 0 "kelvane-convert: $dir/suggest.txt: 301 lines read, 300 kept" -- \
  --suggest-mask --header-line 1 --keep . "$dir/suggest.txt"
same_bytes "$dir/stdout" <(printf 'kelvane-mask=1\nmask=AAAAAAAAAAAAAABBBBBB\ncolumns=by-letter\nformat=csv\nheader-line=1\nkeep=.\n') suggest-mask-header
grep -qx "kelvane-convert: $dir/suggest.txt: near-gap: position 18, non-blank on 1 of 300 kept lines (line 261)" "$dir/stderr" ||
  fail "suggest-mask-header: no near-gap line in '$(cat "$dir/stderr")'"
# The suggestion converts the file as it stands, header row first.
"$kc" --suggest-mask --header-line 1 -q "$dir/suggest.txt" >"$dir/suggested.kmask" 2>"$dir/stderr"
check suggest-mask-quiet 0 "" $?
[ -s "$dir/stderr" ] && fail "suggest-mask-quiet: stderr '$(head -n 1 "$dir/stderr")'"
"$kc" --mask-file "$dir/suggested.kmask" "$dir/suggest.txt" 2>/dev/null | head -n 3 >"$dir/stdout"
same_bytes "$dir/stdout" <(printf 'Team,ConfNu\r\nAuburn        ,SEC 12\r\nAuburn        ,SEC 12\r\n') suggest-mask-used
"$kc" --suggest-mask -q <"$dir/suggest.txt" >"$dir/stdout" 2>"$dir/stderr"
check suggest-mask-stdin 0 "" $?
same_bytes "$dir/stdout" <(printf 'kelvane-mask=1\nmask=XXXXXXXXXXXXXXXXXXXXXXXX\n') suggest-mask-stdin
: >"$dir/empty.txt"
expect suggest-mask-empty 1 "kelvane-convert: error 62: input past end of file: $dir/empty.txt" -- \
  --suggest-mask "$dir/empty.txt"
for case in "--mask X" "--numbers" "-o $dir/out.kmask" "--mask-file $dir/suggested.kmask"; do
  # shellcheck disable=SC2086 # each case is its options
  "$kc" --suggest-mask $case "$dir/suggest.txt" </dev/null >"$dir/stdout" 2>"$dir/stderr"
  got=$?
  [ "$got" -eq 2 ] || fail "suggest-mask-with ${case%% *}: exit status $got, expected 2"
  grep -q "^kelvane-convert: --suggest-mask" "$dir/stderr" || fail "suggest-mask-with ${case%% *}: '$(head -n 1 "$dir/stderr")'"
  [ -s "$dir/stdout" ] && fail "suggest-mask-with ${case%% *}: wrote to standard output"
done
usage_error suggest-mask-two-inputs "--suggest-mask takes one input" -- \
  --suggest-mask "$dir/suggest.txt" "$dir/in.txt"
usage_error suggest-mask-header-blank "a header line needs the csv or tsv format: the blank format writes no header row" -- \
  --suggest-mask --header-line 1 --format blank "$dir/suggest.txt"
expect suggest-mask-header-past-the-end 1 "kelvane-convert: error 62: input past end of file: $dir/suggest.txt: the header line 400 is past the input's end, which has 301 lines" -- \
  --suggest-mask --header-line 400 "$dir/suggest.txt"
[ -s "$dir/stdout" ] && fail "suggest-mask-header-past-the-end: wrote a mask"
printf '     \r\n   \r\n' >"$dir/blanks.txt"
expect suggest-mask-blanks 1 "kelvane-convert: error 5: invalid procedure call or argument: $dir/blanks.txt: no kept line holds a character other than the blank: there is no column to suggest" -- \
  --suggest-mask "$dir/blanks.txt"
printf 'ab\r\n' >"$dir/one.txt"
expect suggest-mask-one-line 0 "kelvane-convert: $dir/one.txt: 1 line read, 1 kept" -- --suggest-mask "$dir/one.txt"
printf 'ab  cd\nab  cd\n' >"$dir/lf-suggest.txt"
expect suggest-mask-lf-warning 0 "kelvane-convert: $dir/lf-suggest.txt: LF but no CR in the first MiB: read as one line (--lf-ends-lines reads LF-ended lines)" -- \
  --suggest-mask "$dir/lf-suggest.txt"

# The kept lines with characters outside the mask are counted, the header line and blanks not.
printf 'NAME\r\nab cd\r\nabXcd\r\nab cd    \r\nab cd\t\r\nab cdef\r\n' >"$dir/outside.txt"
for i in $(seq 10); do printf 'ab cd %d\r\n' "$i"; done >>"$dir/outside.txt"
expect outside-counted 0 "kelvane-convert: $dir/outside.txt: 13 kept lines have characters outside the mask (lines 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, …)" -- \
  --mask 'XX XX' --format csv --header-line 1 "$dir/outside.txt"
expect outside-one 0 "kelvane-convert: $dir/outside.txt: 1 kept line has characters outside the mask (line 3)" -- \
  --mask 'XX XX' --keep X "$dir/outside.txt"
expect outside-quiet 0 "" -- --mask 'XX XX' --quiet "$dir/outside.txt"
[ -s "$dir/stderr" ] && fail "outside-quiet: stderr '$(head -n 1 "$dir/stderr")'"
expect outside-not-for-numbers 0 "" -- --numbers "$dir/outside.txt"
[ -s "$dir/stderr" ] && fail "outside-not-for-numbers: stderr '$(head -n 1 "$dir/stderr")'"

# Line selection and form feeds, from the command line and from a mask file, the command line
# winning; with the mask and with the numbers.
printf '\fPage 1\r\n2026-01-02 Rent -10.00\r\n\f\f2026-01-03 Fee 2\r\nTOTAL -8.00\r\n\f\r\nx\f9\r\n' >"$dir/report.txt"
printf 'kelvane-mask=1\nmask=XXXX\nkeep=^\\d\nskip=Fee\nignore-form-feed=true\n' >"$dir/select.kmask"
printf 'kelvane-mask=1\nmask=XXXX\nskip=(a\n' >"$dir/bad-pattern.kmask"
# selects NAME WANT -- ARGS...: converts report.txt with ARGS into WANT.
selects() { converts report.txt "$@"; }
selects keep $'2026\r\n' -- --mask XXXX --keep '^\d{4}-'
selects keep-form-feeds-ignored $'2026\r\n2026\r\n' -- --mask XXXX --keep '^\d{4}-' --ignore-form-feed
selects skip $'\fPag\r\n\f\f20\r\n\f\r\nx\f9\r\n' -- --mask XXXX --skip '-\d+\.\d\d$'
selects keep-and-skip $'2026\r\n' -- --mask=XXXX --ignore-form-feed --keep=^2 --skip=Fee
selects form-feed-only-line-empty $'Page\r\n2026\r\n2026\r\nTOTA\r\n\r\nx\f9\r\n' -- \
  --mask XXXX --ignore-form-feed
selects numbers-selected $'     1\r\n\r\n  9\r\n' -- --numbers --skip '^\d|TOTAL' --ignore-form-feed
selects no-line-kept '' -- --mask XXXX --keep 'no such line'
selects mask-file-selection $'2026\r\n' -- --mask-file "$dir/select.kmask"
selects mask-file-selection-overridden $'2026\r\nTOTA\r\n' -- --mask-file "$dir/select.kmask" \
  --keep '^[2T]'
selects mask-file-skip-overridden $'2026\r\n2026\r\n' -- --mask-file "$dir/select.kmask" --skip '^$'
# A bad pattern is refused before any output is touched, naming where it is wrong.
expect bad-keep 1 "kelvane-convert: error 93: invalid pattern string: the keep pattern at character 3: quantifier does not follow a repeatable item" -- \
  --mask X --keep 'a**' -o "$dir/old.txt" "$dir/report.txt"
expect not-latin1 1 "kelvane-convert: error 93: invalid pattern string: the skip pattern at character 7: \"€\" (U+20AC) is not in latin-1" -- \
  --numbers --skip 'Total €' -o "$dir/never.txt" "$dir/report.txt"
[ -e "$dir/never.txt" ] && fail "bad patterns: the output was created"
expect bad-pattern-in-mask-file 1 "kelvane-convert: error 93: invalid pattern string: $dir/bad-pattern.kmask: the skip pattern at its end: missing closing parenthesis" -- \
  --mask-file "$dir/bad-pattern.kmask" "$dir/report.txt"
expect bad-pattern-overridden 0 "" -- --mask-file "$dir/bad-pattern.kmask" --skip x "$dir/report.txt"
expect bad-keep-beside-file-skip 1 "kelvane-convert: error 93: invalid pattern string: the keep pattern at its end: missing terminating ] for character class" -- \
  --mask-file "$dir/bad-pattern.kmask" --keep '[' "$dir/report.txt"
# A pattern the JIT compiles nothing for is matched all the same, and the output is written.
echo precious >"$dir/no-jit.txt"
expect no-jit 0 "" -- --mask XXXX --keep '(*NO_JIT)^2026' -o "$dir/no-jit.txt" "$dir/in.txt"
same_bytes "$dir/no-jit.txt" <(printf '2026\r\n2026\r\n') no-jit
# A range in a code page holds the characters between its ends, whatever their bytes.
printf '\x8a\r\n\x81\r\n' >"$dir/cp437.txt"
expect cp437-range 0 "" -- --mask X --encoding cp437 --keep '^[à-é]$' -o "$dir/range.txt" \
  "$dir/cp437.txt"
same_bytes "$dir/range.txt" <(printf '\x8a\r\n') cp437-range
# A pattern that backtracks past its bound in steps stops the run on the line before.
printf '2026 a\r\n%s\r\n2026 b\r\n' "$(printf 'a%.0s' $(seq 30))" >"$dir/backtrack.txt"
expect match-limit 1 "kelvane-convert: error 28: out of stack space: $dir/backtrack.txt: line 2: the keep pattern backtracks too much to decide: more than 100000000 steps on one line" -- \
  --numbers --keep '^(a|a)*\d' -o "$dir/backtracked.txt" "$dir/backtrack.txt"
same_bytes "$dir/backtracked.txt" <(printf '2026  \r\n') match-limit

# --- Encodings and line ends.
# A statement in UTF-8 with a byte-order mark, a byte that is not UTF-8 and a lone LF inside a line.
printf '\xef\xbb\xbfM\xc3\xbcller  12,50\r\nSch\xf6n    7,00\nX\r\nZ\xc3\xa4h\xe2\x82\xac  -1\r\n' >"$dir/utf8.txt"
printf 'kelvane-mask=1\nmask=XXXXXX  XXXXX\nencoding=utf-8\nlf-ends-lines=true\noutput-newline=lf\n' >"$dir/utf8.kmask"
# encodes NAME WANT -- ARGS...: converts utf8.txt with ARGS into WANT. Its lone LF is said once
# (see lone-lfs-warned); --quiet keeps these to the bytes written.
encodes() { converts utf8.txt "$@" --quiet; }
encodes utf8-mark-and-characters $'\xef\xbb\xbfM\xc3\xbcller 12,50\r\nSch\xf6n   7,00\r\nZ\xc3\xa4h\xe2\x82\xac   \r\n' -- \
  --mask 'XXXXXX  XXXXX' --encoding utf-8
encodes latin1-mark-is-three-columns $'\xef\xbb\xbfM\xc3\xbc er  1\r\nSch\xf6n   7,00\r\nZ\xc3\xa4h\xe2\x82  -1\r\n' -- \
  --mask 'XXXXXX  XXXXX'
encodes lf-ends-lines $'\xef\xbb\xbfM\xc3\xbcller 12,50\r\nSch\xf6n   7,00\r\nX \r\nZ\xc3\xa4h\xe2\x82\xac   \r\n' -- \
  --mask 'XXXXXX  XXXXX' --encoding=utf-8 --lf-ends-lines
encodes output-newline-lf $'\xef\xbb\xbfM\xc3\xbclle  12,\nSch\xf6n   7,\nZ\xc3\xa4h\xe2\x82\xac  1\n' -- \
  --mask 'XXXXX  XXXX' --encoding utf-8 --output-newline lf
encodes mask-file-text-options $'\xef\xbb\xbfM\xc3\xbcller 12,50\nSch\xf6n   7,00\nX \nZ\xc3\xa4h\xe2\x82\xac   \n' -- \
  --mask-file "$dir/utf8.kmask"
encodes mask-file-text-options-overridden $'\xef\xbb\xbfM\xc3\xbc er  1\r\nSch\xf6n   7,00\r\nX \r\nZ\xc3\xa4h\xe2\x82  -1\r\n' -- \
  --mask-file "$dir/utf8.kmask" --encoding latin-1 --output-newline crlf
encodes utf8-numbers $'\xef\xbb\xbf        12 50\r\n         7 00  \r\n      -1\r\n' -- --numbers --encoding utf-8
encodes utf8-keep $'\xef\xbb\xbf12,50\r\n' -- --mask '        XXXXX' --encoding utf-8 --keep '^M.ller '
encodes latin1-keep-counts-bytes '' -- --mask '        XXXXX' --keep '^M.ller '
encodes utf8-first-line-skipped $'\xef\xbb\xbf      -1\r\n' -- --numbers --encoding utf-8 --keep '€'
encodes utf8-no-line-kept '' -- --mask X --encoding utf-8 --keep 'no such line'
printf '\xc9\xcd\xcd\xbb\r\n\xba12\xba\r\n' >"$dir/cp437.txt"
expect cp437-keep 0 "" -- --numbers --encoding cp437 --keep '^║' "$dir/cp437.txt"
same_bytes "$dir/stdout" <(printf ' 12 \r\n') cp437-keep
expect not-in-cp437 1 "kelvane-convert: error 93: invalid pattern string: the keep pattern at character 7: \"€\" (U+20AC) is not in cp437" -- \
  --mask X --encoding cp437 --keep 'Total €' -o "$dir/never.txt" "$dir/cp437.txt"
[ -e "$dir/never.txt" ] && fail "not-in-cp437: the output was created"
printf 'kelvane-mask=1\nmask=X\nencoding=UTF-8\n' >"$dir/bad-encoding.kmask"
expect mask-file-bad-encoding 1 "kelvane-convert: error 80: bad mask file: $dir/bad-encoding.kmask: line 3: encoding \"UTF-8\" is not latin-1, windows-1252, cp437, cp850 or utf-8" -- \
  --mask-file "$dir/bad-encoding.kmask" "$dir/utf8.txt"

# Generated files against a reference written from the rules alone: a code point is a column, and
# so is each byte that is no part of a well-formed sequence (as Python's strict decoder reads
# them); the byte-order mark of the first line is no column and goes ahead of the first line.
if command -v python3 >/dev/null; then
  python3 - "$dir/generated" <<'EOF'
import random, sys
prefix = sys.argv[1]
random.seed(11)
pieces = ["a", "Z", "7", "-", "+", ".", " ", "  ", "\t", "\f", "\u00fc", "\u00e9", "\u20ac",
          "\u2500", "\u4e2d", "\U0001f600", "\u0301", "\ufeff"]
invalid = [b"\x80", b"\xbf", b"\xc0\xaf", b"\xc3", b"\xe2\x82", b"\xed\xa0\x80", b"\xf4\x90\x80\x80",
           b"\xf5", b"\xff", b"\xf0\x9f\x98"]
ends = [b"\r", b"\r\n", b"\n"]
data = bytearray(b"\xef\xbb\xbf")
for _ in range(400):
    for _ in range(random.randrange(0, 30)):
        roll = random.random()
        data += random.choice(invalid) if roll < 0.1 else random.choice(pieces).encode()
    data += random.choice(ends)
data += "tail \u00fc".encode()
open(prefix + ".txt", "wb").write(bytes(data))

def lines(data, lf):
    out, line, i = [], bytearray(), 0
    while i < len(data):
        b = data[i:i + 1]
        if b == b"\r":
            out.append(bytes(line)); line = bytearray()
            i += 2 if data[i + 1:i + 2] == b"\n" else 1
        elif b == b"\n" and lf:
            out.append(bytes(line)); line = bytearray(); i += 1
        else:
            line += b; i += 1
    if line:
        out.append(bytes(line))
    return out

def cells(line, utf8):
    if not utf8:
        return [line[i:i + 1] for i in range(len(line))]
    out, i = [], 0
    while i < len(line):
        for n in (1, 2, 3, 4):
            try:
                if len(line[i:i + n].decode("utf-8")) == 1:
                    break
            except UnicodeDecodeError:
                pass
        else:
            n = 1
        out.append(line[i:i + n]); i += n
    return out

mask = "XXX  \u00e9\u00e9 X     XXXXXXXXXXXX"
runs, start = [], None
for pos, ch in enumerate(mask + " "):
    if ch != " " and start is None:
        start = pos
    if ch == " " and start is not None:
        runs.append((start, pos)); start = None
open(prefix + ".mask", "w").write(mask)

def convert(utf8, lf, numbers, newline):
    result, mark = bytearray(), False
    for number, line in enumerate(lines(data, lf)):
        if number == 0 and utf8 and line.startswith(b"\xef\xbb\xbf"):
            line, mark = line[3:], True
        c = cells(line, utf8)
        if numbers:
            out = b"".join(x if x in b"0123456789+-." and len(x) == 1 else b" " for x in c)
        else:
            out = b" ".join(b"".join(c[a:b]) for a, b in runs)
        if mark:
            result += b"\xef\xbb\xbf"; mark = False
        result += out + newline
    return bytes(result)

for name, utf8, lf, numbers, newline in [("utf8-mask", True, False, False, b"\r\n"),
                                          ("utf8-mask-lf", True, True, False, b"\n"),
                                          ("utf8-numbers-lf", True, True, True, b"\r\n"),
                                          ("latin1-mask-lf", False, True, False, b"\r\n")]:
    open(prefix + "." + name, "wb").write(convert(utf8, lf, numbers, newline))
EOF
  gmask=$(cat "$dir/generated.mask")
  # generated NAME -- ARGS...: converts the generated file with ARGS into the reference NAME.
  generated() {
    local name=$1
    shift 2
    expect "reference-$name" 0 "" -- "$@" --quiet "$dir/generated.txt"
    same_bytes "$dir/stdout" "$dir/generated.$name" "reference-$name"
  }
  generated utf8-mask -- --mask "$gmask" --encoding utf-8
  generated utf8-mask-lf -- --mask "$gmask" --encoding utf-8 --lf-ends-lines --output-newline lf
  generated utf8-numbers-lf -- --numbers --encoding utf-8 --lf-ends-lines
  generated latin1-mask-lf -- --mask "$gmask" --lf-ends-lines
else
  skip "reference: needs python3"
fi

# Pipes in and out, with no INPUT and with -.
for input in none -; do
  args=(--numbers)
  [ "$input" = none ] || args+=("$input")
  cat "$dir/in.txt" | "$kc" "${args[@]}" 2>"$dir/stderr" | cat >"$dir/piped.txt"
  check "pipes-$input" 0 "" "${PIPESTATUS[1]}"
  same_bytes "$dir/piped.txt" "$dir/numbers.expected" "pipes-$input"
done

# --- Wrong command lines.
mkdir "$dir/a" "$dir/b" "$dir/od"
cp "$dir/in.txt" "$dir/a/x.txt"
cp "$dir/in.txt" "$dir/b/x.txt"
usage_error no-conversion "choose a conversion: --mask, --mask-file or --numbers" -- "$dir/in.txt"
usage_error two-conversions "--mask, --mask-file and --numbers go one at a time" -- \
  --numbers --mask X "$dir/in.txt"
usage_error mask-twice "option '--mask' given twice" -- --mask X --mask=Y "$dir/in.txt"
usage_error unknown-option "unknown option '--colour'" -- --numbers --colour "$dir/in.txt"
usage_error escaped-option "unknown option '-\\x1b[2J'" -- --numbers $'-\e[2J' "$dir/in.txt"
usage_error no-value "option '--mask' needs a value" -- --mask
usage_error value-for-flag "option '--numbers' takes no value" -- --numbers=1 "$dir/in.txt"
usage_error format-with-numbers "--format goes with a mask, not with --numbers" -- \
  --numbers --format csv "$dir/in.txt"
usage_error trim-with-numbers "--trim goes with a mask, not with --numbers" -- \
  --trim --numbers "$dir/in.txt"
usage_error unknown-format "unknown format 'json'; choose blank, tsv or csv" -- \
  --mask X --format json "$dir/in.txt"
usage_error format-twice "option '--format' given twice" -- --mask X --format csv --format=tsv "$dir/in.txt"
usage_error value-for-trim "option '--trim' takes no value" -- --mask X --trim=false "$dir/in.txt"
usage_error keep-twice "option '--keep' given twice" -- --mask X --keep a --keep=a "$dir/in.txt"
usage_error skip-twice "option '--skip' given twice" -- --numbers --skip= --skip b "$dir/in.txt"
usage_error keep-no-value "option '--keep' needs a value" -- --numbers --keep
usage_error value-for-form-feed "option '--ignore-form-feed' takes no value" -- \
  --numbers --ignore-form-feed=true "$dir/in.txt"
usage_error unknown-encoding "unknown encoding 'ebcdic'; choose latin-1, windows-1252, cp437, cp850 or utf-8" -- \
  --mask X --encoding ebcdic "$dir/in.txt"
usage_error encoding-twice "option '--encoding' given twice" -- \
  --numbers --encoding utf-8 --encoding=utf-8 "$dir/in.txt"
usage_error unknown-newline "unknown output newline 'cr'; choose crlf or lf" -- \
  --numbers --output-newline cr "$dir/in.txt"
usage_error value-for-lf-ends-lines "option '--lf-ends-lines' takes no value" -- \
  --numbers --lf-ends-lines=true "$dir/in.txt"
usage_error o-and-output-dir "-o and --output-dir cannot go together" -- \
  --numbers -o "$dir/out.txt" --output-dir "$dir/od" "$dir/in.txt"
usage_error several-inputs "several inputs need --output-dir" -- --numbers "$dir/in.txt" "$dir/in.txt"
usage_error o-several-inputs "-o takes one input; several inputs need --output-dir" -- \
  --numbers -o "$dir/out.txt" "$dir/a/x.txt" "$dir/b/x.txt"
usage_error stdin-output-dir "standard input has no name to name an output after; use -o" -- \
  --numbers --output-dir "$dir/od" "$dir/in.txt" -
usage_error colliding-outputs \
  "$dir/a/x.txt and $dir/b/x.txt would both be written to $dir/od/x.kelvane.txt" -- \
  --numbers --output-dir "$dir/od" "$dir/a/x.txt" "$dir/b/x.txt"
usage_error same-input-twice \
  "$dir/a/x.txt and $dir/a/./x.txt would both be written to $dir/od/x.kelvane.txt" -- \
  --numbers --output-dir "$dir/od" "$dir/a/x.txt" "$dir/a/./x.txt"
ln -s x.kelvane.txt "$dir/od/y.kelvane.txt"
: >"$dir/od/x.kelvane.txt"
usage_error outputs-linked \
  "$dir/a/x.txt and $dir/b/y.txt would both be written to $dir/od/y.kelvane.txt" -- \
  --numbers --output-dir "$dir/od" "$dir/a/x.txt" "$dir/b/y.txt"
rm "$dir/od/x.kelvane.txt" "$dir/od/y.kelvane.txt"
[ -z "$(ls "$dir/od")" ] || fail "usage errors: wrote into the output folder: $(ls "$dir/od")"

expect help 0 "" -- --numbers --help --colour
[ "$(head -n 1 "$dir/stdout")" = "usage: kelvane-convert --mask MASK [COLUMNS] [SELECTION] [TEXT]" ] ||
  fail "help: first line '$(head -n 1 "$dir/stdout")'"
expect version 0 "" -- --version
[ "$(cat "$dir/stdout")" = "kelvane-convert (Kelvane) $version" ] || fail "version: '$(cat "$dir/stdout")'"

# No INPUT while standard input is a terminal.
if command -v script >/dev/null; then
  script -qec "$(printf '%q ' "$kc" --numbers)" /dev/null </dev/null >"$dir/terminal.txt" 2>&1
  got=$?
  [ "$got" -eq 2 ] || fail "stdin-terminal: exit status $got, expected 2"
  grep -q "^kelvane-convert: no INPUT given, and standard input is a terminal" "$dir/terminal.txt" ||
    fail "stdin-terminal: '$(head -n 1 "$dir/terminal.txt")'"
  # On a terminal, each input ends with the count of its lines read and written; --quiet
  # leaves it out.
  for quiet in "" --quiet; do
    script -qec "$(printf '%q ' "$kc" $quiet --mask XXXX --skip '^2026-12-02' -o "$dir/out.txt" "$dir/in.txt")" \
      /dev/null </dev/null >"$dir/terminal.txt" 2>&1
    got=$?
    [ "$got" -eq 0 ] || fail "summary$quiet: exit status $got, expected 0"
    want="kelvane-convert: $dir/in.txt: 3 lines read, 2 written
kelvane-convert: $dir/in.txt: 2 kept lines have characters outside the mask (lines 1, 3)"
    [ -n "$quiet" ] && want=
    [ "$(tr -d '\r' <"$dir/terminal.txt")" = "$want" ] ||
      fail "summary$quiet: '$(cat -v "$dir/terminal.txt")', expected '$want'"
  done
else
  skip "stdin-terminal and summary: need script"
fi

# --- Numbered errors, each before anything is written. 5 and 9 leave an existing output as it was.
printf 'old\r\n' >"$dir/old.txt"
cp "$dir/old.txt" "$dir/old.orig"
printf 'kelvane-mask=1\nmask=X\ncolour=red\n' >"$dir/unknown-key.kmask"
: >"$dir/empty.txt"
expect blank-mask 1 "kelvane-convert: error 5: invalid procedure call or argument: the mask marks no column" -- \
  --mask '   ' -o "$dir/old.txt" "$dir/in.txt"
expect too-many-columns 1 "kelvane-convert: error 9: subscript out of range: a mask has at most 255 columns; column 256 begins at position 511" -- \
  --mask "$(printf 'X %.0s' $(seq 256))" -o "$dir/old.txt" "$dir/in.txt"
same_bytes "$dir/old.txt" "$dir/old.orig" "mask errors"
expect missing-mask-file 1 "kelvane-convert: error 53: file not found: $dir/none.kmask: No such file or directory" -- \
  --mask-file "$dir/none.kmask" "$dir/in.txt"
expect bad-mask-file 1 "kelvane-convert: error 80: bad mask file: $dir/unknown-key.kmask: line 3: unknown key \"colour\"" -- \
  --mask-file "$dir/unknown-key.kmask" "$dir/in.txt"
expect missing-input 1 "kelvane-convert: error 53: file not found: $dir/none.txt: No such file or directory" -- \
  --numbers -o "$dir/out2.txt" "$dir/none.txt"
[ -e "$dir/out2.txt" ] && fail "missing-input: the output was created"
expect empty-input 1 "kelvane-convert: error 62: input past end of file: $dir/empty.txt" -- --numbers "$dir/empty.txt"
expect empty-stdin 1 "kelvane-convert: error 62: input past end of file: standard input" -- --numbers

# An output that is an input, by any name, is refused with 55 and nothing is converted.
cp "$dir/in.txt" "$dir/od/x.txt"
cp "$dir/in.txt" "$dir/od/x.kelvane.txt"
expect output-is-input 1 "kelvane-convert: error 55: file already open: $dir/./in.txt: it is the input $dir/in.txt" -- \
  --numbers -o "$dir/./in.txt" "$dir/in.txt"
expect output-is-other-input 1 "kelvane-convert: error 55: file already open: $dir/od/x.kelvane.txt: it is the input $dir/od/x.kelvane.txt" -- \
  --numbers --output-dir "$dir/od" "$dir/od/x.txt" "$dir/od/x.kelvane.txt"
[ -e "$dir/od/x.kelvane.kelvane.txt" ] && fail "output-is-other-input: converted the other input"
same_bytes "$dir/od/x.kelvane.txt" "$dir/in.orig" output-is-other-input
rm "$dir/od/"*
"$kc" --numbers "$dir/in.txt" >>"$dir/in.txt" 2>"$dir/stderr"
check stdout-is-input 1 "kelvane-convert: error 55: file already open: standard output: it is the input $dir/in.txt" $?
"$kc" --numbers -o "$dir/in.txt" <"$dir/in.txt" 2>"$dir/stderr"
check stdin-is-output 1 "kelvane-convert: error 55: file already open: $dir/in.txt: it is the input standard input" $?
same_bytes "$dir/in.txt" "$dir/in.orig" "output is input"

# --- Several inputs: each output named after its input; one that fails leaves the others.
mkdir -p "$dir/names/sub.d"
for name in list.txt a.b.txt README .hidden sub.d/file; do cp "$dir/in.txt" "$dir/names/$name"; done
expect several-one-failing 1 "kelvane-convert: error 53: file not found: $dir/names/none.txt: No such file or directory" -- \
  --numbers --output-dir "$dir/od/" "$dir/names/list.txt" "$dir/names/a.b.txt" "$dir/names/none.txt" \
  "$dir/names/README" "$dir/names/.hidden" "$dir/names/sub.d/file"
[ "$(wc -l <"$dir/stderr")" -eq 1 ] || fail "several-one-failing: stderr has $(wc -l <"$dir/stderr") lines"
for name in list.kelvane.txt a.b.kelvane.txt README.kelvane .hidden.kelvane file.kelvane; do
  same_bytes "$dir/od/$name" "$dir/numbers.expected" "output-dir $name"
done
[ "$(ls -A "$dir/od" | wc -l)" -eq 5 ] || fail "output-dir: $(ls -A "$dir/od" | tr '\n' ' ')"
rm -r "$dir/od" && mkdir "$dir/od"

# The xargs example of --help, as it stands there.
mkdir "$dir/many" "$dir/many/out"
for i in $(seq 100); do cp "$dir/in.txt" "$dir/many/f$i.txt"; done
example=$("$kc" --help | sed -n '/^  printf/,/xargs/p')
[ -n "$example" ] || fail "xargs: no example in --help"
(cd "$dir/many" && PATH=$(dirname "$kc"):$PATH && eval "$example") 2>"$dir/stderr"
check xargs 0 "" $?
for i in $(seq 100); do
  same_bytes "$dir/many/out/f$i.kelvane.txt" "$dir/numbers.expected" "xargs f$i"
done

# --- Larger inputs, generated.
awk 'BEGIN { for (i = 0; i < 60000; i++)
  printf "2026-12-%02d Item %08d %21s %+10.2f ACC %4d\r\n", i % 28 + 1, i, "", (i % 2000 - 1000) * 1.25, i % 9999 }' \
  >"$dir/part1.txt"
cp "$dir/part1.txt" "$dir/part2.txt"
cat "$dir/part1.txt" "$dir/part2.txt" >"$dir/big.txt"
"$kc" --numbers -o "$dir/big-whole.txt" "$dir/big.txt" 2>"$dir/stderr"
check big-whole 0 "" $?

# Writing into a pipe whose reader has gone is an error, not a death by SIGPIPE.
"$kc" --numbers "$dir/big.txt" 2>"$dir/stderr" | head -c 10 >/dev/null
check closed-pipe 1 "kelvane-convert: error 75: path/file access error: standard output: Broken pipe" \
  "${PIPESTATUS[0]}"

# SIGTERM and SIGINT stop a run on a whole line. Standard input is a pipe this test holds open:
# the run cannot end before the signal, and the first write returns only once the program has
# read most of it, and so is running with its handlers in place.
mkfifo "$dir/fifo"
for signal in TERM:143 INT:130; do
  "$kc" --numbers -o "$dir/stopped.txt" <"$dir/fifo" 2>"$dir/stderr" &
  running=$!
  exec 3>"$dir/fifo"
  cat "$dir/part1.txt" >&3
  kill -s "${signal%:*}" "$running"
  (cat "$dir/part2.txt" >&3) 2>/dev/null
  exec 3>&-
  wait "$running"
  got=$?
  running=
  check "SIG${signal%:*}" "${signal#*:}" \
    "kelvane-convert: stopped by SIG${signal%:*}; $dir/stopped.txt holds the whole lines converted so far" "$got"
  whole_lines_of "SIG${signal%:*}" "$dir/stopped.txt" "$dir/big-whole.txt"
done

# A mask file from a pipe is read as a file's is; one larger than a mask file may be is refused
# at once, and so is a CR-ended listing given by mistake, as no mask file.
expect mask-file-from-a-pipe 0 "" -- --mask-file <(printf 'kelvane-mask=1\nmask=XXXX\n') "$dir/in.txt"
same_bytes "$dir/stdout" <(printf '2026\r\n2026\r\nshor\r\n') mask-file-from-a-pipe
truncate -s 2G "$dir/huge.kmask"
expect mask-file-too-large 1 "kelvane-convert: error 80: bad mask file: $dir/huge.kmask: too large: a mask file holds at most 1 MiB" -- \
  --mask-file "$dir/huge.kmask" "$dir/in.txt"
rm -f "$dir/huge.kmask"
printf 'Date  Amount\r2026-12-01 9.50\r' >"$dir/listing-cr.txt"
expect mask-file-cr-listing 1 "kelvane-convert: error 80: bad mask file: $dir/listing-cr.txt: line 1: not a mask file; the first line must be \"kelvane-mask=1\"" -- \
  --mask-file "$dir/listing-cr.txt" "$dir/in.txt"
# Started without standard output or input, the program says so, and never takes the number of
# the closed stream for a file it opens: the input is no output.
"$kc" --numbers "$dir/in.txt" >&- 2>"$dir/stderr"
check closed-stdout 1 "kelvane-convert: error 75: path/file access error: standard output: it is closed" $?
"$kc" --numbers <&- >"$dir/stdout" 2>"$dir/stderr"
check closed-stdin 1 "kelvane-convert: error 75: path/file access error: standard input: it is closed" $?
rm -f "$dir/closed.txt"
"$kc" --numbers -o "$dir/closed.txt" "$dir/in.txt" >&- 2>"$dir/stderr"
check closed-stdout-unused 0 "" $?
same_bytes "$dir/closed.txt" "$dir/numbers.expected" closed-stdout-unused
# A folder given as the input or as the output is said to be one in the same words.
expect folder-input 1 "kelvane-convert: error 75: path/file access error: $dir: is a directory" -- \
  --numbers "$dir"
expect folder-output 1 "kelvane-convert: error 75: path/file access error: $dir: is a directory" -- \
  --numbers -o "$dir" "$dir/in.txt"
# The mask file is never an output, under its own name or through a link; it is left as it was.
printf 'kelvane-mask=1\r\nmask=XXXX\r\n' >"$dir/keep.kmask"
cp "$dir/keep.kmask" "$dir/keep.orig"
ln -sf "$dir/keep.kmask" "$dir/keep-link.txt"
for output in "$dir/keep.kmask" "$dir/keep-link.txt"; do
  expect mask-file-as-output 1 "kelvane-convert: error 55: file already open: $output: it is the mask file $dir/keep.kmask" -- \
    --mask-file "$dir/keep.kmask" -o "$output" "$dir/in.txt"
  same_bytes "$dir/keep.kmask" "$dir/keep.orig" mask-file-as-output
done
# Two outputs that lead to one file through a link that leads nowhere yet are refused before
# either is written.
mkdir -p "$dir/dangling/a" "$dir/dangling/b" "$dir/dangling/o"
cp "$dir/in.txt" "$dir/dangling/a/a.txt"
cp "$dir/in.txt" "$dir/dangling/b/b.txt"
ln -s a.kelvane.txt "$dir/dangling/o/b.kelvane.txt"
usage_error dangling-link \
  "$dir/dangling/a/a.txt and $dir/dangling/b/b.txt would both be written to $dir/dangling/o/b.kelvane.txt" -- \
  --numbers --output-dir "$dir/dangling/o" "$dir/dangling/a/a.txt" "$dir/dangling/b/b.txt"
[ -e "$dir/dangling/o/a.kelvane.txt" ] && fail "dangling-link: an output was written"

# A file whose lines end in LF alone, or some of them, is said to read otherwise, also off a
# terminal and for standard input; --quiet and --lf-ends-lines say nothing. The output and the
# exit status are as ever.
printf 'total 5\nabc\n' >"$dir/lf.txt"
printf 'a\r\n\nb\r\n\nc\r\n' >"$dir/mixed.txt"
expect lf-only-warned 0 "kelvane-convert: $dir/lf.txt: LF but no CR in the first MiB: read as one line (--lf-ends-lines reads LF-ended lines)" -- \
  --mask XXXXX "$dir/lf.txt"
same_bytes "$dir/stdout" <(printf 'total\r\n') lf-only-warned
"$kc" --mask XXXXX <"$dir/lf.txt" >"$dir/stdout" 2>"$dir/stderr"
check lf-only-piped 0 "kelvane-convert: standard input: LF but no CR in the first MiB: read as one line (--lf-ends-lines reads LF-ended lines)" $?
expect lone-lfs-warned 0 "kelvane-convert: $dir/mixed.txt: 2 lone LFs in the first MiB: read as data (--lf-ends-lines reads LF-ended lines)" -- \
  --mask X "$dir/mixed.txt"
expect lf-only-quiet 0 "" -- --quiet --mask XXXXX "$dir/lf.txt"
expect lf-only-lf-ends-lines 0 "" -- --lf-ends-lines --mask XXXXX "$dir/lf.txt"

# SIGINT inside a keep pattern's match that backtracks for most of a second: the run stops at
# once with the lines before it, the line it was matching not written.
for i in $(seq 1 30000); do printf '2026 %05d\r\n' "$i"; done >"$dir/dated.txt"
"$kc" --mask XXXXXXXXXX --keep '^2026|(1+1+)+[^1]' -o "$dir/stopped.txt" <"$dir/fifo" \
  2>"$dir/stderr" &
running=$!
exec 3>"$dir/fifo"
{ cat "$dir/dated.txt"; printf '%s\r\n' 1111111111111111111111111111111111111111; } >&3
sleep 0.2
kill -s INT "$running"
exec 3>&-
wait "$running"
got=$?
running=
check SIGINT-in-a-match 130 \
  "kelvane-convert: stopped by SIGINT; $dir/stopped.txt holds the whole lines converted so far" "$got"
same_bytes "$dir/stopped.txt" "$dir/dated.txt" SIGINT-in-a-match

# KELVANE_KERNEL: every level this processor has writes the same bytes; a level it lacks, or a
# value that names none, is refused with 2 before anything is opened.
for level in plain sse2 ssse3 avx2; do
  rm -f "$dir/kernel.txt"
  KELVANE_KERNEL=$level "$kc" --numbers -o "$dir/kernel.txt" "$dir/in.txt" 2>"$dir/stderr"
  status=$?
  if [ "$status" -eq 2 ] && grep -q "this processor lacks $level" "$dir/stderr"; then
    skip "kernel-$level: this processor lacks it"
    continue
  fi
  check "kernel-$level" 0 "" "$status"
  same_bytes "$dir/kernel.txt" "$dir/numbers.expected" "kernel-$level"
done
rm -f "$dir/kernel.txt"
KELVANE_KERNEL=avx9 "$kc" --numbers -o "$dir/kernel.txt" "$dir/in.txt" </dev/null >"$dir/stdout" 2>"$dir/stderr"
status=$?
[ "$status" -eq 2 ] || fail "kernel-unknown: exit status $status, expected 2"
case $(head -n 1 "$dir/stderr") in
  "kelvane-convert: KELVANE_KERNEL=avx9 names no kernel level; this processor has plain"*) ;;
  *) fail "kernel-unknown: stderr '$(head -n 1 "$dir/stderr")'" ;;
esac
[ -e "$dir/kernel.txt" ] && fail "kernel-unknown: the output was created"

# The same bytes as convert_file, the window's run without the window.
if [ -n "$convert_file" ] && [ -n "$make_listing" ]; then
  "$make_listing" 8 3 "$dir/listing.txt" || fail "make_listing failed"
  for conversion in "--mask:XXXXXXXXXX                   XXXXXXXXXX" --numbers; do
    args=("${conversion%%:*}")
    [ "$conversion" = --numbers ] || args+=("${conversion#*:}")
    "$convert_file" "${args[@]}" "$dir/listing.txt" "$dir/reference.txt" || fail "convert_file ${args[0]} failed"
    "$kc" "${args[@]}" -o "$dir/from-file.txt" "$dir/listing.txt" 2>"$dir/stderr"
    check "same-as-convert_file ${args[0]}" 0 "" $?
    same_bytes "$dir/from-file.txt" "$dir/reference.txt" "same-as-convert_file ${args[0]}"
    cat "$dir/listing.txt" | "$kc" "${args[@]}" 2>"$dir/stderr" | cat >"$dir/from-pipe.txt"
    check "same-as-convert_file ${args[0]} piped" 0 "" "${PIPESTATUS[1]}"
    same_bytes "$dir/from-pipe.txt" "$dir/reference.txt" "same-as-convert_file ${args[0]} piped"
  done
else
  skip "same-as-convert_file: needs convert_file and make_listing"
fi

if [ "$failures" -eq 0 ]; then echo "kelvane-convert: all checks passed"; fi
exit $((failures > 0))
