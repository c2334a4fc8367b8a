#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Renders the application icon's PNG sizes from resources/icons/namewick.svg (needs
# rsvg-convert, Debian's librsvg2-bin). The PNGs are kept in git, so a build needs neither.
set -euo pipefail
dir=$(cd "$(dirname "$0")/../resources/icons" && pwd)
for size in 16 24 32 48 64 128 256; do
    rsvg-convert -w "$size" -h "$size" "$dir/namewick.svg" -o "$dir/namewick-$size.png"
done
