// SPDX-License-Identifier: MIT
// The main window's lists: the four list files read at start and written at close, and
// the buttons that add, remove, load and save entries.
#include "mainwindow.h"

#include "stringlist.h"
#include "trimspaces.h"

#include <QFile>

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
            if (QFile::exists(local(name))) {
                TStringList list;
                list.LoadFromFile(name);
                ListAt(static_cast<TListIndex>(i))->SetEntries(std::move(list.Strings));
            }
            FListOwned[static_cast<std::size_t>(i)] = true;
        }
    } catch (...) {
        // The first unreadable file ends the loading; the lists after it stay empty.
    }
}

void TForm1::SaveListFiles() {
    for (int i = 0; i < kListCount; ++i) {
        if (!FListOwned[static_cast<std::size_t>(i)])
            continue; // the stored list was never read: keep it as it is
        TStringList list;
        list.Strings = ListAt(static_cast<TListIndex>(i))->Entries();
        list.RewriteFile(kListFiles[i]);
    }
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
