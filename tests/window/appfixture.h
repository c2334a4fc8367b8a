// SPDX-License-Identifier: MIT
#pragma once

// A sandbox for one window test: a fresh working directory and settings file, the error
// box and the dialogs answered by the test, and the shell's open recorded.

#include "exception.h"
#include "mainwindow.h"
#include "registryfiles.h"

#include <QByteArray>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <deque>
#include <optional>
#include <string>
#include <vector>

// Records what the window asks the shell to open instead of starting a program.
class TUrlRecorder : public QObject {
    Q_OBJECT
  public:
    QList<QUrl> urls;
  public slots:
    void open(const QUrl& url) { urls << url; }
};

class TAppSandbox {
  public:
    TAppSandbox() {
        FOldCwd = QDir::currentPath();
        // Tests close windows and go on: closing the last one must not end the program.
        if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            app->setQuitOnLastWindowClosed(false);
        QDir root(FDir.path());
        root.mkpath(QStringLiteral("work"));
        root.mkpath(QStringLiteral("config"));
        QDir::setCurrent(work());
        qputenv("XDG_CONFIG_HOME", config().toLocal8Bit());
        // The window records its automatic runs into the default store: the sandbox's.
        FOldData = qgetenv("XDG_DATA_HOME");
        FHadData = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", data().toLocal8Bit());
        setErrorPresenter([this](const std::string& text) { errors.push_back(text); });
        TFileDialog::Answer = [this](const TFileDialog& dialog) -> std::optional<std::string> {
            offered.push_back(dialog.FileName);
            if (answers.empty()) return std::nullopt;
            auto next = answers.front();
            answers.pop_front();
            return next;
        };
        for (const char* scheme : {"file", "http", "https"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &shell, "open");
    }
    ~TAppSandbox() {
        for (const char* scheme : {"file", "http", "https"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        TFileDialog::Answer = nullptr;
        setErrorPresenter(nullptr);
        QDir::setCurrent(FOldCwd);
        if (FHadData)
            qputenv("XDG_DATA_HOME", FOldData);
        else
            qunsetenv("XDG_DATA_HOME");
    }
    TAppSandbox(const TAppSandbox&) = delete;
    TAppSandbox& operator=(const TAppSandbox&) = delete;

    QString work() const { return FDir.filePath(QStringLiteral("work")); }
    QString config() const { return FDir.filePath(QStringLiteral("config")); }
    QString root() const { return FDir.path(); }
    QString data() const { return FDir.filePath(QStringLiteral("data")); }
    QString storeFile() const { return data() + QStringLiteral("/namewick/results.sqlite"); }
    QString registryFile() const { return config() + QStringLiteral("/namewick/user.reg"); }

    // Writes the settings file with these value lines (REGEDIT4 text, e.g.
    // "\"TimeOut\"=\"$3C\"" or "\"Command\"=dword:00000001").
    void writeSettings(const QStringList& valueLines) const {
        QDir().mkpath(config() + QStringLiteral("/namewick"));
        QByteArray text =
            "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Quarn\\Namewick\\Parameters]\r\n";
        for (const QString& line : valueLines)
            text += line.toUtf8() + "\r\n";
        writeFile(registryFile(), text);
    }
    QByteArray settingsText() const { return readFile(registryFile()); }

    // The registry data the window loads: a table as the user file, and a cached bootstrap
    // newer than the bundled one that gives none of the tests' TLDs RDAP.
    void writeRegistryData(const QJsonObject& table) const {
        qputenv("XDG_CACHE_HOME", (root() + "/cache").toLocal8Bit());
        QDir().mkpath(root() + "/cache/namewick");
        QDir().mkpath(config() + "/namewick");
        writeFile(root() + "/cache/namewick/dns.json", kBootstrapWithoutTestTlds);
        writeFile(config() + "/namewick/registries.json", QJsonDocument(table).toJson());
    }
    // The names-to-check list the window loads at start.
    void writeNames(const QStringList& names) const {
        QByteArray list;
        for (const QString& name : names)
            list += name.toUtf8() + "\r\n";
        writeFile(work() + "/list.txt", list);
    }

    static void writeFile(const QString& name, const QByteArray& bytes) {
        QFile file(name);
        QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(name));
        file.write(bytes);
    }
    static QByteArray readFile(const QString& name) {
        QFile file(name);
        if (!file.open(QIODevice::ReadOnly)) return QByteArray("<missing>");
        return file.readAll();
    }

    std::vector<std::string> errors;                // texts of the error box, in order
    std::deque<std::optional<std::string>> answers; // next dialog answers (nullopt: cancel)
    std::vector<std::string> offered;               // the initial file name of each dialog
    TUrlRecorder shell;

  private:
    QTemporaryDir FDir;
    QString FOldCwd;
    QByteArray FOldData;
    bool FHadData = false;
};

inline std::vector<std::string> entriesOf(const TListBox* list) {
    return list->Entries();
}
