// SPDX-License-Identifier: MIT
// `namewick explain` end to end: the program as a child process against scripted WHOIS and
// RDAP peers and a real DNS server on loopback, with registry files of the test's own. What
// a user reads: the route, each query, the reply escaped with its deciding line marked, the
// rule and the table text that decided, and with --store the replies of earlier runs.

#include "nsdserver.h"
#include "programrun.h"
#include "registryfiles.h"
#include "scriptedpeer.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// The lines of the output that start with label (in its column), their label taken off.
QStringList labelled(const QByteArray& out, const QString& label) {
    // The label is padded to eight columns and one space follows, so the value starts at index 9:
    // "asked" is looked for as "asked" plus four spaces. An indented line right after a match
    // counts as a further value of the same label, which is how a route of two steps comes back as
    // two entries.
    QStringList found;
    bool within = false;
    for (const QString& line : QString::fromUtf8(out).split(u'\n')) {
        if (line.startsWith(label.leftJustified(8) + u' ')) {
            found << line.mid(9);
            within = true;
        } else if (within && line.startsWith(QString(9, u' '))) {
            found << line.mid(9);
        } else {
            // Any other line ends the block, such as a reply line starting with "  | ", so that
            // indented text further down is not credited to this label.
            within = false;
        }
    }
    return found;
}

} // namespace

// Every test fills table, starts its peers and calls run(), then reads the program's output
// through labelled(). The one object serves all tests, so init() and cleanup() renew the state
// around each test and each data row.
class TestExplainCommand : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    // The content of registries.json, held in memory. A test may change it between two runs, since
    // run() writes it out anew before every start.
    QJsonObject table;

    QString path(const QString& name) const { return dir->filePath(name); }

    // Returns void because QVERIFY leaves a failing function with a bare return. The file is
    // closed when it goes out of scope here, so the bytes are on disk before a child process is
    // started.
    void writeFile(const QString& name, const QByteArray& bytes) const {
        QFile file(path(name));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    QStringList dataArgs() const {
        return {"--registries", path("registries.json"), "--bootstrap", path("dns.json")};
    }

    // The test's directory is handed to the child's environment and is also its working directory.
    // What one run leaves there, such as the result store, is found by the next run of the same
    // test and is gone after cleanup().
    ProgramRun run(const QString& command, const QStringList& args) const {
        writeFile("registries.json", QJsonDocument(table).toJson());
        return runProgram(QStringLiteral(NAMEWICK_EXE), QStringList{command} + dataArgs() + args,
                          headlessEnvironment(dir->path()), dir->path());
    }

  private slots:
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        // Entries left by the row before would otherwise still be in the next registries.json,
        // pointing at the port of a peer that no longer exists.
        table = {};
        writeFile("dns.json", kBootstrapWithoutTestTlds);
    }
    // Deleting the object removes the directory with everything the program wrote into it.
    void cleanup() { dir.reset(); }

    // Each way a WHOIS reply decides, and one it cannot: the verdict, the rule, the table
    // text where one matched (the TLD's own or the one every TLD shares), and the reply
    // line by line with the deciding one marked and a terminal escape shown, not sent.
    void whoisReply_data() {
        // Each reply opens with a line holding an escape byte, which whoisReply() expects to see
        // unmarked and written out. The hex escape in the literal ends at the bracket, as that is
        // no hex digit. A %1 in the text column stands for the path of registries.json, which is
        // not known until the row runs.
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<QString>("rule"); // how the rule line starts
        QTest::addColumn<QString>("text"); // the text line, or empty when none is shown
        // The deciding line without its line end, or empty when the reply decides nothing and no
        // line may be marked.
        QTest::addColumn<QString>("marked");
        QTest::newRow("not found")
            << QByteArray("Terms \x1b[31mof use\r\nNo match for \"A.COM\".\r\n") << 0 << "available"
            << "a not-found text starts the line"
            << "the not-found text \"No match for\" (from %1)"
            << "No match for \"A.COM\".";
        // This reply also holds the line that makes the next row "reserved", so it shows that an
        // on-hold text outweighs a registered one although it comes later in the reply.
        QTest::newRow("on hold, a text of every TLD")
            << QByteArray("Terms \x1b[31mof use\r\nDomain Name: a.com\r\n"
                          "Domain Status: redemptionPeriod\r\n")
            << 0 << "on hold"
            << "an on-hold text starts the line"
            << "the on-hold text \"Domain Status: redemptionPeriod\" (from the bundled table, "
               "every TLD)"
            << "Domain Status: redemptionPeriod";
        // The table text has a placeholder: with a.com in place of <name> it becomes "Domain Name:
        // a.com", which is the line to be marked.
        QTest::newRow("registered text")
            << QByteArray("Terms \x1b[31mof use\r\nDomain Name: a.com\r\n") << 0 << "reserved"
            << "a registered text starts the line"
            << "the registered text \"Domain Name: <name>\" (from %1)"
            << "Domain Name: a.com";
        // "Domain:" with padding does not match the table's "Domain Name: <name>", so the decision
        // rests on the shape of the record and no text line is expected.
        QTest::newRow("a record, no text")
            << QByteArray("Terms \x1b[31mof use\r\nDomain:   a.com\r\nRegistrar: Example\r\n") << 0
            << "reserved"
            << "the line marked '>' begins a record of the name" << QString() << "Domain:   a.com";
        // An unknown verdict has its own exit code, 3, apart from the 2 of a usage error.
        QTest::newRow("not recognised")
            << QByteArray("Terms \x1b[31mof use\r\nSomething else\r\n") << 3 << "unknown"
            << "no whole, clear answer" << QString() << QString();
    }
    void whoisReply() {
        QFETCH(QByteArray, reply);
        QFETCH(int, exitCode);
        QFETCH(QString, verdict);
        QFETCH(QString, rule);
        QFETCH(QString, text);
        QFETCH(QString, marked);
        ScriptedPeer peer(replyWith(reply));
        // The peer has to exist first, because its port goes into the table and so into the file
        // that the program reads.
        table["com"] = whoisEntry(peer.port());
        const QString server = QStringLiteral("127.0.0.1:%1").arg(peer.port());
        // The capital letter is deliberate: the output must show the name as typed and as asked,
        // and the peer must receive it in lower case.
        const ProgramRun r = run("explain", {"--no-dns", "A.com"});
        QCOMPARE(r.exitCode, exitCode);
        QCOMPARE(r.err, QByteArray());
        QCOMPARE(labelled(r.out, "name"), QStringList{"A.com (asked as a.com)"});
        QCOMPARE(labelled(r.out, "route"),
                 (QStringList{QStringLiteral("WHOIS %1, query line \"a.com\" (from %2)")
                                  .arg(server, path("registries.json")),
                              "no RDAP server known for .com"}));
        // The DNS stage gets its line even when it is switched off, so one WHOIS query makes two
        // entries. The size is checked before the entries are indexed.
        const QStringList asked = labelled(r.out, "asked");
        QCOMPARE(asked.size(), 2);
        QCOMPARE(asked[0], "DNS: not asked (--no-dns)");
        QVERIFY2(asked[1].startsWith("WHOIS " + server + ": "), qPrintable(asked[1]));
        QCOMPARE(labelled(r.out, "verdict"), QStringList{verdict});
        // value(0) gives an empty string when there is no rule line, so the check fails with the
        // whole output shown instead of indexing an empty list.
        QVERIFY2(labelled(r.out, "rule").value(0).startsWith(rule), r.out);
        // The on-hold row names the bundled table and has no %1, so arg() is called for the other
        // texts alone; on a string without a place marker it would print a warning.
        QCOMPARE(labelled(r.out, "text"),
                 text.isEmpty()
                     ? QStringList()
                     : QStringList{text.contains("%1") ? text.arg(path("registries.json")) : text});
        QCOMPARE(labelled(r.out, "line"), marked.isEmpty() ? QStringList() : QStringList{marked});
        // The size counts the bytes as sent, escape byte and line ends included. For the "not
        // recognised" row that is 19 for the first line and 16 for the second, 35 in all.
        QCOMPARE(
            labelled(r.out, "reply"),
            QStringList{QStringLiteral("%1 bytes from WHOIS %2").arg(reply.size()).arg(server)});
        // The reply as sent, each line after its mark, the escape written out.
        QVERIFY2(r.out.contains("\n  | Terms \\x1b[31mof use\n"), r.out);
        QVERIFY(!r.out.contains('\x1b'));
        if (!marked.isEmpty()) QVERIFY2(r.out.contains("\n  > " + marked.toUtf8() + '\n'), r.out);
        // Counting the marks catches a second marked line, which the check for the expected one
        // would let through.
        QCOMPARE(r.out.count("\n  > "), marked.isEmpty() ? 0 : 1);
        // Waiting for the exchange to finish comes before received(), so that the query is
        // compared once it has been recorded.
        QVERIFY(peer.waitFinished(1));
        QCOMPARE(peer.received(0), QByteArray("a.com\r\n"));
    }

    // RDAP first, then the TLD's WHOIS server when RDAP gives no answer: both routes, both
    // queries, the reply that decided.
    void rdapThenWhois() {
        // The RDAP peer reads up to the blank line that ends an HTTP request, then reports a
        // server error with an empty body. That is a failure and not an answer about the name, so
        // the WHOIS step has to follow.
        ScriptedPeer rdap(ScriptedPeer::Script()
                              .readUntil("\r\n\r\n")
                              .send("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n"
                                    "Connection: close\r\n\r\n")
                              .close());
        ScriptedPeer whois(replyWith("No match for \"B.NET\".\r\n"));
        QJsonObject entry = whoisEntry(whois.port());
        const QString base = QStringLiteral("http://127.0.0.1:%1/rdap/").arg(rdap.port());
        // The base address ends in a slash and the program adds "domain/b.net" to it, which gives
        // the path /rdap/domain/b.net checked in the request at the end.
        entry["rdap"] = base;
        table["net"] = entry;
        const ProgramRun r = run("explain", {"--no-dns", "b.net"});
        // The failed RDAP query does not show in the exit code, because WHOIS settled the name
        // afterwards.
        QCOMPARE(r.exitCode, 0);
        const QString server = QStringLiteral("127.0.0.1:%1").arg(whois.port());
        QCOMPARE(
            labelled(r.out, "route"),
            (QStringList{QStringLiteral("RDAP %1 (from %2)").arg(base, path("registries.json")),
                         QStringLiteral("then WHOIS %1, query line \"b.net\" (from %2), when "
                                        "RDAP leaves the name without an answer")
                             .arg(server, path("registries.json"))}));
        const QStringList asked = labelled(r.out, "asked");
        // One entry for DNS, which was switched off, then RDAP, then WHOIS, in the order of the
        // stages.
        QCOMPARE(asked.size(), 3);
        QCOMPARE(asked[1], "RDAP " + base + "domain/b.net: server error (500)");
        QVERIFY2(asked[2].startsWith("WHOIS " + server + ": not found: "), qPrintable(asked[2]));
        QCOMPARE(labelled(r.out, "verdict"), QStringList{"available"});
        QVERIFY2(r.out.contains("\n  > No match for \"B.NET\".\n"), r.out);
        QVERIFY(rdap.waitFinished(1));
        QVERIFY(rdap.received(0).startsWith("GET /rdap/domain/b.net HTTP/1.1\r\n"));
    }

    // The DNS stage decides: its server, the records, and no registry asked.
    void dnsDecides() {
        // Without the DNS server's program on this machine the test is skipped with the reason,
        // not failed.
        if (const QString missing = NsdServer::missingBinary(); !missing.isEmpty())
            QSKIP(qPrintable(missing));
        NsdServer nsd;
        nsd.addZone("org", NsdServer::zoneHead("org") + "taken IN NS ns1.example.net.\n");
        QVERIFY2(nsd.start(), qPrintable(nsd.error()));
        // This peer would say the opposite of DNS. Were it asked and believed, the verdict would
        // be "available" and not "reserved".
        ScriptedPeer whois(replyWith("No match for \"TAKEN.ORG\".\r\n"));
        QJsonObject entry = whoisEntry(whois.port());
        entry["dns"] = QJsonArray{nsd.address()};
        table["org"] = entry;
        // Unlike its neighbours this run leaves out --no-dns, since the DNS stage is what it is
        // about.
        const ProgramRun r = run("explain", {"--method", "whois", "taken.org"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(labelled(r.out, "asked"),
                 QStringList{QStringLiteral("DNS %1: delegated in DNS (ns1.example.net); the "
                                            "registry was not asked")
                                 .arg(nsd.address())});
        QCOMPARE(labelled(r.out, "verdict"), QStringList{"reserved"});
        QVERIFY2(labelled(r.out, "rule").value(0).startsWith("the TLD's own DNS servers delegate"),
                 r.out);
        // The record stands where a registry reply would, with the plain mark.
        QVERIFY2(r.out.contains("\n  | taken.org. NS ns1.example.net.\n"), r.out);
        QCOMPARE(whois.connections(), 0);
    }

    // Decided without a query: a name the registry rules rule out, and one under a TLD
    // whose answers tell neither way. Each says who was asked (no one) and why.
    void decidedWithoutAQuery() {
        ScriptedPeer whois(replyWith("No match for it\r\n"));
        QJsonObject entry = whoisEntry(whois.port());
        entry["tellsNeither"] = "not found for taken names too";
        table["zzn"] = entry;
        // The value of _source comes back in brackets in the message, here as "(policy)".
        table["rules"] = QJsonObject{{"zzn", QJsonObject{{"minLength", 3}, {"_source", "policy"}}}};
        // "ab" has two characters where the rule asks for three, so the length decides before
        // tellsNeither is looked at.
        const ProgramRun ruled = run("explain", {"--method", "whois", "--no-dns", "ab.zzn"});
        QCOMPARE(ruled.exitCode, 0);
        QCOMPARE(labelled(ruled.out, "asked"),
                 QStringList{"no one: not registrable: a label under .zzn has at least 3 "
                             "characters (policy); neither DNS nor the registry was asked"});
        QCOMPARE(labelled(ruled.out, "verdict"), QStringList{"reserved"});
        QVERIFY2(labelled(ruled.out, "rule").value(0).startsWith("the registry's published rules"),
                 ruled.out);
        // "abc" meets the minimum of three and so gets past the rules; now tellsNeither applies,
        // and the verdict is "unknown" where the shorter name was "reserved".
        const ProgramRun neither = run("explain", {"--method", "whois", "--no-dns", "abc.zzn"});
        QCOMPARE(labelled(neither.out, "verdict"), QStringList{"unknown"});
        QVERIFY2(labelled(neither.out, "rule").value(0).contains("so it is not asked"),
                 neither.out);
        // Covers both runs: the output says no one was asked, and the peer confirms it from its
        // side.
        QCOMPARE(whois.connections(), 0);
    }

    // With --store, the replies check --store kept, newest first, after this run's own; the
    // explanation itself records nothing.
    void storedReplies() {
        auto first = std::make_unique<ScriptedPeer>(replyWith("Domain Name: c.com\r\n"));
        // Each of the three peers has its own port, so the entry is replaced before each run.
        // Their replies lead to three different verdicts, reserved, available and on hold, which
        // tells them apart in the output.
        table["com"] = whoisEntry(first->port());
        const QStringList check = {"--no-dns", "--no-progress", "--quiet", "--store"};
        QCOMPARE(run("check", check + QStringList{"c.com"}).exitCode, 0);
        ScriptedPeer second(replyWith("No match for \"C.COM\".\r\n"));
        table["com"] = whoisEntry(second.port());
        QCOMPARE(run("check", check + QStringList{"c.com"}).exitCode, 0);
        ScriptedPeer now(replyWith("Domain Name: c.com\r\nDomain Status: pendingDelete\r\n"));
        table["com"] = whoisEntry(now.port());

        const ProgramRun r = run("explain", {"--no-dns", "--store", "c.com"});
        QCOMPARE(r.exitCode, 0);
        // The fresh reply decides; the two stored ones, reserved and available, are shown but have
        // no say.
        QCOMPARE(labelled(r.out, "verdict"), QStringList{"on hold"});
        const QString store = path("data/namewick/results.sqlite");
        QCOMPARE(labelled(r.out, "stored").value(0),
                 QStringLiteral("2 replies of c.com kept in %1, newest first (at most 5 a name)")
                     .arg(store));
        // Cut off everything before the stored part. This run's own reply also holds "Domain Name:
        // c.com", and a search of the whole output could find that one instead.
        const QByteArray kept = r.out.mid(r.out.indexOf("\nstored "));
        const qsizetype newer = kept.indexOf("  available  whois 127.0.0.1:");
        const qsizetype older = kept.indexOf("  reserved  whois 127.0.0.1:");
        // indexOf() gives -1 for a missing text, so a lost heading fails here too. The later
        // check, available, must come before the earlier one, reserved.
        QVERIFY2(newer > 0 && older > newer, r.out);
        QVERIFY2(kept.indexOf("\n    > No match for \"C.COM\".\n") > newer, r.out);
        QVERIFY2(kept.indexOf("\n    > Domain Name: c.com\n") > older, r.out);

        // Nothing of the explanation went into the store.
        const ProgramRun again = run("explain", {"--no-dns", "--store", "c.com"});
        // Had the explanation before this one been recorded, the count would now be 3.
        QVERIFY2(again.out.contains("2 replies of c.com kept"), again.out);
        const ProgramRun none = run("explain", {"--no-dns", "--store", "d.com"});
        QCOMPARE(labelled(none.out, "stored"),
                 QStringList{QStringLiteral("no reply of d.com kept in %1").arg(store)});
    }

    void usageErrors_data() {
        // The message column is the start of what follows "namewick: error: ". For "a b.com" it
        // stops after the colon, which leaves the wording of the reason open.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("no name") << QStringList{} << QByteArray("give one NAME");
        QTest::newRow("two names") << QStringList{"a.com", "b.com"} << QByteArray("give one NAME");
        QTest::newRow("not a name") << QStringList{"a b.com"} << QByteArray("a b.com: ");
        QTest::newRow("method") << QStringList{"--method", "ftp", "a.com"}
                                << QByteArray("unknown method \"ftp\" (auto, rdap or whois)");
    }
    void usageErrors() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, message);
        // run() supplies good registry files here as well, so the error must come from the
        // arguments under test.
        const ProgramRun r = run("explain", args);
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(r.out, QByteArray());
        QVERIFY2(r.err.startsWith("namewick: error: " + message), r.err);
        QVERIFY2(r.err.endsWith("\nTry 'namewick explain --help'.\n"), r.err);
    }
};

// The test needs no display, so it runs on a core application. The .moc file is included below
// because a class with Q_OBJECT is defined in this .cpp file and not in a header.
QTEST_GUILESS_MAIN(TestExplainCommand)
#include "tst_explaincommand.moc"
