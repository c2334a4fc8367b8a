// SPDX-License-Identifier: MIT
#pragma once

// Shared by the automatic lookup's tests: the fixture replies, and the registry data as
// bundled, with the user's own configuration and cache kept out of the way.

#include "hostilefiles.h"
#include "registrydata.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

inline QByteArray fixture(const QString& relativePath) {
    QFile file(QStringLiteral(NW_FIXTURES "/") + relativePath);
    if (!file.open(QIODevice::ReadOnly)) qFatal("missing fixture %s", qPrintable(relativePath));
    return file.readAll();
}

// Points XDG_CONFIG_HOME and XDG_CACHE_HOME into a directory of its own for as long as it
// lives, then puts back what they were.
class IsolatedXdg {
  public:
    IsolatedXdg()
        : config(qgetenv("XDG_CONFIG_HOME")), cache(qgetenv("XDG_CACHE_HOME")),
          hadConfig(qEnvironmentVariableIsSet("XDG_CONFIG_HOME")),
          hadCache(qEnvironmentVariableIsSet("XDG_CACHE_HOME")) {
        if (!dir.isValid()) qFatal("no temporary directory");
        qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
        qputenv("XDG_CACHE_HOME", dir.filePath(QStringLiteral("cache")).toLocal8Bit());
        // Unknown TLDs are not taken to whois.iana.org; a test that wants a referral names
        // its own server.
        if (qgetenv("NAMEWICK_IANA_WHOIS").isEmpty()) qputenv("NAMEWICK_IANA_WHOIS", "");
    }
    ~IsolatedXdg() {
        restore("XDG_CONFIG_HOME", hadConfig, config);
        restore("XDG_CACHE_HOME", hadCache, cache);
    }
    IsolatedXdg(const IsolatedXdg&) = delete;
    IsolatedXdg& operator=(const IsolatedXdg&) = delete;
    QString filePath(const QString& name) const { return dir.filePath(name); }
    // Writes a file below the directory, making its folders.
    QString write(const QString& name, const QByteArray& bytes) const {
        const QString path = dir.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

  private:
    static void restore(const char* name, bool wasSet, const QByteArray& value) {
        if (wasSet)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    QTemporaryDir dir;
    QByteArray config, cache;
    bool hadConfig, hadCache;
};

// Puts a link where a cache file is written, as the test row "how" says: "file to a
// decoy", "file to nothing" (a link at the cache file), "folder of another user", "folder
// of the user's own" (a link at the cache folder; another user's needs root). *decoy: the
// file the link points at, which no write may change; empty when there is none.
inline bool planCacheLink(const IsolatedXdg& xdg, const QString& cacheFile, const QString& how,
                          QString* decoy, QString* error) {
    const QString folder = xdg.filePath(QStringLiteral("cache/namewick"));
    // An empty referral cache as it reads, so that only a write through the link is at fault.
    const QByteArray decoyBytes = "{}\n";
    decoy->clear();
    if (how == u"file to a decoy") {
        *decoy = xdg.write(QStringLiteral("decoy.txt"), decoyBytes);
        return makeLink(*decoy, folder + u'/' + cacheFile, error);
    }
    if (how == u"file to nothing") {
        *decoy = xdg.filePath(QStringLiteral("planted"));
        return makeLink(*decoy, folder + u'/' + cacheFile, error);
    }
    if (how == u"folder of another user") {
        *decoy = xdg.write(QStringLiteral("elsewhere/") + cacheFile, decoyBytes);
        return makeLink(xdg.filePath(QStringLiteral("elsewhere")), folder, error, 65534);
    }
    QDir().mkpath(xdg.filePath(QStringLiteral("mine")));
    return makeLink(xdg.filePath(QStringLiteral("mine")), folder, error);
}

// The rows of planCacheLink, with whether the cache is written at all.
inline void addCacheLinkRows() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("written");
    QTest::newRow("file to a decoy") << "file to a decoy" << true;
    QTest::newRow("file to nothing") << "file to nothing" << true;
    QTest::newRow("folder of the user's own") << "folder of the user's own" << true;
    QTest::newRow("folder of another user") << "folder of another user" << false;
}

inline registries::RegistryData loadData(const registries::DataSources& sources = {}) {
    QString error;
    const std::optional<registries::RegistryData> data =
        registries::RegistryData::load(sources, &error);
    if (!data) qFatal("registry data: %s", qPrintable(error));
    return *data;
}

#include "checker.h"

// What one run of a checker handed on.
struct Outcome {
    QList<registries::Result> results;
    registries::Progress last;
    bool finished = false;
    bool cancelled = false;
    QString verdicts() const // "available,unknown,..." in the order the results came
    {
        QStringList texts;
        for (const registries::Result& r : results)
            texts << registries::verdictText(r.verdict);
        return texts.join(u',');
    }
};

// Runs the checker until it finishes (or waitMs pass) and collects what it sent.
inline Outcome runChecker(registries::Checker& checker,
                          std::unique_ptr<registries::CandidateSource> source, int waitMs = 30000) {
    Outcome outcome;
    QObject context;
    QObject::connect(&checker, &registries::Checker::resultReady, &context,
                     [&](const registries::Result& r) { outcome.results << r; });
    QObject::connect(&checker, &registries::Checker::progressChanged, &context,
                     [&](const registries::Progress& p) { outcome.last = p; });
    QObject::connect(&checker, &registries::Checker::finished, &context, [&](bool cancelled) {
        outcome.finished = true;
        outcome.cancelled = cancelled;
    });
    // A loop of its own rather than qWaitFor(), which sleeps between turns of the loop.
    QEventLoop loop;
    QObject::connect(&checker, &registries::Checker::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(waitMs, &loop, &QEventLoop::quit);
    checker.start(std::move(source));
    if (!outcome.finished) loop.exec();
    return outcome;
}

inline Outcome check(const registries::RegistryData& data, const registries::Options& options,
                     const QStringList& names, int waitMs = 30000) {
    registries::Checker checker(data, options);
    return runChecker(checker, std::make_unique<registries::ListSource>(names), waitMs);
}
