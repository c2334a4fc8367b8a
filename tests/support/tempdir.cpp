// SPDX-License-Identifier: MIT
#include "tempdir.h"

#include <QDir>

// Remembers the current directory before moving into the temporary one, so the destructor can
// return there; when the temporary directory is invalid, the working directory stays as it was.
TempWorkDir::TempWorkDir() : FPrevious(QDir::currentPath()) {
    FValid = FDir.isValid() && QDir::setCurrent(FDir.path());
}

TempWorkDir::~TempWorkDir() {
    if (FConfigSet) {
        if (FHadConfig)
            qputenv("XDG_CONFIG_HOME", FPreviousConfig);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }
    // Leave the directory before it is removed.
    QDir::setCurrent(FPrevious);
}

void TempWorkDir::isolateConfig() {
    // A second call must not save again: it would record this fixture's own path as the value to
    // restore.
    if (!FConfigSet) {
        // qgetenv() gives an empty array for unset and for empty alike; the flag tells them apart.
        FHadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        FPreviousConfig = qgetenv("XDG_CONFIG_HOME");
        FConfigSet = true;
    }
    const QString config = FDir.filePath("config");
    QDir().mkpath(config);
    qputenv("XDG_CONFIG_HOME", config.toLocal8Bit());
}
