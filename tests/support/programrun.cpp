// SPDX-License-Identifier: MIT
#include "programrun.h"

#include <QProcess>

namespace {
// Starts a child process in an environment prepared under a test's own root, feeds it its input
// and collects its exit code and both output streams, blocking the caller throughout.
constexpr int kRunMs = 60000;
}

QProcessEnvironment headlessEnvironment(const QString& root) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/cache"));
    env.insert(QStringLiteral("NAMEWICK_IANA_WHOIS"), QString()); // never whois.iana.org
    env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
    return env;
}

ProgramRun runProgram(const QString& program, const QStringList& args,
                      const QProcessEnvironment& environment, const QString& workingDirectory,
                      const QByteArray& input) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(workingDirectory);
    process.start(program, args);
    process.write(input);
    // Ends the child's stdin once the input is written; a program that reads to end of file would
    // otherwise wait until kRunMs runs out.
    process.closeWriteChannel();
    ProgramRun run;
    // On a timeout the untouched result is returned, so exitCode stays -1 and partial output is
    // dropped.
    if (!process.waitForFinished(kRunMs)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}
