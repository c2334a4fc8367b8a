// SPDX-License-Identifier: MIT
// The WHOIS client against scripted loopback servers: the bytes on the wire, the reply
// kept byte for byte, and what a failure leaves behind.

#include "outcome.h"
#include "scriptedpeer.h"
#include "whoisclient.h"

#include <QtTest>

#include <string>

namespace {

// Each test runs a real exchange between a TagWhoIs and a peer on loopback that plays a fixed
// script, then compares what the peer received, what the client holds as its reply and which
// events it raised. EventLog turns the client's callbacks into strings, so that a whole run can be
// checked as one ordered list. Its handlers capture this, so the log must stay where it is once
// attached, and only events raised after attach are seen. Failures are caught by outcome(), which
// gives the exception's class and message as text, or "ok".
struct EventLog {
    QStringList events;
    void attach(TagWhoIs& w) {
        w.OnOpen = [this](QObject*) { events << "open"; };
        w.OnSendingQuery = [this](QObject*) { events << "sending"; };
        w.OnClosing = [this](QObject*) { events << "closing"; };
        w.OnClosed = [this](QObject*) { events << "closed"; };
        w.OnCancel = [this](QObject*) { events << "cancel"; };
        w.OnError = [this](QObject*, std::string& msg) {
            events << "error:" + QString::fromStdString(msg);
        };
        // withoutProgress() drops entries by the word "progress" at their start, so the two must
        // change together.
        w.OnProgress = [this](QObject*, int perc, int transferred) {
            events << QString("progress %1 %2").arg(perc).arg(transferred);
        };
    }
    // The events without the progress in between blocks, whose number depends on how
    // the bytes arrive.
    QStringList withoutProgress() const {
        QStringList e;
        for (const QString& s : events)
            if (!s.startsWith("progress")) e << s;
        return e;
    }
};

// The conversion goes by length, so a zero byte inside the reply does not cut it short.
QByteArray replyOf(TagWhoIs& w) {
    return QByteArray::fromStdString(w.Reply().Data());
}

} // namespace

// Qt Test runs the private slots in order and pairs each test with the _data slot of the same
// name. Each test makes its own client and peer, so none depends on another's reply or events.
class TestWhoisClient : public QObject {
    Q_OBJECT

  private slots:
    // The object is gone at the end of the statement, so the setting reaches later tests only as
    // state that instances share.
    void initTestCase() { TagWhoIs().SetWinsockLoaded(true); }

    void defaults() {
        TagWhoIs w;
        QCOMPARE(int(w.DefaultPort), 43);
        QCOMPARE(w.ServiceName, std::string("whois"));
        QCOMPARE(w.TimeOut(), 60);
    }

    // The query and CR LF, and nothing else, reach the server.
    void queryOnTheWire_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QByteArray>("wire");
        QTest::newRow("name") << "example.com" << QByteArray("example.com\r\n");
        QTest::newRow("empty query") << "" << QByteArray("\r\n");
        // Spaces at both ends and capitals must survive: 19 characters go in and 21 bytes come
        // out, the last two being CR LF.
        QTest::newRow("sent as held")
            << " -T dn Example.COM " << QByteArray(" -T dn Example.COM \r\n");
    }
    void queryOnTheWire() {
        QFETCH(QString, query);
        QFETCH(QByteArray, wire);
        ScriptedPeer peer(ScriptedPeer::Script().readUntil("\r\n").send("No match\r\n").close());
        TagWhoIs w;
        w.Server = loopback(peer.port());
        w.Query = query.toStdString();
        w.Execute();
        // The peer has to be done with its script before its record of received bytes is compared.
        QVERIFY(peer.waitFinished(1));
        QCOMPARE(peer.received(0), wire);
        QCOMPARE(replyOf(w), QByteArray("No match\r\n"));
    }

    // The port behind ":" wins over DefaultPort and the service entry; without one, an
    // unknown service falls back to DefaultPort.
    void serverPort_data() {
        QTest::addColumn<bool>("portInServer");
        QTest::newRow("host:port") << true;
        QTest::newRow("DefaultPort") << false;
    }
    void serverPort() {
        QFETCH(bool, portInServer);
        ScriptedPeer peer(ScriptedPeer::Script().readUntil("\r\n").send("here").close());
        TagWhoIs w;
        if (portInServer) {
            w.Server = loopback(peer.port());
            // A decoy: if this port were used despite the one in Server, the peer would not be
            // reached and "here" would not arrive.
            w.DefaultPort = 1;
        } else {
            w.Server = "127.0.0.1";
            // With the default "whois", a system that lists the service could give port 43 instead
            // of the peer's.
            w.ServiceName = "nw-no-such-service";
            w.DefaultPort = peer.port();
        }
        w.Query = "q";
        w.Execute();
        QCOMPARE(replyOf(w), QByteArray("here"));
    }

    void replyByteForByte() {
        // Mixes CR LF, a lone LF, a lone CR, an empty line and a zero byte, 20055 bytes in all.
        // The explicit 11 is needed because the literal would otherwise end at its zero byte.
        const QByteArray reply =
            QByteArray("Domain: example.com\r\nStatus: free\nNote\rx\r\n\r\n") +
            QByteArray("zero\0byte\n\n", 11) + QByteArray(20000, 'y');
        ScriptedPeer peer(ScriptedPeer::Script().readUntil("\r\n").send(reply).close());
        TagWhoIs w;
        EventLog log;
        log.attach(w);
        w.Server = loopback(peer.port());
        w.Query = "example.com";
        w.Execute();
        QCOMPARE(replyOf(w), reply);
        QCOMPARE(w.Reply().Position(), std::size_t(0));
        // When the server ends the connection, "closed" comes both before and after "closing"; in
        // cancelClosesOnce it comes once.
        QCOMPARE(log.withoutProgress(),
                 QStringList({"open", "sending", "closed", "closing", "closed"}));
        QCOMPARE(log.events.at(2), QString("progress 0 0"));
        // The last three events are the closing ones, so the fourth from the end is the final
        // progress report, with the full count of 20055.
        QCOMPARE(log.events.at(log.events.size() - 4), QString("progress -1 %1").arg(reply.size()));
    }

    // A failure before reception keeps the previous reply; one during reception keeps
    // what arrived so far.
    void failureKeepsReply_data() {
        QTest::addColumn<bool>("duringReception");
        QTest::addColumn<QString>("raised");
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("refused before reception")
            << false << "ESocketError: [10061] Connection refused" << QByteArray("first reply");
        QTest::newRow("silent during reception")
            << true << "ETimedOutError: Operation timed out" << QByteArray("partial");
    }
    void failureKeepsReply() {
        QFETCH(bool, duringReception);
        QFETCH(QString, raised);
        QFETCH(QByteArray, reply);
        ScriptedPeer peer(ScriptedPeer::Script().readUntil("\r\n").send("first reply").close());
        peer.addScript(ScriptedPeer::Script().readUntil("\r\n").send("partial").silent());
        TagWhoIs w;
        w.Server = loopback(peer.port());
        w.Query = "a";
        w.Execute();
        QCOMPARE(replyOf(w), QByteArray("first reply"));

        // Attached only after the first exchange, so the log holds the failing one alone.
        EventLog log;
        log.attach(w);
        w.SetTimeOut(1);
        w.Server = duringReception ? loopback(peer.port()) : loopback(ScriptedPeer::unusedPort());
        QCOMPARE(outcome([&] { w.Execute(); }), raised);
        QCOMPARE(replyOf(w), reply);
        // The filter matches "closing" and "closed" and leaves out the events before them, so one
        // expectation serves both rows: even a refused connection reports its closing once.
        QCOMPARE(log.withoutProgress().filter("clos"), QStringList({"closing", "closed"}));
    }

    void emptyServer() {
        TagWhoIs w;
        EventLog log;
        log.attach(w);
        QCOMPARE(outcome([&] { w.Execute(); }),
                 QString("ESocketError: Server property is required"));
        // "open" is raised before Server is checked, and no closing events follow. The event
        // carries the bare message, without the class name that outcome() adds.
        QCOMPARE(log.events, QStringList({"open", "error:Server property is required"}));
    }

    // A cancel while the reply is awaited closes the connection once.
    void cancelClosesOnce() {
        TagWhoIs w;
        EventLog log;
        log.attach(w);
        // Cancel is called only once the query has been read, which puts "cancel" after "sending".
        // The script refers to w, so w is declared before the peer and outlives it.
        ScriptedPeer peer(
            ScriptedPeer::Script().readUntil("\r\n").onMainThread([&] { w.Cancel(); }).silent());
        // Long enough that the cancel, not a time-out, ends the wait.
        w.SetTimeOut(30);
        w.Server = loopback(peer.port());
        w.Query = "example.com";
        QCOMPARE(outcome([&] { w.Execute(); }),
                 QString("ECanceledError: Operation has been canceled"));
        QCOMPARE(log.withoutProgress(),
                 QStringList({"open", "sending", "cancel", "closing", "closed",
                              "error:Operation has been canceled"}));
        QVERIFY(peer.waitFinished(1));
        QCOMPARE(peer.received(0), QByteArray("example.com\r\n"));
    }

    // The component survives a failure: the next Execute works normally.
    void nextExchangeAfterFailure() {
        // The first connection meets silence and the second gets the answer, both on one port, so
        // Server stays as set. Query is left empty, and its bare CR LF is enough to satisfy
        // readUntil.
        ScriptedPeer peer(ScriptedPeer::Script().readUntil("\r\n").silent());
        peer.addScript(ScriptedPeer::Script().readUntil("\r\n").send("again").close());
        TagWhoIs w;
        w.SetTimeOut(1);
        w.Server = loopback(peer.port());
        QCOMPARE(outcome([&] { w.Execute(); }), QString("ETimedOutError: Operation timed out"));
        w.SetTimeOut(30);
        QCOMPARE(outcome([&] { w.Execute(); }), QString("ok"));
        QCOMPARE(replyOf(w), QByteArray("again"));
    }
};

QTEST_GUILESS_MAIN(TestWhoisClient)
#include "tst_whoisclient.moc"
