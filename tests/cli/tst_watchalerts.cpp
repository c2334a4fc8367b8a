// SPDX-License-Identifier: MIT
// The alerts of `watch run`, end to end, as child processes against scripted WHOIS peers on
// loopback: a webhook received over HTTPS by a receiver with the test's own CA (its body,
// its secret kept out of every line, a failure retried on the next run), a desktop
// notification through a session bus the test starts with a stand-in notification service,
// and a mail handed to a sendmail that is a script on the child's PATH. A name free today
// is watched until it gets registered. Nothing reaches a real bus, address or server.

#include "httpsreceiver.h"
#include "programrun.h"
#include "registryfiles.h"
#include "scriptedpeer.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

constexpr int kRunMs = 60000;

// The stand-in for the desktop's notification service: it keeps what it was sent.
class NotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
  public:
    struct Shown {
        QString app;
        QString summary;
        QString body;
    };
    QList<Shown> shown;

    QStringList capabilities = {QStringLiteral("body"), QStringLiteral("body-markup")};

  public slots:
    QStringList GetCapabilities() { return capabilities; }
    uint Notify(const QString& app, uint, const QString&, const QString& summary,
                const QString& body, const QStringList&, const QVariantMap&, int) {
        shown << Shown{app, summary, body};
        return uint(shown.size());
    }
};

} // namespace

class TestWatchAlerts : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    QJsonObject table;
    QProcessEnvironment environment;

    QString path(const QString& name) const { return dir->filePath(name); }

    void writeFile(const QString& name, const QByteArray& bytes) const {
        QFile file(path(name));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // .net on peer: "No match" is available, a "Domain Name:" line taken.
    void serve(const ScriptedPeer& peer) {
        QJsonObject entry = whoisEntry(peer.port());
        entry["registered"] = QJsonArray{"Domain Name:"};
        table["net"] = entry;
        writeFile("registries.json", QJsonDocument(table).toJson());
    }

    // The program with the test's environment, its event loop running meanwhile: the
    // receivers of its alerts live on this thread.
    ProgramRun run(const QStringList& args) const {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(dir->path());
        process.start(QStringLiteral(NAMEWICK_EXE), args);
        ProgramRun r;
        if (!process.waitForStarted()) return r;
        QElapsedTimer clock;
        clock.start();
        while (process.state() != QProcess::NotRunning && clock.elapsed() < kRunMs)
            QTest::qWait(20);
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
            return r;
        }
        r.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
        r.out = process.readAllStandardOutput();
        r.err = process.readAllStandardError();
        return r;
    }

    ProgramRun watchRun(const QStringList& more = {}) const {
        return run(QStringList{"watch", "run", "--due", "0s", "--timeout", "10", "--registries",
                               path("registries.json"), "--bootstrap", path("dns.json")} +
                   more);
    }

  private slots:
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        table = {};
        writeFile("dns.json", kBootstrapWithoutTestTlds);
        writeFile("registries.json", "{}");
        environment = headlessEnvironment(dir->path());
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    }
    void cleanup() { dir.reset(); }

    // A name free today, watched with two webhooks: its first result and then its
    // registration reach both in their forms; the second change's JSON hook fails once
    // (500), is said once and kept, and the next run delivers it though nothing is due.
    // The URLs' paths and queries appear in no line of any run and not in watch list.
    void webhooksWithARetry() {
        HttpsReceiver receiver;
        QVERIFY2(receiver.start(), qPrintable(receiver.error()));
        const QString base = QStringLiteral("https://127.0.0.1:%1").arg(receiver.port());
        const QString json = base + "/hooks/T0/s3cr3t-path?token=s3cr3t-query";
        const QString text = "text+" + base + "/s3cr3t-topic";
        const QByteArray shownJson = (base + "/…").toUtf8();
        const QByteArray shownText = ("text+" + base + "/…").toUtf8();
        QList<QByteArray> printed;

        ScriptedPeer free(replyWith("No match for it\r\n"));
        serve(free);
        ProgramRun r = run({"watch", "add", "a.net", "--notify", json, "--notify", text});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, "a.net: watching, alerts to " + shownJson + ", " + shownText + "\n");
        printed << r.out << r.err;

        const QStringList cacert = {"--cacert", receiver.caCertificateFile()};
        receiver.answerWith({200, 200, 500, 200, 200});
        r = watchRun(cacert);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QByteArray("a.net none -> available\n"));
        printed << r.out << r.err;
        QCOMPARE(receiver.requests().size(), 2);
        const HttpsReceiver::Request first = receiver.requests().at(0);
        QCOMPARE(first.method, QByteArray("POST"));
        QCOMPARE(first.target, QByteArray("/hooks/T0/s3cr3t-path?token=s3cr3t-query"));
        QCOMPARE(first.headers.value("content-type"), QByteArray("application/json"));
        const QJsonObject body = QJsonDocument::fromJson(first.body).object();
        QVERIFY2(body["text"].toString().startsWith("a.net: none -> available\n"), first.body);
        QCOMPARE(body["content"], body["text"]);
        QCOMPARE(body["alert"].toObject()["name"].toString(), QString("a.net"));
        QCOMPARE(body["alert"].toObject()["verdict"].toString(), QString("available"));
        const HttpsReceiver::Request plain = receiver.requests().at(1);
        QCOMPARE(plain.target, QByteArray("/s3cr3t-topic"));
        QCOMPARE(plain.headers.value("title"), QByteArray("a.net: none -> available"));
        QVERIFY2(plain.headers.value("content-type").startsWith("text/plain"), plain.body);
        QVERIFY2(plain.body.startsWith("a.net: none -> available\nverdict: none -> available\n"),
                 plain.body);

        // Registered now: the JSON hook fails, the text one still gets its alert.
        ScriptedPeer taken(replyWith("Domain Name: a.net\r\n"));
        serve(taken);
        r = watchRun(cacert);
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.out, QByteArray("a.net available -> reserved\n"));
        QCOMPARE(r.err, "namewick: alert to " + shownJson +
                            " failed: the server answered HTTP status 500; it will be retried "
                            "on the next run\n");
        printed << r.out << r.err;
        QCOMPARE(receiver.requests().size(), 4);
        QVERIFY2(receiver.requests().at(3).body.startsWith("a.net: available -> reserved\n"),
                 receiver.requests().at(3).body);

        r = run({"watch", "list"});
        QVERIFY2(r.out.contains("alerts to " + shownJson + ", " + shownText + "\n"), r.out);
        printed << r.out << r.err;

        // Nothing is due; the alert that failed goes now, and only it.
        r = run(QStringList{"watch", "run", "--registries", path("registries.json"), "--bootstrap",
                            path("dns.json")} +
                cacert);
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.err.startsWith("nothing is due"), r.err);
        printed << r.out << r.err;
        QCOMPARE(receiver.requests().size(), 5);
        const HttpsReceiver::Request retried = receiver.requests().at(4);
        QCOMPARE(retried.target, first.target);
        QVERIFY2(QJsonDocument::fromJson(retried.body)
                     .object()["text"]
                     .toString()
                     .startsWith("a.net: available -> reserved\n"),
                 retried.body);
        r = watchRun(cacert);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(receiver.requests().size(), 5); // no change, nothing pending

        for (const QByteArray& line : printed)
            QVERIFY2(!line.contains("s3cr3t"), line);
        QFile store(path("data/namewick/results.sqlite"));
        QCOMPARE(store.permissions() &
                     ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
                 QFile::Permissions());
    }

    // Through a session bus the test starts: the first alert finds no notification service
    // and waits; once the stand-in holds the name, the next run shows both in order.
    void desktopNotification() {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (program.isEmpty()) QSKIP("dbus-daemon is not installed; scripts/deps.sh installs it");
        writeFile(
            "bus.conf",
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
            "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:path=" +
                path("bus").toUtf8() +
                "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                "<allow own=\"*\"/></policy></busconfig>\n");
        QProcess daemon;
        const auto stop = qScopeGuard([&daemon] {
            daemon.terminate();
            daemon.waitForFinished(10000);
        });
        daemon.start(program, {"--config-file=" + path("bus.conf"), "--print-address=1", "--nofork",
                               "--nopidfile"});
        QVERIFY(daemon.waitForStarted());
        QVERIFY(daemon.waitForReadyRead(10000));
        const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
        QVERIFY2(address.startsWith("unix:"), qPrintable(address));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        {
            QDBusConnection bus = QDBusConnection::connectToBus(address, "test-bus");
            QVERIFY2(bus.isConnected(), qPrintable(bus.lastError().message()));
            NotificationService service;
            QVERIFY(bus.registerObject("/org/freedesktop/Notifications", &service,
                                       QDBusConnection::ExportAllSlots));

            ScriptedPeer free(replyWith("No match for it\r\n"));
            serve(free);
            QCOMPARE(run({"watch", "add", "a.net", "--notify", "desktop"}).exitCode, 0);
            ProgramRun r = watchRun();
            QCOMPARE(r.exitCode, 1);
            QVERIFY2(r.err.startsWith("namewick: alert to desktop failed: the notification "
                                      "service: ") &&
                         r.err.endsWith("; it will be retried on the next run\n"),
                     r.err);
            QVERIFY(service.shown.isEmpty());

            QVERIFY(bus.registerService("org.freedesktop.Notifications"));
            ScriptedPeer taken(replyWith("Domain Name: a.net\r\n"));
            serve(taken);
            r = watchRun();
            QCOMPARE(r.exitCode, 0);
            QCOMPARE(r.err, QByteArray());
            QCOMPARE(service.shown.size(), 2);
            QCOMPARE(service.shown[0].app, QString("Namewick"));
            QCOMPARE(service.shown[0].summary, QString("a.net: none -> available"));
            // It reads markup: the body comes escaped.
            QCOMPARE(
                service.shown[0].body,
                QString(
                    "verdict: none -&gt; available\nstage: not known -&gt; released\nchecked: ") +
                    service.shown[0].body.section("checked: ", 1));
            QCOMPARE(service.shown[1].summary, QString("a.net: available -> reserved"));
            QVERIFY2(service.shown[1].body.startsWith("verdict: available -&gt; reserved\n"),
                     qPrintable(service.shown[1].body));

            // One that does not gets the text as it is.
            service.capabilities = QStringList{"body"};
            ScriptedPeer free2(replyWith("No match for it\r\n"));
            serve(free2);
            QCOMPARE(watchRun().exitCode, 0);
            QCOMPARE(service.shown.size(), 3);
            QVERIFY2(service.shown[2].body.startsWith("verdict: reserved -> available\n"),
                     qPrintable(service.shown[2].body));
            bus.unregisterService("org.freedesktop.Notifications");
        }
        QDBusConnection::disconnectFromBus("test-bus");
    }

    // sendmail is a script first on the child's PATH: it gets the message on stdin with
    // the recipients taken from its headers (-t), the address never among its arguments.
    void mailThroughSendmail() {
        QVERIFY(QDir().mkpath(path("bin")));
        writeFile("bin/sendmail", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n"
                                  "cat >> \"$0.mail\"\nprintf '\\n--\\n' >> \"$0.mail\"\n"
                                  "[ ! -e \"$0.fail\" ]\n");
        QVERIFY(QFile::setPermissions(path("bin/sendmail"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        environment.insert("PATH", path("bin") + ":" + environment.value("PATH"));
        writeFile("bin/sendmail.fail", "");

        ScriptedPeer free(replyWith("No match for it\r\n"));
        serve(free);
        QCOMPARE(
            run({"watch", "add", "a.net", "--notify", "mail:watcher@example.invalid"}).exitCode, 0);
        ProgramRun r = watchRun();
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.err, "namewick: alert to mail:watcher@example.invalid failed: " +
                            path("bin/sendmail").toUtf8() +
                            " exited with status 1; it will be retried on the next run\n");
        QFile::remove(path("bin/sendmail.fail"));
        QFile::remove(path("bin/sendmail.mail"));

        ScriptedPeer taken(replyWith("Domain Name: a.net\r\n"));
        serve(taken);
        r = watchRun();
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.err, QByteArray());
        QFile args(path("bin/sendmail.args"));
        QVERIFY(args.open(QIODevice::ReadOnly));
        QCOMPARE(args.readAll(), QByteArray("-t\n-oi\n"));
        QFile mail(path("bin/sendmail.mail"));
        QVERIFY(mail.open(QIODevice::ReadOnly));
        const QByteArray all = mail.readAll();
        // Two messages in order: the first result kept from the failed run, then the change.
        const qsizetype second = all.indexOf("\n--\n") + 4;
        QVERIFY2(second > 4, all);
        const QByteArray one = all.left(second);
        const QByteArray two = all.mid(second);
        QVERIFY2(one.startsWith("To: watcher@example.invalid\nSubject: Namewick: a.net: none -> "
                                "available\nDate: "),
                 one);
        QVERIFY2(two.startsWith("To: watcher@example.invalid\nSubject: Namewick: a.net: "
                                "available -> reserved\n"),
                 two);
        QVERIFY2(two.contains("\nContent-Type: text/plain; charset=utf-8\n") &&
                     two.contains("\n\na.net: available -> reserved\nverdict: available -> "
                                  "reserved\nstage: released -> not known\nchecked: "),
                 two);
    }

    // What --notify refuses, before anything is stored: a mail address that could become
    // an option or a header, a webhook in the clear, anything else.
    void refusedTargets_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("option") << "mail:-oQ/tmp@x.invalid"
                                << QByteArray("not a mail address: \"-oQ/tmp@x.invalid\"");
        QTest::newRow("header") << "mail:a@b.invalid\nBcc: c@d.invalid"
                                << QByteArray("not a mail address: \"a@b.invalid\\x0aBcc:");
        QTest::newRow("two") << "mail:a@b.invalid,c@d.invalid"
                             << QByteArray("not a mail address: ");
        QTest::newRow("http") << "http://hooks.invalid/s3cr3t"
                              << QByteArray("http://hooks.invalid/…: a webhook must be https://");
        QTest::newRow("word") << "pager" << QByteArray("--notify takes desktop, mail:ADDRESS");
    }
    void refusedTargets() {
        QFETCH(QString, target);
        QFETCH(QByteArray, message);
        const ProgramRun r = run({"watch", "add", "a.net", "--notify", target});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.startsWith("namewick: error: " + message), r.err);
        QVERIFY2(!r.err.contains("s3cr3t"), r.err);
        QCOMPARE(run({"watch", "list"}).out, QByteArray());
    }

    // The user timer's service runs `watch run` on the default store, and the line it runs
    // is one the program takes.
    void timerRunsWatch() {
        QFile unit(QStringLiteral(NAMEWICK_DEPLOY "/namewick-watch.service"));
        QVERIFY(unit.open(QIODevice::ReadOnly));
        QByteArray exec;
        for (const QByteArray& line : unit.readAll().split('\n'))
            if (line.startsWith("ExecStart=")) exec = line.mid(10);
        QVERIFY2(exec.startsWith("%h/.local/bin/namewick watch run"), exec);
        const QStringList words = QProcess::splitCommand(QString::fromUtf8(exec));
        const ProgramRun r = run(words.mid(1));
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.err, "nothing is due: no names are watched (namewick watch add NAME...)\n");
        QFile timer(QStringLiteral(NAMEWICK_DEPLOY "/namewick-watch.timer"));
        QVERIFY(timer.open(QIODevice::ReadOnly));
        QVERIFY(timer.readAll().contains("\nOnCalendar="));
    }
};

QTEST_MAIN(TestWatchAlerts)
#include "tst_watchalerts.moc"
