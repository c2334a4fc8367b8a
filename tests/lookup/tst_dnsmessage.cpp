// SPDX-License-Identifier: MIT
// What one answer to an NS query tells, as a table of hand-made answers: only NS records
// owned by the asked name count, and only in a whole, readable answer.
#include "dnsmessage.h"

#include <QtTest>

using namespace registries;

namespace {

// A DNS answer, built record by record.
class Message {
  public:
    // The default 0x8000 sets only the response bit; passing 0 leaves it clear, so the message
    // reads as a query.
    explicit Message(const QByteArray& question, quint16 headerFlags = 0x8000)
        : flags(headerFlags), questionName(question) {}
    // Replaces the low four bits and keeps the rest, so it can be chained with aa() and tc() in
    // either order: aa().rcode(3) gives 0x8403.
    Message& rcode(int code) {
        flags = quint16((flags & ~0xF) | code);
        return *this;
    }
    Message& aa() {
        flags |= 0x0400;
        return *this;
    }
    Message& tc() {
        flags |= 0x0200;
        return *this;
    }
    // Changes the question alone; records added with ns() stay type 2.
    Message& questionType(quint16 type) {
        qtype = type;
        return *this;
    }
    // A record in section 0 (answer), 1 (authority) or 2 (additional); owner and target
    // as dotted text, or wire bytes when they hold any byte that is not printable ASCII.
    Message& ns(int section, const QByteArray& owner, const QByteArray& target) {
        return record(section, owner, 2, wire(target));
    }
    // The owner goes through wire(), but data is copied as given, so a name in it must already be
    // in wire form. The section indexes both arrays unchecked and must be 0 to 2.
    Message& record(int section, const QByteArray& owner, quint16 type, const QByteArray& data) {
        QByteArray r = wire(owner);
        // Type, class IN, a TTL of 3600 seconds, then the data length. The explicit size 4 is
        // needed because the TTL starts with zero bytes, where a C string would end.
        r += be16(type) + be16(1) + QByteArray("\0\0\x0e\x10", 4) + be16(quint16(data.size()));
        r += data;
        sections[section] += r;
        ++counts[section];
        return *this;
    }
    // Sections come out in wire order whatever order the records were added in. The header takes
    // 12 bytes, so the question name sits at offset 12; for taken.test the name takes 12 more and
    // type and class 4, which puts the first record at offset 28.
    QByteArray bytes() const {
        QByteArray m = be16(0x1234) + be16(flags) + be16(1) + be16(counts[0]) + be16(counts[1]) +
                       be16(counts[2]);
        m += wire(questionName) + be16(qtype) + be16(1);
        return m + sections[0] + sections[1] + sections[2];
    }
    static QByteArray wire(const QByteArray& name) {
        for (const char c : name)
            if (quint8(c) < 0x20 || quint8(c) >= 0x80) return name; // already in wire form
        QByteArray w;
        // Empty labels are skipped, so an empty name becomes the single zero byte of the root.
        for (const QByteArray& label : name.split('.'))
            if (!label.isEmpty()) w += char(label.size()) + label;
        return w + '\0';
    }

  private:
    static QByteArray be16(quint16 v) { return QByteArray(1, char(v >> 8)) + char(v & 0xFF); }
    quint16 flags;
    QByteArray questionName;
    quint16 qtype = 2;
    QByteArray sections[3];
    quint16 counts[3] = {0, 0, 0};
};

} // namespace

class TestDnsMessage : public QObject {
    Q_OBJECT
  private slots:
    void answers_data();
    void answers();
    void queryOnTheWire();
};

void TestDnsMessage::answers_data() {
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("nameServers");

    const QByteArray q = "taken.test";
    // The kind travels as an int to match its column, and answers() casts the same way before
    // comparing.
    const auto row = [](const char* name, const Message& m, NsAnswer::Kind kind,
                        const QStringList& ns = {}) {
        QTest::newRow(name) << m.bytes() << int(kind) << ns;
    };
    // The expected names are in lower case and in record order.
    row("referral in the authority section",
        Message(q).ns(1, q, "ns1.example.net").ns(1, q, "NS2.Example.NET"), NsAnswer::Delegated,
        {"ns1.example.net", "ns2.example.net"});
    row("NS records in the answer (the server also serves the child)",
        Message(q).aa().ns(0, q, "ns1.example.net"), NsAnswer::Delegated, {"ns1.example.net"});
    row("owner in other case", Message(q).ns(1, "TAKEN.Test", "ns1.example.net"),
        NsAnswer::Delegated, {"ns1.example.net"});
    // The two top bits of 0xc00c mark a pointer, and the rest is offset 12, the question name.
    row("owner by compression pointer", Message(q).ns(1, QByteArray("\xc0\x0c", 2), "ns.x.net"),
        NsAnswer::Delegated, {"ns.x.net"});
    row("glue in the additional section does not hide the referral",
        Message(q).ns(1, q, "ns.taken.test").record(2, "ns.taken.test", 1, "\x7f\0\0\x01"),
        NsAnswer::Delegated, {"ns.taken.test"});
    // The type 6 data is a mere "x", so the verdict must not depend on parsing it.
    row("NXDOMAIN", Message(q).aa().rcode(3).record(1, "test", 6, "x"), NsAnswer::NoSuchName);
    row("SERVFAIL", Message(q).rcode(2), NsAnswer::NoEvidence);
    row("REFUSED", Message(q).rcode(5), NsAnswer::NoEvidence);
    row("SERVFAIL with NS records", Message(q).rcode(2).ns(1, q, "ns1.example.net"),
        NsAnswer::NoEvidence);
    row("truncated referral", Message(q).tc().ns(1, q, "ns1.example.net"), NsAnswer::NoEvidence);
    // Truncation must outrank the response code, or a cut-off answer could declare a name absent.
    row("truncated NXDOMAIN", Message(q).tc().rcode(3), NsAnswer::NoEvidence);
    row("no data: the name has no NS records", Message(q).aa().record(1, "test", 6, "x"),
        NsAnswer::NoEvidence);
    row("wildcard A record", Message(q).aa().record(0, q, 1, "\xc0\0\x02\x01"),
        NsAnswer::NoEvidence);
    row("upward referral to the root", Message(q).ns(1, "", "a.root-servers.net"),
        NsAnswer::NoEvidence);
    // The word "parent" in this row's name makes answers() ask for taken.co.test; without it the
    // question would not match and the row would test something else.
    row("referral to the parent zone", Message("taken.co.test").ns(1, "co.test", "ns.co.test"),
        NsAnswer::NoEvidence);
    row("NS records of a longer name", Message(q).ns(1, "www.taken.test", "ns1.example.net"),
        NsAnswer::NoEvidence);
    row("wildcard owner", Message(q).ns(1, "*.test", "ns1.example.net"), NsAnswer::NoEvidence);
    // One length byte of 10 covers the whole text, dot included, so comparing names as dotted text
    // would wrongly match it.
    row("label holding a dot is not two labels",
        Message(q).ns(1, QByteArray("\x0ataken.test\0", 12), "ns1.example.net"),
        NsAnswer::NoEvidence);
    row("NS records only in the additional section", Message(q).ns(2, q, "ns1.example.net"),
        NsAnswer::NoEvidence);
    row("not an answer", Message(q, 0).ns(1, q, "ns1.example.net"), NsAnswer::Malformed);
    row("answer to another name", Message("other.test").ns(1, "other.test", "ns1.example.net"),
        NsAnswer::Malformed);
    row("answer to another type", Message(q).questionType(1).ns(1, q, "ns1.example.net"),
        NsAnswer::Malformed);
    // The owner at offset 28 points at itself.
    row("compression loop", Message(q).ns(1, QByteArray("\xc0\x1c", 2), "ns1.example.net"),
        NsAnswer::Malformed);
    // The record length says 21 bytes, while the name ends after 17.
    row("NS data longer than its name",
        Message(q).record(1, q, 2, Message::wire("ns1.example.net") + "junk"), NsAnswer::Malformed);
    // Dropping five bytes removes the last label, "net", and the root byte, while the record
    // length still promises all 17. The row is added directly because the helper takes only a
    // Message, not altered bytes.
    QTest::newRow("cut off in a record")
        << Message(q).ns(1, q, "ns1.example.net").bytes().chopped(5) << int(NsAnswer::Malformed)
        << QStringList();
    QTest::newRow("shorter than a header")
        << QByteArray("\x12\x34\x80", 3) << int(NsAnswer::Malformed) << QStringList();
}

void TestDnsMessage::answers() {
    QFETCH(QByteArray, message);
    QFETCH(int, kind);
    QFETCH(QStringList, nameServers);
    // The asked name is not a column; it is derived from the row's name.
    const QString name = QString::fromLatin1(QTest::currentDataTag()).contains(u"parent")
                             ? "taken.co.test"
                             : "taken.test";
    const NsAnswer answer = readNsAnswer(message, name);
    QCOMPARE(int(answer.kind), kind);
    QCOMPARE(answer.nameServers, nameServers);
    // Both kinds that settle nothing must give a reason.
    if (answer.kind == NsAnswer::NoEvidence || answer.kind == NsAnswer::Malformed)
        QVERIFY(!answer.why.isEmpty());
}

void TestDnsMessage::queryOnTheWire() {
    // Covers a trailing dot and mixed case, which must both be gone from the question. The last
    // argument, 1232, is 0x04d0 and appears in the class field of the OPT record, which is also
    // why the additional count is 1.
    const QByteArray query = nsQuery(QStringLiteral("Taken.Test."), 0xabcd, false, 1232);
    const QByteArray expected = QByteArray("\xab\xcd\x00\x00\x00\x01\x00\x00\x00\x00\x00\x01", 12) +
                                QByteArray("\x05taken\x04test\x00\x00\x02\x00\x01", 16) +
                                QByteArray("\x00\x00\x29\x04\xd0\x00\x00\x00\x00\x00\x00", 11);
    // Hex text keeps a mismatch readable in the failure output.
    QCOMPARE(query.toHex(), expected.toHex());
    // Recursion desired sets RD alone.
    QCOMPARE(quint8(nsQuery(QStringLiteral("x.test"), 1, true)[2]), quint8(0x01));
}

// Runs without a GUI application. The moc include below is needed because the Q_OBJECT class is
// defined in this source file.
QTEST_GUILESS_MAIN(TestDnsMessage)
#include "tst_dnsmessage.moc"
