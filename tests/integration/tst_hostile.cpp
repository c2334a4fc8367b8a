// SPDX-License-Identifier: MIT
// Hostile peers and hostile input, through the window's batch run: a peer that misbehaves
// fails (or bounds) only its own lookup, the run goes on, and no text of the user or the
// list reaches a shell or puts a line break onto the wire.

#include "appfixture.h"

#include "httpclient.h"
#include "report.h"
#include "scriptedpeer.h"
#include "socketcomponent.h"
#include "whoisclient.h"

#include <QFile>
#include <QRadioButton>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using Script = ScriptedPeer::Script;
using Entries = std::vector<std::string>;
using ByteLines = QList<QByteArray>;
Q_DECLARE_METATYPE(ScriptedPeer::Script)

namespace {

constexpr int kTimeOut = 2; // seconds; every lookup that stalls ends within it

const QByteArray kNoHitWhois = "No match for the name.\r\n";
const QByteArray kNoHitWeb = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nno match\r\n";

Script whoisAnswer(const QByteArray& reply) {
    return Script().readUntil("\r\n").send(reply).close();
}
Script webAnswer(const QByteArray& response) {
    return Script().readUntil("\r\n\r\n").send(response).close();
}

// A settings value given as bytes, so it may hold line breaks.
QString regBytes(const QByteArray& bytes) {
    QString text = QStringLiteral("hex(1):");
    for (const char c : bytes + QByteArray(1, '\0'))
        text += QString::asprintf("%02x,", static_cast<unsigned char>(c));
    text.chop(1);
    return text;
}

QByteArray report() {
    return TAppSandbox::readFile(QString::fromUtf8(kReportFileName));
}

QByteArray bytesOf(const std::string& s) {
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

// A recorder for the post-lookup command: every call writes its arguments to a file of its
// own, each as its length, ":", the bytes and a line break, so an argument that holds a
// line break is still read back whole.
QString makeRecorder(const QString& root, const QString& outDir) {
    QDir().mkpath(outDir);
    const QString script = root + "/record.sh";
    TAppSandbox::writeFile(script, "#!/bin/sh\nout=\"" + outDir.toUtf8() +
                                       "/$$\"\nfor a in \"$@\"; do printf '%s:%s\\n' "
                                       "\"${#a}\" \"$a\"; done > \"$out.tmp\"\n"
                                       "mv \"$out.tmp\" \"$out\"\n");
    QFile::setPermissions(script,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return script;
}

int finishedCalls(const QString& outDir) {
    return int(QDir(outDir).entryList({QStringLiteral("[0-9]*")}, QDir::Files).size() -
               QDir(outDir).entryList({QStringLiteral("*.tmp")}, QDir::Files).size());
}

// The argument lists of all finished calls, in no particular order; an unreadable record
// gives a list holding "<malformed>".
QList<ByteLines> recordedCalls(const QString& outDir) {
    QList<ByteLines> calls;
    for (const QString& f : QDir(outDir).entryList(QDir::Files)) {
        if (f.endsWith(QLatin1String(".tmp"))) continue;
        const QByteArray text = TAppSandbox::readFile(outDir + "/" + f);
        ByteLines args;
        qsizetype at = 0;
        while (at < text.size()) {
            const qsizetype colon = text.indexOf(':', at);
            bool ok = false;
            const qsizetype length = colon < 0 ? -1 : text.mid(at, colon - at).toLongLong(&ok);
            if (!ok || length < 0 || colon + 1 + length >= text.size() ||
                text.at(colon + 1 + length) != '\n') {
                args = {"<malformed>"};
                break;
            }
            args << text.mid(colon + 1, length);
            at = colon + 2 + length;
        }
        calls << args;
    }
    std::sort(calls.begin(), calls.end());
    return calls;
}

} // namespace

class TestHostile : public QObject {
    Q_OBJECT

    std::unique_ptr<TAppSandbox> box;
    std::unique_ptr<TForm1> form;
    int timeOut = kTimeOut;

    // What the first lookup left behind, taken when the second one starts.
    struct Snapshot {
        bool taken = false;
        QByteArray reply;            // the reply stream of the component that ran
        ByteLines memo;              // the information window, as read back
        std::size_t headerBytes = 0; // the header lines the web component kept
    } first;
    std::vector<std::string> errorsFirst;  // OnError messages of the first lookup
    std::vector<std::string> errorsSecond; // and of the second

    // The window on settings that point both methods at the peer.
    void open(const ScriptedPeer& peer, bool web, QStringList settings, const QByteArray& names) {
        const QString address = "127.0.0.1:" + QString::number(peer.port());
        settings << "\"URLWhoIs2\"=\"" + address + "\""
                 << "\"URLWhoIs\"=\"http://" + address + "/cgi-bin/whois\""
                 << QStringLiteral("\"ServerType\"=\"%1\"").arg(web ? 1 : 2)
                 << QStringLiteral("\"TimeOut\"=\"%1\"").arg(timeOut);
        box->writeSettings(settings);
        TAppSandbox::writeFile("list.txt", names);
        form = std::make_unique<TForm1>();
        QVERIFY(form->SettingsLoaded());
        QCOMPARE(form->rbWeb->isChecked(), web);
        for (TagSocket* component :
             {static_cast<TagSocket*>(form->whois), static_cast<TagSocket*>(form->www)})
            component->OnError = [this](QObject*, std::string& Msg) {
                (first.taken ? errorsSecond : errorsFirst).push_back(Msg);
            };
    }

    // Runs the batch; a lookup that hangs past every time-out is cancelled, which the
    // checks then report as a failure instead of the test hanging.
    void runBatch() {
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, form.get(), [this] {
            qWarning("watchdog: the run is cancelled");
            guarded([this] { form->btnCancelClick(); });
        });
        watchdog.start(60000);
        form->btnGO->click();
    }

    std::string summary() const { return form->sb->currentMessage().toStdString(); }

  private slots:
    void init() {
        box = std::make_unique<TAppSandbox>();
        first = {};
        timeOut = kTimeOut;
        errorsFirst.clear();
        errorsSecond.clear();
    }
    void cleanup() {
        form.reset();
        box.reset();
    }

    // Each row: one misbehaving answer for "first.example", then a normal no-hit answer
    // for "second.example" in the same run.
    void hostilePeer_data() {
        QTest::addColumn<bool>("web");
        QTest::addColumn<Script>("hostile");
        QTest::addColumn<QByteArray>("error"); // OnError of the first lookup; empty: none
        QTest::addColumn<int>("code");         // class code of first.example
        // The first reply as the component kept it: a null array is not compared (its size
        // is still checked against the limit), an empty one must be empty.
        QTest::addColumn<QByteArray>("reply");
        // The information window after the first lookup; a failed one shows the candidate
        // and the error instead (the rows leave it empty).
        QTest::addColumn<ByteLines>("memo");

        const QByteArray tooLarge = "Reply exceeds the size limit of 4 MiB";
        const QByteArray timedOut = "Operation timed out";
        const QByteArray reset = "[10054] Connection reset by peer";
        const QByteArray ok200 = "HTTP/1.1 200 OK\r\n";
        const std::int64_t endless = std::int64_t(1) << 40;

        // --- a reply that never ends
        QTest::newRow("whois: endless reply")
            << false << Script().readUntil("\r\n").sendFiller(endless) << tooLarge << 3
            << QByteArray() << ByteLines{};
        QTest::newRow("web: endless body")
            << true << Script().readUntil("\r\n\r\n").send(ok200 + "\r\n").sendFiller(endless)
            << tooLarge << 3 << QByteArray() << ByteLines{};
        QTest::newRow("web: endless body under a large Content-Length")
            << true
            << Script()
                   .readUntil("\r\n\r\n")
                   .send(ok200 + "Content-Length: 2000000000\r\nServer: x\r\n\r\n")
                   .sendFiller(endless)
            << tooLarge << 3 << QByteArray() << ByteLines{};
        {
            // Many chunks, each within any limit; only their sum is too large.
            QByteArray chunks = ok200 + "Transfer-Encoding: chunked\r\n\r\n";
            const QByteArray chunk = "2000\r\n" + QByteArray(0x2000, 'x') + "\r\n";
            while (chunks.size() < 5 * 1024 * 1024)
                chunks += chunk;
            QTest::newRow("web: endless chunks")
                << true << webAnswer(chunks) << tooLarge << 3 << QByteArray() << ByteLines{};
        }
        {
            // Chunks of one byte as fast as they go: each costs a few passes of the
            // transfer loops, so the exchange's deadline ends them long before their
            // bytes, framing included, reach the size limit.
            QByteArray chunks = ok200 + "Transfer-Encoding: chunked\r\n\r\n";
            while (chunks.size() < 6 * 1024 * 1024)
                chunks += "1\r\nx\r\n";
            QTest::newRow("web: endless one-byte chunks")
                << true << webAnswer(chunks) << timedOut << 3 << QByteArray() << ByteLines{};
        }
        {
            QByteArray headers = ok200;
            const QByteArray line = "X-Pad: " + QByteArray(200, 'a') + "\r\n";
            while (headers.size() < 1024 * 1024)
                headers += line;
            QTest::newRow("web: header block that never ends")
                << true << Script().readUntil("\r\n\r\n").send(headers).silent()
                << QByteArray("Header block exceeds the size limit of 64 KiB") << 3
                << QByteArray("") << ByteLines{};
        }

        // --- one byte now and then, less than the time-out apart, then silence
        const auto drip = [](Script s) {
            return s.send("N").waitMs(1200).send("o").waitMs(1200).send("!").silent();
        };
        QTest::newRow("whois: slow drip, then silence")
            << false << drip(Script().readUntil("\r\n")) << timedOut << 3 << QByteArray("No!")
            << ByteLines{};
        QTest::newRow("web: slow drip of the body, then silence")
            << true << drip(Script().readUntil("\r\n\r\n").send(ok200 + "\r\n")) << timedOut << 3
            << QByteArray("No!") << ByteLines{};
        QTest::newRow("web: slow drip of the status line")
            << true << drip(Script().readUntil("\r\n\r\n")) << timedOut << 3 << QByteArray("")
            << ByteLines{};

        // --- zero bytes: kept in the reply; the information window ends at the first one,
        // so the no-hit text behind it is not seen
        const QByteArray withZero("Domain: first\0no match\r\nStatus: active\r\n", 40);
        QTest::newRow("whois: zero byte in the reply")
            << false << whoisAnswer(withZero) << QByteArray() << 3 << withZero
            << ByteLines{"Domain: first"};
        QTest::newRow("web: zero byte in the body")
            << true
            << webAnswer(ok200 + "Content-Length: " + QByteArray::number(withZero.size()) +
                         "\r\n\r\n" + withZero)
            << QByteArray() << 3 << withZero << ByteLines{"Domain: first"};
        QTest::newRow("web: zero byte in a header line")
            << true << webAnswer(ok200 + QByteArray("X-Bad: a\0b\r\n\r\nno match\r\n", 23))
            << QByteArray("Line contains a zero byte") << 3 << QByteArray("") << ByteLines{};

        // --- a single line of a megabyte: kept whole, read back cut, so a no-hit text at
        // its end is not seen
        const QByteArray megaLine = QByteArray(1024 * 1024, 'x') + " no match\r\n";
        QTest::newRow("whois: megabyte line")
            << false << whoisAnswer(megaLine) << QByteArray() << 3 << megaLine
            << ByteLines{QByteArray(int(TMemoLines::kMaxLineRead), 'x')};
        QTest::newRow("web: megabyte line in the body")
            << true << webAnswer(ok200 + "\r\n" + megaLine) << QByteArray() << 3 << megaLine
            << ByteLines{QByteArray(int(TMemoLines::kMaxLineRead), 'x')};
        QTest::newRow("web: megabyte header line")
            << true << webAnswer(ok200 + "X-Long: " + megaLine + "\r\n" + kNoHitWhois)
            << QByteArray("Line too long") << 3 << QByteArray("") << ByteLines{};
        QTest::newRow("web: megabyte chunk-size line")
            << true
            << webAnswer(ok200 + "Transfer-Encoding: chunked\r\n\r\n" +
                         QByteArray(1024 * 1024, '0') + "a\r\nno match\r\n0\r\n\r\n")
            << QByteArray("Line too long") << 3 << QByteArray("") << ByteLines{};

        // --- a reset in the middle of the reply
        QTest::newRow("whois: reset inside the reply")
            << false << Script().readUntil("\r\n").send("Domain: first\r\nStat").reset() << reset
            << 3 << QByteArray() << ByteLines{};
        QTest::newRow("web: reset inside the body")
            << true
            << Script()
                   .readUntil("\r\n\r\n")
                   .send(ok200 + "Content-Length: 100\r\nServer: x\r\n\r\nno ma")
                   .reset()
            << reset << 3 << QByteArray() << ByteLines{};
        QTest::newRow("web: reset inside the header block")
            << true << Script().readUntil("\r\n\r\n").send(ok200 + "Server: pa").reset() << reset
            << 3 << QByteArray("") << ByteLines{};

        // --- chunk sizes beyond 32 and 64 bits end the body quietly; a size that wrapped
        // round to 4 would let "atch" in and make the name available
        for (const char* size :
             {"100000004", "10000000000000004", "fffffffffffffffffffff4", "80000004"}) {
            QTest::addRow("web: chunk size %s", size)
                << true
                << webAnswer(ok200 + "Transfer-Encoding: chunked\r\n\r\n4\r\nno m\r\n" + size +
                             "\r\natch\r\n0\r\n\r\n")
                << QByteArray() << 3 << QByteArray("no m") << ByteLines{"no m"};
        }

        // --- a Content-Length that is no count reads until the close; one taken as 4
        // would stop at "no m"
        for (const char* length : {"-5", "-1", "abc", "4x", "4294967300", "+-4", ""}) {
            QTest::addRow("web: Content-Length \"%s\"", length)
                << true
                << webAnswer(ok200 + "Content-Length: " + length + "\r\nServer: x\r\n\r\n" +
                             "no match\r\n")
                << QByteArray() << 1 << QByteArray("no match\r\n") << ByteLines{"no match"};
        }

        // --- a close before the status line: no status, an empty reply, no failure
        QTest::newRow("web: close before the status line")
            << true << Script().readUntil("\r\n\r\n").close() << QByteArray() << 3 << QByteArray("")
            << ByteLines{};
        QTest::newRow("web: close inside the status line")
            << true << Script().readUntil("\r\n\r\n").send("HTTP/1.1 2").close() << QByteArray()
            << 3 << QByteArray("") << ByteLines{};
        QTest::newRow("whois: close without a reply")
            << false << Script().readUntil("\r\n").close() << QByteArray() << 3 << QByteArray("")
            << ByteLines{};
    }

    void hostilePeer() {
        QFETCH(bool, web);
        QFETCH(Script, hostile);
        QFETCH(QByteArray, error);
        QFETCH(int, code);
        QFETCH(QByteArray, reply);
        QFETCH(ByteLines, memo);

        ScriptedPeer peer;
        peer.addScript(hostile);
        peer.addScript(web ? webAnswer(kNoHitWeb) : whoisAnswer(kNoHitWhois));
        open(peer, web, {"\"DomainNameSuffix\"=\".example\""}, "first\r\nsecond\r\n");
        if (QTest::currentTestFailed()) return;
        const bool logged = error.isEmpty();
        if (!logged) memo = {"first.example: " + error};
        form->OnStatusShown = [this, web](const std::string& text, bool) {
            if (first.taken || text != "2/2 : Looking up second.example") return;
            first.taken = true;
            first.reply =
                bytesOf(web ? form->www->ResponseBody().Data() : form->whois->Reply().Data());
            for (const std::string& line : form->MemoLines().Lines())
                first.memo << bytesOf(line);
            for (const std::string& line : form->www->ResponseHeaders().Strings)
                first.headerBytes += line.size();
        };
        runBatch();

        // The second lookup ran on a connection of its own and went normally.
        QVERIFY(first.taken);
        QCOMPARE(peer.connections(), 2);
        QVERIFY(peer.received(1).contains("second.example"));
        QCOMPARE(errorsSecond, Entries());
        QCOMPARE(form->MemoLines().Lines(),
                 web ? Entries({"no match"}) : Entries({"No match for the name."}));

        // The first failed as said, or not at all; memory stayed bounded either way.
        QCOMPARE(errorsFirst, error.isEmpty() ? Entries() : Entries({error.toStdString()}));
        QVERIFY(std::size_t(first.reply.size()) <= kMaxReplyBytes);
        QVERIFY(first.headerBytes <= kMaxHeaderBytes);
        if (!reply.isNull()) QCOMPARE(first.reply, reply);
        QCOMPARE(first.memo, memo);

        const std::string name = "first.example";
        QCOMPARE(form->lbNotFound->Entries(),
                 code == 1 ? Entries({name, "second.example"}) : Entries({"second.example"}));
        QCOMPARE(form->lbOnHold->Entries(), code == 2 ? Entries({name}) : Entries());
        QCOMPARE(form->lbFound->Entries(), code == 3 ? Entries({name}) : Entries());
        const int available = code == 1 ? 2 : 1;
        QCOMPARE(summary(), std::to_string(logged ? 2 : 1) + " names checked. " +
                                std::to_string(available) + " available, " +
                                std::to_string(code == 2 ? 1 : 0) + " on-hold and " +
                                std::to_string(code == 3 ? 1 : 0) + " reserved.");

        const QByteArray log = report();
        QVERIFY(log.contains("****:NBGN: second.example\r\n****:STAT: AVAILABLE\r\n"));
        const char* stat = code == 1 ? "AVAILABLE" : code == 2 ? "ON-HOLD" : "RESERVED";
        QCOMPARE(
            log.contains("****:NBGN: first.example\r\n****:STAT: " + QByteArray(stat) + "\r\n"),
            logged);
        QCOMPARE(log.contains("****:NBGN: first.example"), logged);
    }

    // A peer that never stays silent for a whole time-out, a byte at a time, still ends
    // the lookup at the exchange's deadline, and the run goes on with the next name.
    void tricklingPeerMeetsTheDeadline_data() {
        QTest::addColumn<bool>("web");
        QTest::addColumn<Script>("hostile");
        Script whois = Script().readUntil("\r\n");
        Script web = Script()
                         .readUntil("\r\n\r\n")
                         .send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
        // Far longer than the deadline; a lookup still running at the end would succeed.
        for (int i = 0; i < 60; ++i) {
            whois.send("x").waitMs(250);
            web.send("1\r\nx\r\n").waitMs(250);
        }
        QTest::newRow("whois: a byte every 250 ms") << false << whois.close();
        QTest::newRow("web: a one-byte chunk every 250 ms") << true << web.close();
    }
    void tricklingPeerMeetsTheDeadline() {
        QFETCH(bool, web);
        QFETCH(Script, hostile);
        timeOut = 1;
        ScriptedPeer peer;
        peer.addScript(hostile);
        peer.addScript(web ? webAnswer(kNoHitWeb) : whoisAnswer(kNoHitWhois));
        open(peer, web, {"\"DomainNameSuffix\"=\".example\""}, "first\r\nsecond\r\n");
        if (QTest::currentTestFailed()) return;
        runBatch();
        QCOMPARE(errorsFirst, Entries({"Operation timed out"}));
        QCOMPARE(form->lbFound->Entries(), Entries({"first.example"}));
        QCOMPARE(form->lbNotFound->Entries(), Entries({"second.example"}));
        QVERIFY(peer.received(0).contains("first.example"));
    }

    // A candidate with a line break is refused before anything is sent and filed nowhere;
    // the next variant of the same name goes out normally.
    void lineBreakNeverReachesTheWire_data() {
        QTest::addColumn<bool>("web");
        QTest::addColumn<QByteArray>("lineBreak");
        for (const bool web : {false, true}) {
            const char* method = web ? "web" : "whois";
            QTest::addRow("%s: LF", method) << web << QByteArray("\n");
            QTest::addRow("%s: CR", method) << web << QByteArray("\r");
            QTest::addRow("%s: CR LF", method) << web << QByteArray("\r\n");
        }
    }
    void lineBreakNeverReachesTheWire() {
        QFETCH(bool, web);
        QFETCH(QByteArray, lineBreak);
        ScriptedPeer peer(web ? webAnswer(kNoHitWeb) : whoisAnswer(kNoHitWhois));
        const QByteArray bad = ".bad" + lineBreak + "QUIT";
        open(peer, web, {"\"MulPreSuf\"=\"S\"", "\"DomainNameSuffix\"=" + regBytes(bad + ",.good")},
             "first\r\n");
        if (QTest::currentTestFailed()) return;
        QCOMPARE(bytesOf(form->SuffixText()), bad + ",.good");
        runBatch();

        QCOMPARE(peer.connections(), 1);
        const QByteArray expected =
            web ? "GET /cgi-bin/whois?first.good HTTP/1.1\r\nHost: 127.0.0.1:" +
                      QByteArray::number(peer.port()) +
                      "\r\nAccept: */*\r\nConnection: close\r\n\r\n"
                : QByteArray("first.good\r\n");
        QCOMPARE(peer.received(0), expected);
        QCOMPARE(form->lbFound->Entries(), Entries());
        QCOMPARE(form->lbNotFound->Entries(), Entries({"first.good"}));
        QCOMPARE(summary(), std::string("1 names checked. 1 available, 0 on-hold and 0 reserved."));
        QVERIFY(!report().contains("****:NBGN: first.bad"));
    }

    // Shell characters, a leading "-" and line breaks in the command text, the names and
    // the candidates reach the command as plain arguments; no shell runs any of them.
    void commandGetsPlainArguments() {
        const QString root = box->root();
        const QString outDir = root + "/calls";
        const QString recorder = makeRecorder(root, outDir);
        const auto marker = [&](int i) { return (root + "/marker" + QString::number(i)).toUtf8(); };

        const QByteArray command = "\"" + recorder.toUtf8() + "\" ; touch " + marker(1) +
                                   " | touch " + marker(2) + " & $(touch " + marker(3) +
                                   ") `touch " + marker(4) + "` \"two words\" 'single' * -n\n" +
                                   "touch " + marker(5);
        // clang-format off
        const ByteLines commandWords = {
            ";", "touch", marker(1), "|", "touch", marker(2), "&", "$(touch", marker(3) + ")",
            "`touch", marker(4) + "`", "two words", "'single'", "*", "-n", "touch", marker(5)};
        // clang-format on
        // Blanks as ${IFS}: a name with a blank is not looked up (the last one here). Bytes
        // outside the locale's encoding reach the command unchanged, so two such names
        // stay two arguments.
        const ByteLines names = {"-rf",
                                 "a;touch${IFS}" + marker(6) + ";b",
                                 "$(touch${IFS}" + marker(7) + ")",
                                 "`touch${IFS}" + marker(8) + "`|x&y",
                                 "\xff",
                                 "\xfe",
                                 "two words"};
        // The second suffix field puts a line break into every second candidate.
        const QByteArray breakSuffix = "\n;touch " + marker(9);

        ScriptedPeer peer(whoisAnswer(kNoHitWhois));
        open(peer, false,
             {"\"Command\"=" + regBytes(command), "\"MulPreSuf\"=\"S\"",
              "\"DomainNameSuffix\"=" + regBytes(".com," + breakSuffix)},
             names.join("\r\n") + "\r\n");
        if (QTest::currentTestFailed()) return;
        QCOMPARE(bytesOf(form->CommandText()), command);
        runBatch();

        // Only the candidates without a line break or a blank went out, each as it is.
        ByteLines queries, sentQueries;
        for (const QByteArray& name : names)
            if (!name.contains(' ')) queries << name + ".com\r\n";
        for (int i = 0; i < peer.connections(); ++i)
            sentQueries << peer.received(i);
        std::sort(queries.begin(), queries.end());
        std::sort(sentQueries.begin(), sentQueries.end());
        QCOMPARE(sentQueries, queries);

        // The failed lookup of a name with a blank counts as reserved; a candidate with a
        // line break is filed nowhere and starts no command.
        QList<ByteLines> expected;
        for (const QByteArray& name : names)
            expected << commandWords + ByteLines{name + ".com", name.contains(' ') ? "3" : "1"};
        std::sort(expected.begin(), expected.end());
        QTRY_COMPARE(finishedCalls(outDir), int(expected.size()));
        QCOMPARE(recordedCalls(outDir), expected);
        for (int i = 1; i <= 9; ++i)
            QVERIFY2(!QFile::exists(QString::fromUtf8(marker(i))), marker(i).constData());
    }
};

QTEST_MAIN(TestHostile)
#include "tst_hostile.moc"
