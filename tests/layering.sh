#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fails when a layer includes a higher layer, or a folder other than the window's two (and
# the platform's gui folder) includes a widget header.
set -u
src=$1
status=0
widgets='#include *<(QtWidgets/|QApplication|QWidget|QMainWindow|QDialog|QMessageBox|QPushButton|QLabel|QLineEdit|QListWidget|QListView|QPlainTextEdit|QTextEdit|QCheckBox|QRadioButton|QGroupBox|QStatusBar|QTabWidget|QFileDialog|QFrame)'
classic="classic/platform classic/net classic/protocols classic/dialup classic/checking"
lookup="lookup/data lookup/sources lookup/judge lookup/dns lookup/schedule"
for layer in $classic $lookup store alerts frontend serve cli; do
    hits=$(grep -rnE "$widgets" "$src/$layer" --include='*.h' --include='*.cpp' | grep -v "^$src/classic/platform/gui/")
    if [ -n "$hits" ]; then
        echo "widget header outside the window:"; echo "$hits"; status=1
    fi
done
# Every folder with code is known here: a new one must be placed among the layers.
known=" $classic $lookup store alerts alerts/desktop frontend serve cli window classic/window app "
while IFS= read -r dir; do
    rel=${dir#"$src"/}
    case "$known" in *" $rel "*) ;; *)
        case "$rel" in classic/platform/gui|classic/platform/general) ;; *)
            echo "folder $rel is not among the layers of tests/layering.sh"; status=1 ;;
        esac ;;
    esac
done < <(find "$src" -mindepth 2 \( -name '*.h' -o -name '*.cpp' \) -printf '%h\n' | sort -u)
check() { # layer, forbidden layers...
    local layer=$1; shift
    for higher in "$@"; do
        for f in "$src/$higher"/*.h "$src/$higher"/*/*.h; do
            [ -e "$f" ] || continue
            h=$(basename "$f")
            hits=$(grep -rnE "#include *\"$h\"" "$src/$layer" --include='*.h' --include='*.cpp')
            if [ -n "$hits" ]; then echo "$layer includes $higher/$h:"; echo "$hits"; status=1; fi
        done
    done
}
fronts="alerts frontend serve cli window classic/window app"
check classic/platform classic/net classic/protocols classic/dialup classic/checking $lookup store $fronts
check classic/net classic/protocols classic/dialup classic/checking $lookup store $fronts
check classic/protocols classic/dialup classic/checking $lookup store $fronts
check classic/dialup classic/protocols classic/checking $lookup store $fronts
check classic/checking $lookup store $fronts
# The automatic lookup stands on Qt alone: none of the classic components, no other layer;
# and its rooms from the bottom up: data, then sources, judge and dns beside each other,
# then the schedule.
check lookup/data lookup/sources lookup/judge lookup/dns lookup/schedule $classic store $fronts
check lookup/sources lookup/data lookup/judge lookup/dns lookup/schedule $classic store $fronts
check lookup/judge lookup/sources lookup/dns lookup/schedule $classic store $fronts
check lookup/dns lookup/sources lookup/judge lookup/schedule $classic store $fronts
check lookup/schedule $classic store $fronts
# The store stands on Qt Core and SQL alone.
check store $classic $lookup $fronts
# The alerts stand on the store alone; both front ends use them, the shared part does not.
check alerts $classic $lookup frontend serve cli window classic/window app classic/platform/gui
# The front ends: the shared part below both, neither front end sees the other, and the
# command line nothing of the window's platform part; the window's own parts are below
# the classic main window that holds them.
check frontend alerts serve cli window classic/window app classic/platform/gui
# The server for other programs: the lookup, the store and the shared part, no front end
# and none of the classic components; the command line starts it.
check serve $classic cli window classic/window app
check cli window classic/window app classic/platform/gui
check window cli serve classic/window app
check classic/window cli serve app
exit $status
