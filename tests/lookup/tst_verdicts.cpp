// SPDX-License-Identifier: MIT
#include "registriesfixture.h"
#include "verdicts.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace registries;

// Feeds canned WHOIS and RDAP replies to judgeWhois and judgeRdap and compares the verdict, the
// reason text and the retry-related flags of the Judgement that comes back. Most slots come in
// pairs: Qt Test calls the _data slot to fill a table, then runs the slot of the same name once
// per row, which fetches the columns by name. initTestCase loads the registry data into a shared
// member first, and the slots that judge with table entries read it from there; others build a
// small TldEntry of their own. Replies are filled in by hand or from fixture files, so flags such
// as timedOut or brokeOff are set directly and nothing is sent to a server.
Q_DECLARE_METATYPE(registries::Verdict)

class TestVerdicts : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void whoisFixtures_data();
    void whoisFixtures();
    void everySourcedTextShown();
    void whoisFailures_data();
    void whoisFailures();
    void whoisTextForms_data();
    void whoisTextForms();
    void whoisNamedTexts_data();
    void whoisNamedTexts();
    void whoisLineEnds_data();
    void whoisLineEnds();
    void whoisFoldedTexts_data();
    void whoisFoldedTexts();
    void rdap_data();
    void rdap();
    void rdapStatus_data();
    void rdapStatus();
    void rdapTransfer_data();
    void rdapTransfer();
    void genericTextsFromUserFile();
    void retryAfter_data();
    void retryAfter();

  private:
    // Constructed with the test object, so it is in place before initTestCase loads the data.
    // genericTextsFromUserFile writes its user file through it.
    IsolatedXdg xdg;
    // Empty until initTestCase has run; an optional lets the load happen there and not in the
    // constructor. The slots dereference it without a check, so nothing may use it earlier. They
    // share this one copy and only read it.
    std::optional<RegistryData> data;
};

// Qt Test recognises this slot by its name and runs it once, before any _data slot or test.
// Renamed, it would run as an ordinary test and would no longer be sure to fill data in time.
void TestVerdicts::initTestCase() {
    data = loadData();
}

// Every entry of the bundled table against replies of its server, judged with that entry.
void TestVerdicts::whoisFixtures_data() {
    // The order of the columns is the order in which each row streams its values, and the names
    // are those QFETCH asks for. Verdict can be a column type because of the metatype declaration
    // at the top.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("name");
    QTest::addColumn<Verdict>("verdict");
    QTest::addColumn<QString>("reason");
    // The file name doubles as the row's tag, so a failure names the fixture and a file can head
    // only one row without the tags clashing. The reason is only the beginning of the expected
    // text, since whoisFixtures compares with startsWith.
    const auto row = [](const char* file, const char* name, Verdict verdict, const char* reason) {
        QTest::newRow(file) << QString::fromLatin1(file) << QString::fromLatin1(name) << verdict
                            << QString::fromUtf8(reason);
    };
    // Short names for the four verdicts used below. Reserved is expected for registered names as
    // well as for names the registry withholds, which is why it reads as taken here.
    const Verdict free = Verdict::Available, taken = Verdict::Reserved, hold = Verdict::OnHold,
                  unknown = Verdict::Unknown;
    // A not-found reply of every entry that has not-found texts, with the server's usual
    // banners and terms around it: a new entry needs its fixture.
    QFile table(QStringLiteral(":/registries/registries.json"));
    // A failing QVERIFY returns from this function, so without the table none of the rows below
    // would be added.
    QVERIFY(table.open(QIODevice::ReadOnly));
    const QJsonObject entries = QJsonDocument::fromJson(table.readAll()).object();
    // Text that does not parse gives an empty object, and the loop below would then add no rows
    // and pass without a word. The floor of 50 turns that into a failure.
    QVERIFY(entries.size() > 50);
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        const QString& tld = it.key();
        // An entry without not-found texts, such as .ro, has no free reply to show. Its behaviour
        // is covered by rows of its own further down.
        if (!it.value().toObject().contains(u"notFound")) continue;
        const QString file = tld + "-notfound.txt";
        QVERIFY2(QFile::exists(QStringLiteral(NW_FIXTURES "/whois/") + file),
                 qPrintable("no fixture " + file));
        // For uk and br the queried name sits one level lower, while the file keeps the entry's
        // key: key "uk" reads uk-notfound.txt but asks for u34jedzcq.co.uk. Any other key is used
        // as it stands.
        const QString below = tld == u"uk" ? "co.uk" : tld == u"br" ? "com.br" : tld;
        // Only the words "not found" are expected here, because the line quoted after them differs
        // from server to server. Rows that care about the exact line give it themselves, as the
        // next one does.
        QTest::newRow(qPrintable(tld + "-notfound"))
            << file << "u34jedzcq." + below << free << "not found";
    }
    row("org-notfound-2019.txt", "u34jedzcq.org", free, "not found: NOT FOUND");
    // Records: a line naming the domain, in each server's layout.
    row("com-record.txt", "google.com", taken, "registered: Domain Name: GOOGLE.COM");
    row("tv-record.txt", "google.tv", taken, "registered: Domain Name: google.tv");
    row("org-record.txt", "wikipedia.org", taken, "registered: Domain Name: wikipedia.org");
    row("de-record.txt", "denic.de", taken, "registered: Domain: denic.de");
    // The expected text ends at the colon because the name stands on the line below its key in
    // this layout; whoisLineEnds has a short reply of the same shape. The reason quotes the line
    // with the key.
    row("uk-record.txt", "google.co.uk", taken, "registered: Domain name:");
    row("nl-record.txt", "sidn.nl", taken, "registered: Domain name: sidn.nl");
    row("eu-record.txt", "eurid.eu", taken, "registered: Domain: eurid.eu");
    // Here the line that decides is a status and not a line with the name. The tab in the expected
    // text shows that the reason quotes the line as the server sent it, with its white space
    // unchanged.
    row("be-record.txt", "dnsbelgium.be", taken, "registered: Status:\tNOT AVAILABLE");
    row("it-record.txt", "nic.it", taken, "registered: Domain:             nic.it");
    row("jp-record.txt", "google.jp", taken,
        "registered: [Domain Name]                   GOOGLE.JP");
    row("co.za-record.txt", "google.co.za", taken, "registered: Domain Name: google.co.za");
    // Names that exist in the registry without being free.
    row("com-redemption.txt", "expired-name.com", hold, "on hold: Domain Status: redemptionPeriod");
    row("it-unassignable.txt", "comune.it", taken, "registered: Status:             UNASSIGNABLE");
    // A refusal in plain words, with no record at all, still has to give Reserved. Reading it as
    // an unknown reply would hide that the name cannot be had.
    row("cn-reserved.txt", "u34jedzcq.cn", taken,
        "registered: Sorry, The domain you requested is in the reserved list.");
    row("ca-restricted.txt", "u34jedzcq.ca", taken, "registered: Error message:");
    row("pt-reserved.txt", "governo.pt", taken, "registered: Domain Status: Reserved");
    row("fi-notavailable.txt", "u34jedzcq.fi", taken, "registered: Domain not available");
    // Second wordings and texts of the registries' 2026 back ends.
    row("com-notfound-domain.txt", "u34jedzcq.com", free,
        "not found: No match for domain \"U34JEDZCQ.COM\".");
    row("me-notfound-2026.txt", "u34jedzcq.me", free, "not found: Domain not found.");
    row("ai-notfound-2026.txt", "u34jedzcq.ai", free, "not found: Domain not found.");
    row("io-reserved.txt", "nic.io", taken, "registered: Reserved by Registry");
    row("info-reserved.txt", "afilias.info", taken, "registered: Name is reserved by afilias");
    row("uk-namingrules.txt", "u34jedzcq.uk", taken,
        "registered: This domain cannot be registered because it contravenes");
    // Quarantine counts as OnHold, like redemptionPeriod above, and not as Reserved. The wording
    // and the spacing differ between the registries, so each needs its own row.
    row("be-quarantine.txt", "u34jedzcq.be", hold, "on hold: Status:\tQUARANTINE");
    row("nl-quarantine.txt", "u34jedzcq.nl", hold, "on hold: Status:      in quarantine");
    row("ch-record.txt", "google.ch", taken, "registered: Domain name\tgoogle.ch");
    // Free replies of these repeat the name; their records say more than the name.
    row("lt-record.txt", "delfi.lt", taken, "registered: Domain:\t\t\tdelfi.lt");
    row("lv-record.txt", "delfi.lv", taken, "registered: Domain: delfi.lv");
    row("bg-record.txt", "register.bg", taken, "registered: DOMAIN NAME: register.bg");
    row("pe-record.txt", "google.pe", taken, "registered: Domain Name: google.pe");
    // .ro has no not-found text: a record is taken, anything else unknown.
    row("ro-record.txt", "google.ro", taken, "registered: Domain Name: google.ro");
    // With no not-found text to compare against, a reply that merely looks empty must stay
    // Unknown: a verdict of Available has to rest on a text of the entry.
    row("ro-noentries.txt", "u34jedzcq.ro", unknown, "reply not recognised");
    // The queried name appearing in a reply is not enough for a record here, since this server
    // repeats it for other names too. The matching record form, with a field beside the name, is
    // tested in whoisTextForms.
    row("ro-repeats-name.txt", "u34jedzcq.ro", unknown, "reply not recognised");
    // A not-found text in the terms of use does not outweigh the record above it.
    row("org-record-tou.txt", "wikipedia.org", taken, "registered: Domain Name: wikipedia.org");
    row("biz-record-tou.txt", "nic.biz", taken, "registered: Domain Name: nic.biz");
    // The hold status has to survive both the name line, which alone would give Reserved, and the
    // not-found text in the terms, which alone would give Available.
    row("biz-hold-tou.txt", "expired-name.biz", hold, "on hold: Domain Status: redemptionPeriod");
    // Notices and terms beside a not-found line are no record.
    row("pl-notfound-notice.txt", "u34jedzcq.pl", free,
        "not found: No information available about domain name u34jedzcq.pl");
    row("top-notfound-notice.txt", "u34jedzcq.top", free,
        "not found: The queried object does not exist: u34jedzcq.top");
    // Older wordings stay beside the new.
    row("co-notfound-2017.txt", "u34jedzcq.co", free, "not found: No Data Found");
    row("co-notfound-2014.txt", "u34jedzcq.co", free, "not found: Not found: u34jedzcq.co");
    // Record layouts: the name on a "name:" line below the key (.ee), a plain block (.cl).
    row("ee-record.txt", "eesti.ee", taken, "registered: Domain:");
    row("cl-record.txt", "google.cl", taken, "registered: Domain name: google.cl");
    // One text for an invalid query and a name the server does not know: never available.
    row("tk-invalid.txt", "u34jedzcq.tk", unknown, "reply not recognised");
    // Not found beside record lines for no name: the texts disagree.
    row("org-contradiction.txt", "u34jedzcq.org", unknown,
        "the reply contradicts itself: \"NOT FOUND\" and: Creation Date:");
    // Rate limits, also those that carry a not-found line or a reduced answer.
    row("org-limit.txt", "u34jedzcq.org", unknown, "rate limited: WHOIS LIMIT EXCEEDED");
    // The words "rate limited" at the start of these reasons are used twice: whoisFixtures also
    // derives the expected rateLimited flag from them. A limit row written with another beginning
    // would expect the flag to be false.
    row("de-limit.txt", "u34jedzcq.de", unknown, "rate limited: % Error: 55000000002");
    row("uk-limit.txt", "u34jedzcq.co.uk", unknown, "rate limited: the WHOIS query quota for");
    row("fr-limit.txt", "u34jedzcq.fr", unknown, "rate limited: %% Too many requests...");
    row("br-limit.txt", "google.com.br", unknown, "rate limited: % Query rate limit exceeded.");
    row("nl-limit.txt", "u34jedzcq.nl", unknown, "rate limited: whois.domain-registry.nl: only 1");
    row("eu-limit.txt", "u34jedzcq.eu", unknown, "rate limited: -1: Still in grace period");
    row("be-limit.txt", "u34jedzcq.be", unknown, "rate limited: % Excessive querying");
    row("ru-limit.txt", "u34jedzcq.ru", unknown, "rate limited: You have exceeded allowed");
    row("pl-limit.txt", "u34jedzcq.pl", unknown, "rate limited: request limit exceeded");
    row("cz-limit.txt", "u34jedzcq.cz", unknown, "rate limited: Your connection limit exceeded.");
    row("dk-limit.txt", "u34jedzcq.dk", unknown, "rate limited: # Too many connections.");
    row("nz-limit.txt", "u34jedzcq.nz", unknown, "rate limited: query_status: 440 Request Denied");
    row("co.za-limit.txt", "u34jedzcq.co.za", unknown, "rate limited: Please go away for 13");
    row("any-registrar-limit.txt", "u34jedzcq.com", unknown,
        "rate limited: You have exceeded your quota");
    // Servers that will not answer, or do not know.
    row("ch-refused.txt", "nic.ch", unknown, "refused: Requests of this client are not permitted.");
    // A refusal is kept apart from a rate limit: the verdict is Unknown for both, but rows that
    // begin with "refused" expect rateLimited to be false.
    row("info-unsupported.txt", "google.info", unknown, "refused: TLD is not supported.");
    row("de-invalid.txt", "xn--fuball-cta.de", unknown, "refused: Status: invalid");
    row("uk-notregistry.txt", "example.com.uk", unknown,
        "refused: Nominet is not the registry for this domain name.");
    row("com-down.txt", "google.com", unknown,
        "refused: * Sorry, the Whois database is currently down.");
    // An empty reply has a reason of its own, "no answer", distinct from "reply not recognised"
    // for a reply that has text but matches nothing, as in the next row.
    row("pl-empty.txt", "google.pl", unknown, "no answer");
    row("any-unrecognised.txt", "u34jedzcq.com", unknown, "reply not recognised");
    // A not-found text of one TLD means nothing from another TLD's entry.
    row("nl-notfound.txt", "u34jedzcq.com", unknown, "reply not recognised");
}

void TestVerdicts::whoisFixtures() {
    QFETCH(QString, file);
    QFETCH(QString, name);
    QFETCH(Verdict, verdict);
    QFETCH(QString, reason);
    WhoisReply reply;
    reply.body = fixture("whois/" + file);
    // The entry is chosen through route() from the full name, so the row also depends on the name
    // leading to the right entry: u34jedzcq.co.uk has to reach the one for uk. The result is
    // dereferenced unchecked, so a new row needs a name that has a WHOIS entry.
    const Judgement j = judgeWhois(*data->route(name, Method::Whois).entry, name, reply);
    // Compared as text so that a failure prints the two verdicts in words instead of a bare
    // mismatch of enum values.
    QCOMPARE(verdictText(j.verdict), verdictText(verdict));
    QVERIFY2(j.reason.startsWith(reason), qPrintable(j.reason));
    // Checked in both directions: the flag must be set on the limit rows and must be clear on all
    // the others, whatever their verdict.
    QCOMPARE(j.rateLimited, reason.startsWith(u"rate limited"));
}

// Each not-found text of an entry that names its sources makes one of the entry's free
// replies (<key>-notfound*.txt) available by itself: no text is kept that no reply shows.
void TestVerdicts::everySourcedTextShown() {
    QFile table(QStringLiteral(":/registries/registries.json"));
    QVERIFY(table.open(QIODevice::ReadOnly));
    const QJsonObject entries = QJsonDocument::fromJson(table.readAll()).object();
    const QDir dir(QStringLiteral(NW_FIXTURES "/whois"));
    int texts = 0;
    QStringList missing;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        const QJsonObject fields = it.value().toObject();
        // Only entries that carry both fields are held to the rule; an entry without _source may
        // keep a text that no fixture shows.
        if (!fields.contains(u"_source") || !fields.contains(u"notFound")) continue;
        const QString name = "u34jedzcq." + it.key();
        const TldEntry& entry = *data->route(name, Method::Whois).entry;
        // The hyphen after the key keeps the pattern to one entry: "co-notfound*.txt" finds
        // co-notfound-2017.txt but not com-notfound.txt. A second wording therefore needs only a
        // further file that begins with the same key and "-notfound".
        const QStringList files = dir.entryList({it.key() + "-notfound*.txt"}, QDir::Files);
        for (const QString& text : entry.notFound) {
            // A copy of the entry with one not-found text left. Its other fields stay as they are,
            // so a limit text, for instance, can still decide against the reply. With the full
            // list, another text could match and hide one that no reply shows.
            TldEntry alone = entry;
            alone.notFound = {text};
            // One matching file is enough. If the pattern found no files the result is false, so
            // the text is listed as missing and not passed over.
            const bool shown = std::any_of(files.begin(), files.end(), [&](const QString& file) {
                WhoisReply reply;
                reply.body = fixture("whois/" + file);
                return judgeWhois(alone, name, reply).verdict == Verdict::Available;
            });
            // Collected and reported together after the loop, so that one run names every text
            // without a reply and not just the first.
            if (!shown) missing << it.key() + ": \"" + text + '"';
            ++texts;
        }
    }
    QVERIFY2(missing.isEmpty(), qPrintable("no free reply shows " + missing.join(", ")));
    // The list of missing texts is also empty when nothing was checked, for instance if the table
    // did not parse. The count makes sure the loops really went through the texts.
    QVERIFY(texts > 100);
}

// What the exchange itself ended with decides before any text does.
void TestVerdicts::whoisFailures_data() {
    // The columns after the body are what the exchange reported, set by hand and in no way derived
    // from the body. The last one, retry, is compared with rateLimited or timedOut taken together.
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("networkError");
    QTest::addColumn<bool>("timedOut");
    QTest::addColumn<bool>("tooLong");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("retry");
    // This line alone would make the name available. In the rows below it must not, because the
    // exchange did not end cleanly and a later line might have said otherwise.
    const QByteArray free = "No match for \"U34JEDZCQ.COM\".\r\n";
    const QByteArray limit = "Rate limit exceeded. Try again after: 24h0m0s\r\n";
    QTest::newRow("silence") << QByteArray() << QString() << true << false << "no answer in time"
                             << true;
    // Differs from the row above only in having a body, and the reason changes with it: silence is
    // "no answer in time", a partial answer "did not end in time". Both count as timed out.
    QTest::newRow("cut off by the time-out")
        << free << QString() << true << false << "the answer did not end in time" << true;
    QTest::newRow("broken off after a not-found line")
        << free << "Connection reset by peer" << false << false
        << "the answer broke off: Connection reset by peer" << false;
    // With nothing received, the network error is the whole reason; once part of an answer had
    // come, as in the row above, the reason says that it broke off. Neither sets a flag that asks
    // for a retry.
    QTest::newRow("refused connection")
        << QByteArray() << "Connection refused" << false << false << "Connection refused" << false;
    // Line ends and a blank are no answer, although the body is not empty and no error was
    // reported.
    QTest::newRow("blank reply") << QByteArray("\r\n \r\n") << QString() << false << false
                                 << "no answer" << false;
    // The limit text counts even in an answer that was cut off. The retry column is true for a
    // time-out as well, so only the reason shows that the limit came first.
    QTest::newRow("limit before the time-out")
        << limit << QString() << true << false << "rate limited" << true;
    // What the size cap cut off may hold the line that decides, a record after the not-found
    // line or a not-found line after a record.
    const QString longer = QStringLiteral("the answer was longer than 262144 bytes");
    // The body is just 1031 bytes, 31 for the line and 1000 of filler, far below the size in the
    // message. The verdict has to come from the tooLong flag, not from measuring the body.
    QTest::newRow("cut at the size cap after a not-found line")
        << free + QByteArray(1000, 'x') << QString() << false << true << longer << false;
    QTest::newRow("cut at the size cap after a record")
        << QByteArray("Domain Name: U34JEDZCQ.COM\r\nRegistrar: Example\r\n") << QString() << false
        << true << longer << false;
    // Text that says the server is limiting stays true whatever was cut off after it, so here the
    // limit is reported and not the length.
    QTest::newRow("a limit before the size cap")
        << limit << QString() << false << true << "rate limited" << true;
}

void TestVerdicts::whoisFailures() {
    QFETCH(QByteArray, body);
    QFETCH(QString, networkError);
    QFETCH(bool, timedOut);
    QFETCH(bool, tooLong);
    QFETCH(QString, reason);
    QFETCH(bool, retry);
    // The braces fill the first three members in their order of declaration: body, networkError,
    // timedOut. tooLong is set by name below, so a change in the order of those three members
    // would need this line changed too.
    WhoisReply reply{body, networkError, timedOut};
    reply.tooLong = tooLong;
    const Judgement j =
        judgeWhois(data->entry(QStringLiteral("com")), QStringLiteral("u34jedzcq.com"), reply);
    // The same for each row, so the table has no verdict column: an exchange that failed never
    // settles whether a name is free or taken.
    QCOMPARE(verdictText(j.verdict), verdictText(Verdict::Unknown));
    QVERIFY2(j.reason.startsWith(reason), qPrintable(j.reason));
    // Either flag satisfies the column; which of the two was meant shows in the reason.
    QCOMPARE(j.rateLimited || j.timedOut, retry);
}

// Case, runs of white space and characters beyond ASCII in the reply, against the texts and
// the record patterns: plain ASCII lines are read in place, the others through their folded
// copies, and both must read alike.
void TestVerdicts::whoisTextForms_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<Verdict>("verdict");
    QTest::addColumn<QString>("reason");
    // The body stays a QByteArray, so bytes that are not valid UTF-8 reach judgeWhois exactly as
    // written. The reason is a beginning only, which lets rows stop before characters whose quoted
    // form is not the point.
    const auto row = [](const char* tag, const char* name, const QByteArray& body, Verdict v,
                        const char* reason) {
        QTest::newRow(tag) << QString::fromLatin1(name) << body << v << QString::fromUtf8(reason);
    };
    // .ro knows no not-found text: only a record with a field beyond the name is taken.
    row("field key with a run of blanks and a tab", "google.ro",
        "Domain Name: google.ro\r\nName\t  Servers:   ns1.example.net\r\n", Verdict::Reserved,
        "registered: Domain Name: google.ro");
    row("two-word field key in capitals, spaced out", "google.ro",
        "Domain Name: google.ro\r\nSPONSORING   REGISTRAR:  Example\r\n", Verdict::Reserved,
        "registered: Domain Name: google.ro");
    // A key without a value is no field, so this reply has nothing beyond the name line and stays
    // Unknown. Compare the first row, where the same key has a value and the name is taken.
    row("field key run together with its colon, no value", "google.ro",
        "Domain Name: google.ro\r\nName Servers:\r\n", Verdict::Unknown, "reply not recognised");
    // Matching takes the run of blanks as one and ignores case, yet the reason must quote the line
    // with its three blanks and capitals as sent.
    row("record key in capitals with a run of blanks", "google.ro",
        "DOMAIN   NAME:   GOOGLE.RO\r\nRegistrar: Example\r\n", Verdict::Reserved,
        "registered: DOMAIN   NAME:   GOOGLE.RO");
    row("field on a line beyond ASCII (UTF-8)", "google.ro",
        "Domain Name: google.ro\r\nRegistrant: M\xc3\xbcller \xe2\x80\x93 K\xc3\xb6ln\r\n",
        Verdict::Reserved, "registered: Domain Name: google.ro");
    // The byte 0xFC followed by "l" is not valid UTF-8, so the line has to be read in another way.
    // The field must still count, or the name line alone would leave the verdict Unknown.
    row("field on a line in ISO-8859-1", "google.ro",
        "Domain Name: google.ro\r\nRegistrant: M\xfcller\r\n", Verdict::Reserved,
        "registered: Domain Name: google.ro");
    // .com's not-found texts carry the name; they match at a line's start only.
    row("not-found text in other case with runs of blanks", "u34jedzcq.com",
        "NO   MATCH\tfor \"U34JEDZCQ.COM\".\r\n", Verdict::Available,
        "not found: NO   MATCH\tfor \"U34JEDZCQ.COM\".");
    row("not-found text on a line beyond ASCII", "u34jedzcq.com",
        "No match for  \"u34jedzcq.com\". \xe2\x80\x94 \xc3\xa9t\xc3\xa9\r\n", Verdict::Available,
        "not found: No match for");
    // The bytes C2 A0 are a no-break space, which has to count as white space. The literal is
    // split before "for" because a hex escape takes every hex digit that follows, and the "f"
    // would become part of it. The expected reason stops at "No", before the first of these
    // spaces.
    row("not-found text with no-break spaces", "u34jedzcq.com",
        "No\xc2\xa0match\xc2\xa0\xc2\xa0"
        "for \"U34JEDZCQ.COM\".\r\n",
        Verdict::Available, "not found: No");
    // The same text as in the free replies, moved from the line's start by ">>> ". That alone has
    // to make it worthless.
    row("not-found text inside a line", "u34jedzcq.com", ">>> No match for \"u34jedzcq.com\".\r\n",
        Verdict::Unknown, "reply not recognised");
    // The line ends in ".co", one letter and a quote short of the full text. A beginning of a text
    // must not count, or a reply about another name could make this one available.
    row("not-found text cut short", "u34jedzcq.com", "No match for \"u34jedzcq.co\r\n",
        Verdict::Unknown, "reply not recognised");
    // A record field beside a not-found line is a "Key: value" line of a record key, in
    // any case and spacing, whose value is no notice; anything else is no record.
    const QByteArray free = "No match for \"U34JEDZCQ.COM\".\r\n";
    // Status is a record key, so without the rule about notices this line would contradict the
    // not-found line and turn the verdict to Unknown.
    row("a record key with a notice for its value", "u34jedzcq.com",
        free + "Status: For more information on Whois status codes, please visit "
               "https://icann.org/epp\r\n",
        Verdict::Available, "not found: No match for");
    row("a record key with a URL alone for its value", "u34jedzcq.com",
        free + "Registrar: https://registrar.example/\r\n", Verdict::Available,
        "not found: No match for");
    // The only colon is the one in "http:", so what stands before it is "Registrant data available
    // at http", which is not a record key although it begins with one.
    row("a key that only begins with a record key", "u34jedzcq.com",
        free + "Registrant data available at http://registry.example/whois\r\n", Verdict::Available,
        "not found: No match for");
    // The reason of a contradiction names both sides, the not-found line and then the record line,
    // so the expected text runs on into the second. The other contradiction rows check only the
    // opening words.
    row("a two-word record key spaced out", "u34jedzcq.com",
        free + "Registrant   Name:  Example Holder\r\n", Verdict::Unknown,
        "the reply contradicts itself: \"No match for \"U34JEDZCQ.COM\".\" and: Registrant");
    // The dots between key and colon are padding: the key has to be read as "Expires", or the line
    // would be taken for no record and the name for available.
    row("a record key with dot leaders", "u34jedzcq.com",
        free + "Expires............: 2027-07-05\r\n", Verdict::Unknown,
        "the reply contradicts itself");
    // In this layout the closing bracket ends the key and no colon follows.
    row("a record key in brackets", "u34jedzcq.com", free + "[Registrant]   Example Holder\r\n",
        Verdict::Unknown, "the reply contradicts itself");
    // A URL after a real value does not make the value a notice. "ok" remains, so the line is a
    // record field, unlike the Registrar row above whose value is nothing but a URL.
    row("a status value with its URL after it", "u34jedzcq.com",
        free + "Domain Status: ok https://icann.org/epp#ok\r\n", Verdict::Unknown,
        "the reply contradicts itself");
    // A not-found text of the table that reads like a field is still the not-found line.
    row("a second not-found text in the form of a field", "u34jedzcq.ca",
        "Not found: u34jedzcq.ca\r\nDomain status:         available\r\n", Verdict::Available,
        "not found: Not found: u34jedzcq.ca");
    // Limit texts match anywhere in a line.
    row("limit text inside a line, in capitals, a tab between words", "u34jedzcq.com",
        "% Error: QUERY RATE\tLIMIT   exceeded for you\r\n", Verdict::Unknown,
        "rate limited: % Error: QUERY RATE");
    // The texts count in their order, the entry's own first: the line of the first text that
    // matches, even where a later text (or the "*" entry's) matches an earlier line.
    row("first limit text on a later line", "u34jedzcq.org",
        "WHOIS QUERY RATE LIMIT EXCEEDED\r\nWHOIS LIMIT EXCEEDED - SEE WWW.PIR.ORG/WHOIS\r\n",
        Verdict::Unknown, "rate limited: WHOIS LIMIT EXCEEDED - SEE");
}

void TestVerdicts::whoisTextForms() {
    QFETCH(QString, name);
    QFETCH(QByteArray, body);
    QFETCH(Verdict, verdict);
    QFETCH(QString, reason);
    WhoisReply reply;
    reply.body = body;
    // As in whoisFixtures the name selects the entry, which matters here: .ro, .com, .ca and .org
    // rows rest on different lists of texts.
    const Judgement j = judgeWhois(*data->route(name, Method::Whois).entry, name, reply);
    QCOMPARE(verdictText(j.verdict), verdictText(verdict));
    QVERIFY2(j.reason.startsWith(reason), qPrintable(j.reason));
}

// A text with <name> stands for the queried name, inside a line too, and keeps its place
// in the order of the texts.
void TestVerdicts::whoisNamedTexts_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("reason");
    // The text is "limit for <name> reached" and the line has two blanks and a name in capitals,
    // so the name put in for the placeholder is compared with the same folding as the words around
    // it.
    QTest::newRow("name inside a line, in capitals")
        << QByteArray("% Limit  for U34JEDZCQ.COM reached\r\n") << "rate limited: % Limit  for";
    QTest::newRow("another name") << QByteArray("% limit for other.com reached\r\n")
                                  << "reply not recognised";
    // Text 0, "slow down", matches the second line and text 1 the first line. The earlier text
    // wins, so the reason quotes the second line.
    QTest::newRow("an earlier text on a later line")
        << QByteArray("% limit for u34jedzcq.com reached\r\nplease SLOW   down\r\n")
        << "rate limited: please SLOW   down";
    // Text 1, the one with the name, matches the second line and text 2, "too busy", the first.
    // Text 1 wins. With the row above this shows that a text with a name is neither moved to the
    // front nor left to the end.
    QTest::newRow("a later text on an earlier line")
        << QByteArray("% too busy\r\n% limit for u34jedzcq.com reached\r\n")
        << "rate limited: % limit for";
}

void TestVerdicts::whoisNamedTexts() {
    QFETCH(QByteArray, body);
    QFETCH(QString, reason);
    TldEntry entry;
    // The order of these three is what the last two rows test; sorting or regrouping them would
    // change the expected reasons.
    entry.limit = {QStringLiteral("slow down"), QStringLiteral("limit for <name> reached"),
                   QStringLiteral("too busy")};
    WhoisReply reply;
    reply.body = body;
    const Judgement j = judgeWhois(entry, QStringLiteral("u34jedzcq.com"), reply);
    QVERIFY2(j.reason.startsWith(reason), qPrintable(j.reason));
    QCOMPARE(j.rateLimited, reason.startsWith(u"rate limited"));
}

// A line ends at CR, LF or CR LF alike (some servers double the CR): the same lines give
// the same verdict however they are ended.
void TestVerdicts::whoisLineEnds_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<Verdict>("verdict");
    QTest::addColumn<QString>("reason");
    // The not-found line comes first, but a full record of the same name follows, and the record
    // wins. That is more than the single stray field that makes a reply contradict itself in
    // whoisTextForms.
    QTest::newRow("not found, then a record")
        << "u34jedzcq.com"
        << QStringList{"No match for \"U34JEDZCQ.COM\".", "Domain Name: U34JEDZCQ.COM",
                       "Registrar: Example"}
        << Verdict::Reserved << "registered: Domain Name: U34JEDZCQ.COM";
    QTest::newRow("not found amid notices")
        << "u34jedzcq.com"
        << QStringList{"% banner", "No match for \"U34JEDZCQ.COM\".",
                       ">>> Last update of whois database: 2026-07-12T10:00:00Z <<<"}
        << Verdict::Available << "not found: No match for \"U34JEDZCQ.COM\".";
    // The value is found on the line after its key, so an extra empty line would matter. With CR
    // CR LF, a reader that ended a line at each CR would see one between "Domain name:" and the
    // name.
    QTest::newRow("the name on the line below its key")
        << "google.co.uk" << QStringList{"    Domain name:",  "        google.co.uk",   "",
                                         "    Registrar:",    "        Example Ltd",    "",
                                         "    Name servers:", "        ns1.example.net"}
        << Verdict::Reserved << "registered: Domain name:";
}

void TestVerdicts::whoisLineEnds() {
    QFETCH(QString, name);
    QFETCH(QStringList, lines);
    QFETCH(Verdict, verdict);
    QFETCH(QString, reason);
    // All four ends are tried inside one row, so the expected verdict and reason are by
    // construction the same for each of them.
    for (const char* end : {"\n", "\r", "\r\n", "\r\r\n"}) {
        WhoisReply reply;
        // The end is added once more after the join, so that the last line is closed too and not
        // only the lines between.
        reply.body = lines.join(QLatin1String(end)).toUtf8() + end;
        const Judgement j = judgeWhois(*data->route(name, Method::Whois).entry, name, reply);
        // Spells the line end out for the failure message, where the raw characters would be
        // invisible: "\r\r\n" is printed as CRCRLF.
        const QByteArray ends = QByteArray(end).replace('\r', "CR").replace('\n', "LF");
        QVERIFY2(j.verdict == verdict, qPrintable(ends + ": " + j.reason));
        // An exact comparison, not a beginning: a stray CR left at the end of the quoted line
        // would fail here. It also shows that the indentation before "Domain name:" is dropped
        // from the reason.
        QVERIFY2(j.reason == reason, qPrintable(ends + ": " + j.reason));
    }
}

// Texts match with accents and case folded on both sides and runs of white space as one,
// whether the reply came as UTF-8 (composed or not) or in a Latin charset read as Latin-1.
void TestVerdicts::whoisFoldedTexts_data() {
    QTest::addColumn<QStringList>("notFound");
    QTest::addColumn<QStringList>("limit");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("reason");
    const QStringList hu{QString::fromUtf8("Nincs tal\u00e1lat / No match")};
    QTest::newRow("without the accent")
        << hu << QStringList() << QByteArray("Nincs talalat / No match\r\n")
        << "not found: Nincs talalat";
    // The bytes C3 81 are a capital A with an acute accent in UTF-8, so case and accent have to be
    // folded together to reach the text.
    QTest::newRow("in capitals, UTF-8")
        << hu << QStringList() << QByteArray("NINCS TAL\xc3\x81LAT / NO MATCH\r\n")
        << "not found: NINCS";
    // A plain "a" followed by CC 81, the combining acute accent. It is a different sequence of
    // code points from the single letter in the text, and both have to fold to "a".
    QTest::newRow("decomposed accent")
        << hu << QStringList() << QByteArray("Nincs tala\xcc\x81lat / No match\r\n")
        << "not found: Nincs";
    // The byte E1 is the same accented letter in ISO-8859-1 and ISO-8859-2, so reading the reply
    // as Latin-1 happens to give the right one.
    QTest::newRow("ISO-8859-2, a letter Latin-1 shares")
        << hu << QStringList() << QByteArray("Nincs tal\xe1lat / No match\r\n")
        << "not found: Nincs";
    QTest::newRow("runs of blanks, no accent")
        << hu << QStringList() << QByteArray("Nincs   talalat /\tNo  match\r\n")
        << "not found: Nincs";
    // The folding works from the other side too: the text is plain and the reply has the accent.
    // The text also stops before " / No match", so a not-found text need not reach the end of the
    // line.
    QTest::newRow("the accent in the reply only")
        << QStringList{"Nincs talalat"} << QStringList()
        << QByteArray("Nincs tal\xc3\xa1lat / No match\r\n") << "not found: Nincs";
    // Latin-2's own letters read as Latin-1 carry another accent on the same letter.
    QTest::newRow("ISO-8859-2, letters Latin-1 lacks")
        << QStringList{QString::fromUtf8("Nincs eredm\u00e9ny: keres\u0151sz\u00f3")}
        << QStringList() << QByteArray("Nincs eredm\xe9ny: keres\xf5sz\xf3\r\n")
        << "not found: Nincs eredm";
    // After folding, "talalat" is followed by "ok" where the text has a blank and a slash. Folding
    // must loosen accents, case and white space, but not the letters.
    QTest::newRow("another word") << hu << QStringList()
                                  << QByteArray("Nincs talalatok / No match\r\n")
                                  << "reply not recognised";
    // The second line is a good not-found line, so the row also shows that a limit outweighs it
    // when the limit text matches only after folding.
    QTest::newRow("a limit text inside a line, without accents")
        << hu << QStringList{QString::fromUtf8("T\u00fal sok k\u00e9r\u00e9s")}
        << QByteArray("% Tul sok keres, kerjuk varjon\r\nNincs talalat / No match\r\n")
        << "rate limited: % Tul sok keres";
}

// The entry is built from the row and holds nothing else of the bundled table. In the ISO-8859-2
// row the byte F5 stands for an o with a double acute but is read as an o with a tilde; both fold
// to "o", which is why the text still matches.
void TestVerdicts::whoisFoldedTexts() {
    QFETCH(QStringList, notFound);
    QFETCH(QStringList, limit);
    QFETCH(QByteArray, body);
    QFETCH(QString, reason);
    TldEntry entry;
    entry.notFound = notFound;
    entry.limit = limit;
    WhoisReply reply;
    reply.body = body;
    const Judgement j = judgeWhois(entry, QStringLiteral("u34jedzcq.hu"), reply);
    QVERIFY2(j.reason.startsWith(reason), qPrintable(j.reason));
    // Holds in both directions: a reply that is limited or not recognised must not come out as
    // available.
    QCOMPARE(j.verdict == Verdict::Available, reason.startsWith(u"not found"));
}

void TestVerdicts::rdap_data() {
    // The TLD is a column of its own because this test asks for the entry by its key, while the
    // WHOIS tests mostly go through route() with the full name.
    QTest::addColumn<QString>("tld");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<Verdict>("verdict");
    QTest::addColumn<QString>("reason");
    const QByteArray rdap = "application/rdap+json";
    const QByteArray html = "text/html";
    const Verdict free = Verdict::Available, taken = Verdict::Reserved, hold = Verdict::OnHold,
                  unknown = Verdict::Unknown;
    QTest::newRow("200 domain, upper-case ldhName")
        << "com"
        << "google.com" << 200 << rdap << fixture("rdap/google-com.json") << taken
        << "registered (200)";
    // A trailing dot only marks a name as fully qualified, so the object is about the queried name
    // and must not be rejected as being about another.
    QTest::newRow("200 ldhName with a trailing dot")
        << "top"
        << "bitcoin.top" << 200 << rdap << fixture("rdap/trailing-dot-top.json") << taken
        << "registered (200)";
    QTest::newRow("200 in redemption")
        << "com"
        << "expired-name.com" << 200 << rdap << fixture("rdap/redemption-com.json") << hold
        << "on hold: redemption period (200)";
    // The same object as in the first row, asked for under another name. A 200 alone is no proof:
    // the name in the answer has to agree with the query.
    QTest::newRow("200 about another name")
        << "com"
        << "example.com" << 200 << rdap << fixture("rdap/google-com.json") << unknown
        << "an answer about another name: google.com (200)";
    QTest::newRow("200 not a domain object")
        << "com"
        << "google.com" << 200 << rdap << fixture("rdap/entity.json") << unknown
        << "not an RDAP domain object (200)";
    QTest::newRow("200 HTML") << "com"
                              << "google.com" << 200 << html << fixture("rdap/not-found.html")
                              << unknown << "an HTML page, not an RDAP answer (200)";
    QTest::newRow("404 RDAP error body")
        << "dev"
        << "u34jedzcq.dev" << 404 << rdap << fixture("rdap/not-found-google.json") << free
        << "not found (404)";
    // No body and no content type: this bare form of 404 counts as not found. The rows near the
    // end show that a blank body, or an empty one with a content type of text/plain, does not.
    QTest::newRow("404 without a body")
        << "com"
        << "u34jedzcq.com" << 404 << QByteArray() << QByteArray() << free << "not found (404)";
    QTest::newRow("404 HTML page")
        << "com"
        << "u34jedzcq.com" << 404 << html << fixture("rdap/not-found.html") << unknown
        << "an HTML page, not an RDAP answer (404)";
    // The header does not admit to HTML, so the page has to be recognised from its body. The next
    // row has the same header with plain words and gets the more general reason.
    QTest::newRow("404 HTML sent as text/plain")
        << "com"
        << "u34jedzcq.com" << 404 << QByteArray("text/plain") << fixture("rdap/not-found.html")
        << unknown << "an HTML page, not an RDAP answer (404)";
    QTest::newRow("404 plain text")
        << "com"
        << "u34jedzcq.com" << 404 << QByteArray("text/plain") << QByteArray("not here\n") << unknown
        << "not an RDAP answer (404)";
    QTest::newRow("429") << "com"
                         << "google.com" << 429 << rdap << fixture("rdap/rate-limited.json")
                         << unknown << "rate limited (429)";
    // The same empty 401 as in the next row, with the opposite result. The difference lies in the
    // entry for ch, so the meaning of this status is read per TLD.
    QTest::newRow("401 at SWITCH means registered")
        << "ch"
        << "nic.ch" << 401 << QByteArray() << QByteArray() << taken << "registered (401)";
    QTest::newRow("401 elsewhere")
        << "com"
        << "google.com" << 401 << QByteArray() << QByteArray() << unknown << "not permitted (401)";
    QTest::newRow("403") << "com"
                         << "google.com" << 403 << QByteArray() << QByteArray() << unknown
                         << "not permitted (403)";
    QTest::newRow("400") << "com"
                         << "google.com" << 400 << rdap << QByteArray() << unknown
                         << "query refused as malformed (400)";
    QTest::newRow("500") << "com"
                         << "google.com" << 500 << rdap << QByteArray() << unknown
                         << "server error (500)";
    QTest::newRow("501") << "com"
                         << "google.com" << 501 << rdap << QByteArray() << unknown
                         << "server error (501)";
    // Names that cannot be registered: a 404 with the registry's reason in words.
    QTest::newRow("404 IANA reserved at CentralNic")
        << "xyz"
        << "example.xyz" << 404 << rdap << fixture("rdap/reserved-centralnic.json") << taken
        << "reserved by the registry (404): IANA Reserved";
    QTest::newRow("404 registry blocked at CentralNic")
        << "online"
        << "u34jedzcq.online" << 404 << rdap << fixture("rdap/blocked-centralnic.json") << taken
        << "reserved by the registry (404): Registry Blocked";
    QTest::newRow("404 reserved at GMO")
        << "shop"
        << "example.shop" << 404 << rdap << fixture("rdap/reserved-gmo.json") << taken
        << "reserved by the registry (404): example.shop is a reserved name";
    QTest::newRow("404 usage restrictions at CIRA, a text of .ca's own")
        << "ca"
        << "u34jedzcq.ca" << 404 << rdap << fixture("rdap/restricted-cira.json") << taken
        << "reserved by the registry (404): The domain name requested has usage restrictions "
           "applied to it. Please see your Registrar for more details.";
    QTest::newRow("404 prohibited at ZDNS")
        << "top"
        << "u34jedzcq.top" << 404 << rdap << fixture("rdap/prohibited-zdns.json") << taken
        << "reserved by the registry (404): The domain you request is prohibited.";
    QTest::newRow("404 reserved by the registry at ZDNS")
        << "top"
        << "u34jedzcq.top" << 404 << rdap << fixture("rdap/reserved-zdns.json") << taken
        << "reserved by the registry (404): The name you are trying to register is reserved by "
           "the Registry.";
    QTest::newRow("404 object does not exist")
        << "xyz"
        << "u34jedzcq.xyz" << 404 << rdap << fixture("rdap/not-found-centralnic.json") << free
        << "not found (404)";
    QTest::newRow("404 is available for registration")
        << "tech"
        << "u34jedzcq.tech" << 404 << rdap << fixture("rdap/available-radix.json") << free
        << "not found (404)";
    // "unrestricted" contains "restricted", and a search for the bare letters would turn a free
    // name into a reserved one. The next row is the same trap at the other end, where
    // "reservedlist" begins with "reserved".
    QTest::newRow("404 whole words only: unrestricted")
        << "com"
        << "u34jedzcq.com" << 404 << rdap
        << QByteArray(R"({"errorCode":404,"title":"Not Found","description":["unrestricted"]})")
        << free << "not found (404)";
    QTest::newRow("404 whole words only: a word that only begins so")
        << "com"
        << "u34jedzcq.com" << 404 << rdap
        << QByteArray(
               R"({"errorCode":404,"title":"Not Found","description":["no reservedlist hit"]})")
        << free << "not found (404)";
    // A 404 is an RDAP answer only as an RDAP error object about itself, or with no body.
    QTest::newRow("404 empty object") << "com"
                                      << "u34jedzcq.com" << 404 << rdap << QByteArray("{}")
                                      << unknown << "not an RDAP answer (404)";
    QTest::newRow("404 a router's JSON")
        << "com"
        << "u34jedzcq.com" << 404 << QByteArray("application/json")
        << QByteArray(R"({"message":"no route matched"})") << unknown << "not an RDAP answer (404)";
    // The object is well formed, but its errorCode is 429 under an HTTP status of 404. The two
    // have to agree before the error counts as being about this name.
    QTest::newRow("404 carrying a 429 error object")
        << "com"
        << "u34jedzcq.com" << 404 << rdap << fixture("rdap/rate-limited.json") << unknown
        << "not an RDAP answer (404)";
    QTest::newRow("404 carrying a 500 error object")
        << "com"
        << "u34jedzcq.com" << 404 << rdap << fixture("rdap/wrong-code.json") << unknown
        << "not an RDAP answer (404)";
    // The fixture is the one that gives a free name above when it is sent as RDAP. Only the
    // content type differs, and that is enough to refuse it.
    QTest::newRow("404 RDAP error object served as text/plain")
        << "dev"
        << "u34jedzcq.dev" << 404 << QByteArray("text/plain")
        << fixture("rdap/not-found-google.json") << unknown << "not an RDAP answer (404)";
    // The code has to be a JSON number; the string "404" does not count, and this object has no
    // rdapConformance to vouch for it instead.
    QTest::newRow("404 errorCode as text")
        << "com"
        << "u34jedzcq.com" << 404 << rdap << QByteArray(R"({"errorCode":"404"})") << unknown
        << "not an RDAP answer (404)";
    // rdapConformance marks the object as RDAP even without an errorCode. With no title or
    // description either, there is nothing that speaks against not found.
    QTest::newRow("404 conformance without errorCode")
        << "com"
        << "u34jedzcq.com" << 404 << rdap << QByteArray(R"({"rdapConformance":["rdap_level_0"]})")
        << free << "not found (404)";
    // A 404 that holds a domain object contradicts itself, whatever its errorCode says.
    const QByteArray domainIn404 = fixture("rdap/domain-in-404.json");
    // The second body is made from the first by taking the errorCode out, so the two rows differ
    // in that field and in nothing else.
    QJsonObject withoutCode = QJsonDocument::fromJson(domainIn404).object();
    withoutCode.remove(QStringLiteral("errorCode"));
    const QString contradiction =
        QStringLiteral("the answer contradicts itself: a 404 that holds a domain object (404)");
    QTest::newRow("404 holding the domain object")
        << "com"
        << "u34jedzcq.com" << 404 << rdap << domainIn404 << unknown << contradiction;
    QTest::newRow("404 holding the domain object, no errorCode")
        << "com"
        << "u34jedzcq.com" << 404 << rdap << QJsonDocument(withoutCode).toJson() << unknown
        << contradiction;
    // Without an errorCode its words say what the error is about.
    QTest::newRow("404 without errorCode: service unavailable")
        << "com"
        << "u34jedzcq.com" << 404 << rdap
        << QByteArray(
               R"({"rdapConformance":["rdap_level_0"],"title":"Service unavailable, try later"})")
        << unknown << "an error that does not say not found: Service unavailable, try later (404)";
    // The words are taken from the description when there is no title, and they do not say that
    // the name was not found. The reason repeats them so that a user can see what the server
    // meant.
    QTest::newRow("404 without errorCode: a description of something else")
        << "com"
        << "u34jedzcq.com" << 404 << rdap
        << QByteArray(R"({"rdapConformance":["rdap_level_0"],"description":["Backend timeout"]})")
        << unknown << "an error that does not say not found: Backend timeout (404)";
    QTest::newRow("404 without errorCode: not found")
        << "com"
        << "u34jedzcq.com" << 404 << rdap
        << QByteArray(R"({"rdapConformance":["rdap_level_0"],"title":"Not Found",)"
                      R"("description":["u34jedzcq.com not found"]})")
        << free << "not found (404)";
    // Reserved words count wherever the error carries text.
    QTest::newRow("404 reserved in a remark")
        << "com"
        << "u34jedzcq.com" << 404 << rdap
        << QByteArray(R"({"errorCode":404,"title":"Not Found","remarks":[{"title":"Status",)"
                      R"("description":["This name is blocked by the registry."]}]})")
        << taken << "reserved by the registry (404): This name is blocked by the registry.";
    // Weaker than the remark in the row above: reserved words in a notice keep the name from being
    // called available, but do not prove it reserved, so the verdict is Unknown.
    QTest::newRow("404 reserved in a notice")
        << "com"
        << "u34jedzcq.com" << 404 << rdap
        << QByteArray(R"({"errorCode":404,"title":"Not Found","notices":[{"title":"Name status",)"
                      R"("description":["u34jedzcq.com is reserved"]}]})")
        << unknown
        << "reserved words in a notice, not in the error: u34jedzcq.com is reserved (404)";
    QTest::newRow("404 reserved, description as a string")
        << "com"
        << "u34jedzcq.com" << 404 << rdap
        << QByteArray(R"({"errorCode":404,"title":"Not Found",)"
                      R"("description":"u34jedzcq.com is a reserved name"})")
        << taken << "reserved by the registry (404): u34jedzcq.com is a reserved name";
    // The strings are found at whatever depth the arrays nest, and the reason quotes only the one
    // with the reserved word, not "Domain Name: u34jedzcq.com" beside it.
    QTest::newRow("404 reserved, description in nested arrays")
        << "com"
        << "u34jedzcq.com" << 404 << rdap
        << QByteArray(R"({"errorCode":404,"title":"Not Found",)"
                      R"("description":[["Domain Name: u34jedzcq.com"],[["Registry Reserved"]]]})")
        << taken << "reserved by the registry (404): Registry Reserved";
    // A blank page is no RDAP 404: only no body at all is.
    QTest::newRow("404 empty text/plain") << "com"
                                          << "u34jedzcq.com" << 404 << QByteArray("text/plain")
                                          << QByteArray() << unknown << "not an RDAP answer (404)";
    QTest::newRow("404 blank text/plain")
        << "com"
        << "u34jedzcq.com" << 404 << QByteArray("text/plain") << QByteArray(" \r\n\t\r\n")
        << unknown << "not an RDAP answer (404)";
    // The right content type does not help: a single line feed is a body, and it holds no RDAP
    // object.
    QTest::newRow("404 blank RDAP body") << "com"
                                         << "u34jedzcq.com" << 404 << rdap << QByteArray("\n")
                                         << unknown << "not an RDAP answer (404)";
    // A 302 with no target recorded. rdapTransfer has the same status with a redirectedTo, where
    // the reason names the address instead.
    QTest::newRow("redirect left over") << "com"
                                        << "google.com" << 302 << QByteArray() << QByteArray()
                                        << unknown << "redirect not followed (302)";
}

void TestVerdicts::rdap() {
    QFETCH(QString, tld);
    QFETCH(QString, name);
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(Verdict, verdict);
    QFETCH(QString, reason);
    RdapReply reply;
    reply.httpStatus = status;
    reply.contentType = contentType;
    reply.body = body;
    const Judgement j = judgeRdap(data->entry(tld), name, reply);
    QCOMPARE(verdictText(j.verdict), verdictText(verdict));
    // The whole reason is compared, unlike in most of the WHOIS tests, so a row has to give it in
    // full, with the status in brackets where the text has it.
    QCOMPARE(j.reason, reason);
    QCOMPARE(j.rateLimited, status == 429);
}

// RDAP sends status values in two forms ("pending delete", "pendingDelete"); both count.
void TestVerdicts::rdapStatus_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<Verdict>("verdict");
    // The list mixes the spaced and the joined form, other capitals and a double blank. Each value
    // serves as the row's tag as well, so a value may appear only once in the two lists together.
    for (const char* status :
         {"redemption period", "pendingDelete", "redemptionPeriod", "serverHold", "clientHold",
          "inactive", "Pending Delete", "pending  delete", "PENDINGDELETE", "pendingRestore"})
        QTest::newRow(status) << QString::fromLatin1(status) << Verdict::OnHold;
    // "active" has to be told from "inactive" in the list above, so a value must be compared as a
    // whole and not searched for inside another.
    for (const char* status : {"active", "client transfer prohibited", "serverDeleteProhibited"})
        QTest::newRow(status) << QString::fromLatin1(status) << Verdict::Reserved;
}

void TestVerdicts::rdapStatus() {
    QFETCH(QString, status);
    QFETCH(Verdict, verdict);
    RdapReply reply;
    reply.httpStatus = 200;
    reply.contentType = "application/rdap+json";
    // The status under test comes second, after an ordinary one, so a judge that looked only at
    // the first would miss it. It is pasted into the JSON unescaped, which is fine as long as no
    // row contains a quote or a backslash.
    reply.body = QStringLiteral(R"({"objectClassName": "domain", "ldhName": "example.com", )"
                                R"("status": ["client transfer prohibited", "%1"]})")
                     .arg(status)
                     .toUtf8();
    const Judgement j =
        judgeRdap(data->entry(QStringLiteral("com")), QStringLiteral("example.com"), reply);
    QCOMPARE(verdictText(j.verdict), verdictText(verdict));
    // The reason repeats the value in the form the server used, so "PENDINGDELETE" is expected
    // back in capitals. For the other rows only the verdict is checked.
    if (verdict == Verdict::OnHold) QCOMPARE(j.reason, "on hold: " + status + " (200)");
}

// What the transfer ended with decides before the status line does.
void TestVerdicts::rdapTransfer_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("networkError");
    QTest::addColumn<bool>("brokeOff");
    QTest::addColumn<QString>("redirectedTo");
    QTest::addColumn<bool>("endUnsure");
    QTest::addColumn<QString>("reason");
    // The columns from networkError to endUnsure describe one fault at a time, so each row shows
    // that its fault alone is enough to withhold a verdict.
    QTest::newRow("404 cut short") << 404 << "Connection closed" << true << QString() << false
                                   << "the answer broke off: Connection closed (404)";
    QTest::newRow("200 cut short") << 200 << "Data corrupted" << true << QString() << false
                                   << "the answer broke off: Data corrupted (200)";
    // The status is 404 and nothing broke off, but the answer came from a host other than the
    // registry's, which cannot say that the name is free.
    QTest::newRow("404 from another host")
        << 404 << QString() << false << "https://elsewhere.example/domain/u34jedzcq.com" << false
        << "a redirect left the registry's server: "
           "https://elsewhere.example/domain/u34jedzcq.com (404)";
    QTest::newRow("redirect to another host not followed")
        << 302 << QString() << false << "http://rdap.example/domain/u34jedzcq.com" << false
        << "a redirect left the registry's server: http://rdap.example/domain/u34jedzcq.com (302)";
    // Without a Content-Length a body that was cut short can look complete, so the end being
    // unsure is reason enough for Unknown.
    QTest::newRow("404 whose end cannot be told")
        << 404 << QString() << false << QString() << true
        << "the end of the answer cannot be told: no Content-Length (404)";
}

void TestVerdicts::rdapTransfer() {
    QFETCH(int, status);
    QFETCH(QString, networkError);
    QFETCH(bool, brokeOff);
    QFETCH(QString, redirectedTo);
    QFETCH(bool, endUnsure);
    QFETCH(QString, reason);
    RdapReply reply;
    reply.httpStatus = status;
    reply.contentType = "application/rdap+json";
    // A proper not-found error, the one that gives Available in rdap() when sent with a 404. If
    // one of the checks on the transfer were lost, its 404 row would turn from Unknown to
    // Available.
    reply.body = fixture("rdap/not-found-google.json");
    reply.networkError = networkError;
    reply.brokeOff = brokeOff;
    reply.redirectedTo = redirectedTo;
    reply.endUnsure = endUnsure;
    const Judgement j =
        judgeRdap(data->entry(QStringLiteral("com")), QStringLiteral("u34jedzcq.com"), reply);
    QCOMPARE(verdictText(j.verdict), verdictText(Verdict::Unknown));
    QCOMPARE(j.reason, reason);
}

// The "*" entry is data like any other: a user file may override its texts field by field.
void TestVerdicts::genericTextsFromUserFile() {
    WhoisReply reply;
    reply.body = "Slow down, friend.\r\nNo match for \"U34JEDZCQ.COM\".\r\n";
    // Taken first as a baseline: with the bundled texts the first line is no limit and the second
    // decides. What changes below is then due to the user file alone.
    QCOMPARE(verdictText(judgeWhois(data->entry(QStringLiteral("com")),
                                    QStringLiteral("u34jedzcq.com"), reply)
                             .verdict),
             verdictText(Verdict::Available));
    const QString file =
        xdg.write(QStringLiteral("generic.json"), R"({"*": {"limit": ["slow down, friend"]}})");
    // Loaded into a separate object, so the shared data keeps the bundled texts for the comparison
    // below and for the other slots.
    const RegistryData mine = loadData({file, {}});
    Judgement j =
        judgeWhois(mine.entry(QStringLiteral("com")), QStringLiteral("u34jedzcq.com"), reply);
    QCOMPARE(verdictText(j.verdict), verdictText(Verdict::Unknown));
    QVERIFY(j.rateLimited);
    // For a TLD without an entry too.
    reply.body = "slow down, friend\r\n";
    // The name zzzz has no entry of its own, so the limit can only have come from the "*" entry.
    QVERIFY(judgeWhois(mine.entry(QStringLiteral("zzzz")), QStringLiteral("a.zzzz"), reply)
                .rateLimited);
    // The field replaces the bundled list, as for any entry.
    reply.body = "Too many requests\r\n";
    // Both halves are needed: the bundled list knows this text, and the data with the user file no
    // longer does. If the lists were merged, the second check would fail.
    QVERIFY(judgeWhois(data->entry(QStringLiteral("com")), QStringLiteral("u34jedzcq.com"), reply)
                .rateLimited);
    QVERIFY(!judgeWhois(mine.entry(QStringLiteral("com")), QStringLiteral("u34jedzcq.com"), reply)
                 .rateLimited);
    // And `namewick registry` shows where the generic texts came from.
    const QString text = mine.describe(QStringLiteral("com"));
    // The file's path stands in brackets after the text, so a user can tell an override from a
    // bundled text, which is marked "(bundled)" as in the next check.
    QVERIFY2(text.contains("limit text (every TLD): \"slow down, friend\" (" + file + ")"),
             qPrintable(text));
    QVERIFY2(data->describe(QStringLiteral("de"))
                 .contains("RDAP 404 reserved text (every TLD): \"reserved\" (bundled)"),
             qPrintable(data->describe(QStringLiteral("de"))));
}

void TestVerdicts::retryAfter_data() {
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("high");
    // Made when the table is filled, since a fixed date would soon lie in the past. The C locale
    // gives the English day and month names that an HTTP date needs, whatever the locale of the
    // machine.
    const QByteArray inAMinute = QLocale::c()
                                     .toString(QDateTime::currentDateTimeUtc().addSecs(60),
                                               u"ddd, dd MMM yyyy hh:mm:ss 'GMT'")
                                     .toLatin1();
    QTest::newRow("seconds") << QByteArray("2") << 2000 << 2000;
    // A range and not one value, because the date has whole seconds and time passes before the row
    // runs. Made at 10:00:00.900 it says 10:01:00, and judged at 10:00:01.000 it leaves 59000 ms.
    // The lower bound allows for about five seconds in all.
    QTest::newRow("an HTTP date a minute ahead") << inAMinute << 55000 << 60000;
    // A date gone by gives 0, meaning no wait, and not a negative number: -1 is what a missing or
    // unreadable header gives, as the last two rows show.
    QTest::newRow("an HTTP date gone by") << QByteArray("Wed, 21 Oct 2015 07:28:00 GMT") << 0 << 0;
    // In milliseconds this is about 4.4e16, far above INT_MAX at 2147483647, so the result has to
    // be capped and must not wrap round. The margin of 1000 leaves room for a cap at whole
    // seconds, 2147483000.
    QTest::newRow("more seconds than fit")
        << QByteArray("44444444444444") << INT_MAX - 1000 << INT_MAX;
    QTest::newRow("none") << QByteArray() << -1 << -1;
    QTest::newRow("garbage") << QByteArray("soon") << -1 << -1;
}

void TestVerdicts::retryAfter() {
    QFETCH(QByteArray, header);
    QFETCH(int, low);
    QFETCH(int, high);
    RdapReply reply;
    reply.httpStatus = 429;
    reply.retryAfter = header;
    const Judgement j =
        judgeRdap(data->entry(QStringLiteral("com")), QStringLiteral("google.com"), reply);
    // The 429 alone makes it a limit: the reply has no body and no content type, and the flag must
    // be set even when the header is missing or garbage.
    QVERIFY(j.rateLimited);
    QVERIFY2(j.retryAfterMs >= low && j.retryAfterMs <= high,
             qPrintable(QString::number(j.retryAfterMs)));
}

// Runs the slots under a QCoreApplication, so no display is needed. The moc file is included after
// it because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestVerdicts)
#include "tst_verdicts.moc"
