#!/usr/bin/env bash
# Checks the window's desktop files. Exit status 77 is a skip: the checking tool is missing.
#
#   desktop_data_test.sh desktop FILE.desktop          desktop-file-validate, with no message
#   desktop_data_test.sh metainfo FILE.xml VERSION     appstreamcli validate, and a release VERSION
#   desktop_data_test.sh icons DIR ID                  DIR/hicolor holds ID in SVG and each PNG
#                                                      size, each PNG as large as its folder says
set -euo pipefail

fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "skip: $*"; exit 77; }

case "${1:-}" in
  desktop)
    file=$2
    id=$(basename "$file" .desktop)
    grep -qx "Icon=$id" "$file" || fail "$file: the icon is not named $id"
    grep -qx 'Exec=kelvane %f' "$file" || fail "$file: no Exec=kelvane %f"
    command -v desktop-file-validate >/dev/null ||
      skip "desktop-file-validate is not installed (Debian: desktop-file-utils)"
    # Warnings and hints leave the status at 0, so any message fails too.
    if ! out=$(desktop-file-validate "$file" 2>&1) || [ -n "$out" ]; then
      printf '%s\n' "$out" >&2
      fail "desktop-file-validate $file"
    fi
    echo "ok: $file"
    ;;
  metainfo)
    file=$2 version=$3
    id=$(basename "$file" .metainfo.xml)
    grep -q "<release version=\"$version\"" "$file" ||
      fail "$file: no release entry for version $version"
    grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$file" ||
      fail "$file: the launchable is not $id.desktop"
    command -v appstreamcli >/dev/null || skip "appstreamcli is not installed (Debian: appstream)"
    # Fails on errors and on warnings.
    appstreamcli validate --no-net "$file" || fail "appstreamcli validate $file"
    ;;
  icons)
    dir=$2/hicolor id=$3
    [ -s "$dir/scalable/apps/$id.svg" ] || fail "no $dir/scalable/apps/$id.svg"
    for size in 16 22 24 32 48 64 128 256; do
      png=$dir/${size}x${size}/apps/$id.png
      [ -s "$png" ] || fail "no $png"
      # The PNG signature, then the IHDR chunk: width and height as 4-byte big-endian numbers.
      [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
        fail "$png is not a PNG"
      read -r width height < <(od -An -j16 -N8 -tu1 "$png" |
        awk '{ print $1*16777216 + $2*65536 + $3*256 + $4, $5*16777216 + $6*65536 + $7*256 + $8 }')
      [ "$width" = "$size" ] && [ "$height" = "$size" ] ||
        fail "$png is ${width}x${height}, not ${size}x${size}"
    done
    echo "ok: $dir"
    ;;
  *)
    echo "usage: desktop_data_test.sh desktop|metainfo|icons ..." >&2
    exit 2
    ;;
esac
