#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fails when a layer includes a higher layer, or a layer other than the window (and the
# platform's gui folder) includes a widget header.
set -u
src=$1
status=0
widgets='#include *<(QtWidgets/|QApplication|QWidget|QMainWindow|QDialog|QMessageBox|QPushButton|QLabel|QLineEdit|QListWidget|QListView|QPlainTextEdit|QTextEdit|QCheckBox|QRadioButton|QGroupBox|QStatusBar|QTabWidget|QFileDialog|QFrame)'
for layer in platform net protocols dialup checking registries store frontend cli; do
    hits=$(grep -rnE "$widgets" "$src/$layer" --include='*.h' --include='*.cpp' | grep -v "^$src/platform/gui/")
    if [ -n "$hits" ]; then
        echo "widget header outside the window:"; echo "$hits"; status=1
    fi
done
check() { # layer, forbidden layers...
    local layer=$1; shift
    for higher in "$@"; do
        for f in "$src/$higher"/*.h; do
            [ -e "$f" ] || continue
            h=$(basename "$f")
            hits=$(grep -rnE "#include *\"$h\"" "$src/$layer" --include='*.h' --include='*.cpp')
            if [ -n "$hits" ]; then echo "$layer includes $higher/$h:"; echo "$hits"; status=1; fi
        done
    done
}
fronts="frontend cli window app"
check platform net protocols dialup checking registries store $fronts
check net protocols dialup checking registries store $fronts
check protocols dialup checking registries store $fronts
check dialup protocols checking registries store $fronts
check checking registries store $fronts
# The automatic lookup stands on Qt alone: none of the socket components, no other layer.
check registries platform net protocols dialup checking store $fronts
# The store stands on Qt Core and SQL alone.
check store platform net protocols dialup checking registries $fronts
# The front ends: the shared part below both, neither front end sees the other, and the
# command line nothing of the window's platform part.
check frontend cli window app platform/gui
check cli window app platform/gui
check window cli app
exit $status
