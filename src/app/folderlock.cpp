// SPDX-License-Identifier: MIT
#include "folderlock.h"

#include <QDir>

namespace {
const char* const kLockFileName = ".namewick.lock";
} // namespace

bool TFolderLock::Acquire() {
    FLock =
        std::make_unique<QLockFile>(QDir::current().filePath(QString::fromLatin1(kLockFileName)));
    // A run may last for hours: only a lock whose process is gone counts as stale.
    FLock->setStaleLockTime(0);
    return FLock->tryLock(0);
}

std::string TFolderLock::BusyMessage() {
    return "Another run of Namewick is using the folder " +
           QDir::toNativeSeparators(QDir::currentPath()).toLocal8Bit().toStdString();
}
