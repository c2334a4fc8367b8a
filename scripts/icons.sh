#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Renders the application icon's PNG sizes from resources/icons/namewick.svg, and the
# logo at twice its size from resources/logo.svg (needs rsvg-convert, Debian's
# librsvg2-bin, and the DejaVu fonts). The PNGs are kept in git, so a build needs neither.
set -euo pipefail
dir=$(cd "$(dirname "$0")/../resources" && pwd)
for size in 16 24 32 48 64 128 256; do
    rsvg-convert -w "$size" -h "$size" "$dir/icons/namewick.svg" -o "$dir/icons/namewick-$size.png"
done
rsvg-convert -w 146 -h 46 "$dir/logo.svg" -o "$dir/logo@2x.png"
