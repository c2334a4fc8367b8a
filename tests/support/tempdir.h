// SPDX-License-Identifier: MIT
#pragma once

// A temporary working directory for one test: created empty and made the current
// directory; on destruction the previous current directory (and XDG_CONFIG_HOME, when
// isolateConfig() changed it) is restored and the directory is removed with its files.
//
//     TempWorkDir dir;
//     QVERIFY(dir.isValid());
//     dir.isolateConfig(); // the per-user settings file now lives below dir.path()

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

class TempWorkDir {
  public:
    TempWorkDir();
    ~TempWorkDir();
    TempWorkDir(const TempWorkDir&) = delete;
    TempWorkDir& operator=(const TempWorkDir&) = delete;

    bool isValid() const { return FValid; }
    QString path() const { return FDir.path(); }
    QString filePath(const QString& name) const { return FDir.filePath(name); }

    // Points XDG_CONFIG_HOME at path() + "/config" (created) until the fixture goes.
    void isolateConfig();

  private:
    QTemporaryDir FDir;
    QString FPrevious;
    bool FValid = false;
    bool FConfigSet = false;
    bool FHadConfig = false;
    QByteArray FPreviousConfig;
};
