// SPDX-License-Identifier: MIT
// The main window's lists: the four list files read at start and written at close, and
// the buttons that add, remove, load and save entries.
#include "mainwindow.h"

#include "exception.h"
#include "stringlist.h"
#include "trimspaces.h"

#include <QFile>
#include <QFileInfo>

namespace {

const char* const kListFiles[] = {"list.txt", "onhold.txt", "found.txt", "notfound.txt"};

} // namespace

TListBox* TForm1::ListAt(TListIndex index) const {
    switch (index) {
    case kNames:
        return lbFrom;
    case kOnHold:
        return lbOnHold;
    case kFound:
        return lbFound;
    case kNotFound:
        return lbNotFound;
    case kListCount:
        break;
    }
    return nullptr;
}

void TForm1::LoadListFiles() {
    try {
        for (int i = 0; i < kListCount; ++i) {
            const std::string name = kListFiles[i];
            std::size_t zeroLine = 0;
            if (QFile::exists(local(name)) || QFileInfo(local(name)).isSymLink()) {
                TStringList list;
                zeroLine = list.LoadFromFile(name);
                ListAt(static_cast<TListIndex>(i))->SetEntries(std::move(list.Strings));
            }
            // A list read only in part would cut its file if written back as it is.
            FListOwned[static_cast<std::size_t>(i)] = zeroLine == 0;
            if (zeroLine != 0)
                reportError(name + " holds a zero byte in line " + std::to_string(zeroLine) +
                            ": the list ends before it, and the file is written back only "
                            "when the list is changed");
        }
    } catch (const EFRefusedError& error) {
        // Not a list file at all: said, and left alone like an unreadable one.
        handleException(error);
    } catch (...) {
        // The first unreadable file ends the loading; the lists after it stay empty.
    }
}

void TForm1::SaveListFile(TListIndex index) {
    if (!FListOwned[static_cast<std::size_t>(index)])
        return; // the stored list was never read whole: keep it as it is
    TStringList list;
    list.Strings = ListAt(index)->Entries();
    list.RewriteFile(kListFiles[index]);
}

void TForm1::SaveListFiles() {
    for (int i = 0; i < kListCount; ++i)
        SaveListFile(static_cast<TListIndex>(i));
}

// --- Lists -------------------------------------------------------------------------------

void TForm1::btnAddClick() {
    // Several names pasted at once, one per line, are added one by one.
    bool added = false;
    for (const std::string& line : splitLines(eItem->Bytes())) {
        const std::string name = TrimSpaces(line);
        if (name.empty()) continue;
        lbFrom->AddEntry(name);
        added = true;
    }
    if (added) {
        FListOwned[kNames] = true;
        eItem->clear();
    }
    eItem->setFocus();
    ShowStatus({});
}

void TForm1::btnRemoveClick() {
    if (lbFrom->RemoveSelected()) FListOwned[kNames] = true;
    ShowStatus({});
}

void TForm1::btnAddFromFileClick() {
    if (!dlgLoad.Execute(this)) return;
    TStringList list;
    list.LoadFromFile(dlgLoad.FileName);
    lbFrom->SetEntries(std::move(list.Strings));
    FListOwned[kNames] = true;
}

void TForm1::SaveListByDialog(TListBox* list) {
    if (!dlgSave.Execute(this)) return;
    TStringList entries;
    entries.Strings = list->Entries();
    entries.RewriteFile(dlgSave.FileName);
}

void TForm1::btnSaveFromsClick() {
    SaveListByDialog(lbFrom);
}
void TForm1::btnSaveFoundsClick() {
    SaveListByDialog(lbFound);
}
void TForm1::btnSaveOnHoldClick() {
    SaveListByDialog(lbOnHold);
}
void TForm1::btnSaveNotFoundsClick() {
    SaveListByDialog(lbNotFound);
}
