#!/usr/bin/env bash
# Builds the Debian package of a build folder in a scratch folder, and checks what it holds and
# that its programs run from where it unpacks.
#
#   package_test.sh CPACK BUILD_DIR VERSION
#
# Exit status 77 is a skip: cpack, dpkg-deb or dpkg-shlibdeps is missing.
set -euo pipefail

cpack=$1 build=$2 version=$3
id=io.github.kelvane.Kelvane

fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "skip: $*"; exit 77; }

[ -x "$cpack" ] || command -v "$cpack" >/dev/null || skip "cpack is not installed"
command -v dpkg-deb >/dev/null || skip "dpkg-deb is not installed (Debian: dpkg)"
command -v dpkg-shlibdeps >/dev/null || skip "dpkg-shlibdeps is not installed (Debian: dpkg-dev)"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The package, and its staging folder, go into the scratch folder; the build folder is only read.
(cd "$build" && "$cpack" --config CPackConfig.cmake -G DEB -B "$scratch/package") \
  >"$scratch/cpack.log" 2>&1 || { cat "$scratch/cpack.log" >&2; fail "cpack -G DEB"; }
debs=("$scratch"/package/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb"
deb=${debs[0]}
echo "package: $(basename "$deb")"

info=$(dpkg-deb --info "$deb")
printf '%s\n' "$info"
field() { printf '%s\n' "$info" | sed -n "s/^ $1: //p"; }
[ "$(field Package)" = kelvane ] || fail "the package is not named kelvane"
[ "$(field Version)" = "$version" ] || fail "the package's version is not $version"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Section)" ] || fail "no Section"
[ -n "$(field Description)" ] || fail "no Description"
depends=$(field Depends)
[ -n "$depends" ] || fail "no Depends"
for library in libc6 libqt6widgets6; do
  printf '%s\n' "$depends" | grep -Eq "(^|, )$library( |,|$)" || fail "Depends does not name $library"
done

root=$scratch/root
dpkg-deb -x "$deb" "$root"
for file in \
  usr/bin/kelvane \
  usr/bin/kelvane-convert \
  usr/share/man/man1/kelvane.1 \
  usr/share/man/man1/kelvane-convert.1 \
  usr/share/applications/$id.desktop \
  usr/share/metainfo/$id.metainfo.xml \
  usr/share/icons/hicolor/scalable/apps/$id.svg \
  usr/share/icons/hicolor/{16x16,22x22,24x24,32x32,48x48,64x64,128x128,256x256}/apps/$id.png \
  usr/share/doc/kelvane/copyright; do
  [ -s "$root/$file" ] || fail "the package has no /$file"
done
[ -x "$root/usr/bin/kelvane" ] && [ -x "$root/usr/bin/kelvane-convert" ] ||
  fail "the programs are not executable"
grep -q '^MIT License' "$root/usr/share/doc/kelvane/copyright" || fail "copyright is not the licence"

# The metainfo, its desktop entry and its icon, together as installed.
if command -v appstreamcli >/dev/null; then
  appstreamcli validate-tree --no-net "$root" || fail "appstreamcli validate-tree"
else
  echo "appstreamcli is not installed (Debian: appstream): the installed tree is not validated"
fi

convert=$root/usr/bin/kelvane-convert
"$convert" --version | grep -qF "$version" || fail "kelvane-convert --version does not say $version"
printf 'AB 12\r\n' | "$convert" --numbers >"$scratch/out" || fail "kelvane-convert --numbers"
printf '   12\r\n' | cmp - "$scratch/out" || fail "kelvane-convert --numbers wrote $(od -An -c "$scratch/out")"
echo "ok: the package holds the programs, their manual pages and the desktop files"
