#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fails when a layer below the application includes a widget header or a higher layer.
set -u
src=$1
status=0
widgets='#include *<(QtWidgets/|QApplication|QWidget|QMainWindow|QDialog|QMessageBox|QPushButton|QLabel|QLineEdit|QListWidget|QListView|QPlainTextEdit|QTextEdit|QCheckBox|QRadioButton|QGroupBox|QStatusBar|QTabWidget|QFileDialog|QFrame)'
for layer in platform net protocols dialup checking registries store; do
    hits=$(grep -rnE "$widgets" "$src/$layer" --include='*.h' --include='*.cpp' | grep -v "^$src/platform/gui/")
    if [ -n "$hits" ]; then
        echo "widget header below the application:"; echo "$hits"; status=1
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
check platform net protocols dialup checking registries app
check net protocols dialup checking registries app
check protocols dialup checking registries app
check dialup protocols checking registries app
check checking registries app
# The automatic lookup stands on Qt alone: none of the socket components, no other layer.
check registries platform net protocols dialup checking store app
# The store stands on Qt Core and SQL alone.
check store platform net protocols dialup checking registries app
exit $status
