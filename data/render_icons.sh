#!/usr/bin/env bash
# Renders the PNG sizes of Kelvane's icon from its SVG, into icons/hicolor/NxN/apps beside it.
# The PNGs are kept in the repository, so that a build needs no SVG renderer; run this after a
# change to the SVG. Needs rsvg-convert (Debian: librsvg2-bin).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/icons/hicolor"
id=io.github.kelvane.Kelvane
for size in 16 22 24 32 48 64 128 256; do
  mkdir -p "${size}x${size}/apps"
  rsvg-convert --width "$size" --height "$size" --output "${size}x${size}/apps/$id.png" \
    "scalable/apps/$id.svg"
done
