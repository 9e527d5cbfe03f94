#!/usr/bin/env bash
# The libraries' boundaries: a library's own sources see its headers and those of what it links,
# and no others. Each probe is one #include line, compiled with exactly the include folders of
# the library's sources (one a line in FOLDERS/LIBRARY); a header the library must not see has to
# fail as not found, and one it must see has to compile, so that the probes can fail at all.
#
#   library_boundaries_test.sh CXX SOURCE-ROOT FOLDERS
set -u
cxx=$1
source=$2
folders=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
. "$(dirname "$0")/check_helpers.sh"

# probe LIBRARY HEADER: compiles `#include "HEADER"` with LIBRARY's include folders, the
# compiler's messages in $dir/messages; its status is the compiler's.
probe() {
  local flags=() folder
  while IFS= read -r folder; do
    [ -n "$folder" ] && flags+=("-I$folder")
  done <"$folders/$1"
  printf '#include "%s"\n' "$2" >"$dir/probe.cpp"
  "$cxx" -std=c++20 -fsyntax-only "${flags[@]}" "$dir/probe.cpp" >"$dir/messages" 2>&1
}

# ready LIBRARY HEADER: whether the probe can say anything: HEADER is in the sources (a probe of
# a header that is gone fails for that reason alone) and LIBRARY is built.
ready() {
  if [ ! -f "$source/$2" ]; then
    fail "$2 is not in the sources"
    return 1
  fi
  if [ ! -f "$folders/$1" ]; then
    skip "$1 is not built"
    return 1
  fi
}

# sees LIBRARY HEADER: LIBRARY's sources can include HEADER.
sees() {
  ready "$1" "$2" || return 0
  if probe "$1" "$2"; then
    echo "ok: $1 sees $2"
  else
    fail "$1 does not see $2:"
    cat "$dir/messages"
  fi
}

# misses LIBRARY HEADER: HEADER is not found from LIBRARY's sources (g++, then clang++ wording).
misses() {
  ready "$1" "$2" || return 0
  if probe "$1" "$2"; then
    fail "$1 sees $2"
  elif grep -qF -e "$2: No such file or directory" -e "'$2' file not found" "$dir/messages"; then
    echo "ok: $1 does not see $2"
  else
    fail "$1 fails on $2 otherwise than for want of it:"
    cat "$dir/messages"
  fi
}

sees textfile textfile/line_reader.h
misses textfile engine/conversion.h

sees engine engine/conversion.h
misses engine ui/form1.h
misses engine cli/convert_command.h
misses engine tests/reference.h

sees convert_command cli/convert_command.h
misses convert_command ui/form1.h
sees kelvane-convert cli/convert_command.h
misses kelvane-convert ui/form1.h

[ "$failures" -eq 0 ]
