// SPDX-License-Identifier: MIT
// The manual page kept in the tree against the program: every option of every --help is
// described in it, and every subcommand has its section.

#include "programrun.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

class TestManPage : public QObject {
    Q_OBJECT

    QString page;

  private slots:
    void initTestCase() {
        QFile file(QStringLiteral(NAMEWICK_MANPAGE));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // roff writes a hyphen as "\-"; the page's text as a reader sees it.
        page =
            QString::fromUtf8(file.readAll()).replace(QStringLiteral("\\-"), QStringLiteral("-"));
    }

    void everyOptionIsDescribed_data() {
        QTest::addColumn<QString>("command");
        QTest::newRow("window and --batch") << "";
        QTest::newRow("check") << "check";
        QTest::newRow("explain") << "explain";
        QTest::newRow("registry") << "registry";
        QTest::newRow("update-registries") << "update-registries";
        QTest::newRow("history") << "history";
        QTest::newRow("changes") << "changes";
        QTest::newRow("mcp") << "mcp";
        QTest::newRow("serve") << "serve";
    }
    void everyOptionIsDescribed() {
        QFETCH(QString, command);
        QTemporaryDir dir;
        QStringList args = {QStringLiteral("--help")};
        if (!command.isEmpty()) {
            args.prepend(command);
            QVERIFY2(page.contains(QStringLiteral(".SH NAMEWICK ") + command.toUpper()),
                     qPrintable(command));
        }
        const ProgramRun r = runProgram(QStringLiteral(NAMEWICK_EXE), args,
                                        headlessEnvironment(dir.path()), dir.path());
        QCOMPARE(r.exitCode, 0);
        // The options start the lines indented by two; deeper ones continue a description.
        static const QRegularExpression option(
            QStringLiteral("^  (?:-\\w, )?(--[a-z][a-z-]*)(?=[\\s<,]|$)"));
        QStringList options;
        for (const QString& line : QString::fromUtf8(r.out).split(u'\n'))
            if (const auto m = option.match(line); m.hasMatch()) options << m.captured(1);
        QVERIFY2(options.size() >= 3, r.out);
        for (const QString& name : options) {
            const QRegularExpression described(QRegularExpression::escape(name) +
                                               QStringLiteral("(?![a-z-])"));
            QVERIFY2(described.match(page).hasMatch(), qPrintable(name + " is not in the page"));
        }
    }
};

QTEST_GUILESS_MAIN(TestManPage)
#include "tst_manpage.moc"
