// SPDX-License-Identifier: MIT
#include "verdicts.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QStringBuilder>
#include <QStringDecoder>
#include <QUrl>
#include <QVarLengthArray>

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <optional>

namespace registries {

namespace {

// The entry's own texts of one kind, then those of the "*" entry.
QStringList textsOf(const TldEntry& entry, QStringList TldEntry::*field) {
    return entry.generic ? entry.*field + entry.generic->*field : entry.*field;
}

constexpr int maxReasonLine = 120;

QString simplified(QString text) {
    return std::move(text).simplified().toCaseFolded();
}

bool isAsciiSpace(char16_t c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

char16_t asciiFolded(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
}

// A folded text without its accents: the marks of its canonical decomposition dropped, the
// rest composed again, so that both sides of a comparison end in the same form.
QString withoutAccents(const QString& folded) {
    if (std::all_of(folded.cbegin(), folded.cend(), [](QChar c) { return c.unicode() < 0x80; }))
        return folded;
    QString bare = folded.normalized(QString::NormalizationForm_D);
    bare.removeIf([](QChar c) { return c.category() == QChar::Mark_NonSpacing; });
    return bare.normalized(QString::NormalizationForm_C);
}

// A text as table texts are matched: simplified, case folded and without accents. Both
// sides are read so, so a reply without the accent, with it decomposed, or in a Latin
// charset read as Latin-1 (ISO-8859-2's "ő" reads as "õ": the same letter under another
// accent) matches the text as the table writes it.
QString matchForm(const QString& text) {
    return withoutAccents(simplified(text));
}

// One line of a reply, trimmed, as a view into the decoded reply. Pure ASCII lines (nearly
// all) are folded on the fly where they are compared; any other line keeps a simplified,
// case-folded copy, as full Unicode folding may change more than one character, and the
// same without accents for the table's texts (names keep theirs: müller.de is no muller.de).
struct Line {
    QStringView raw;
    bool ascii = true;
    QString folded; // other lines only
    QString bare;   // other lines only: folded without accents (the same string when none)
};

struct Reply {
    QString text;                    // the decoded reply the lines look into
    QVarLengthArray<Line, 64> lines; // most replies are short

    Reply() = default;
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    QString line(qsizetype i) const { return lines.at(i).raw.toString(); }
    // The folded form of a line, built for the few places that need it whole.
    QString folded(qsizetype i) const {
        const Line& l = lines.at(i);
        return l.ascii ? simplified(l.raw.toString()) : l.folded;
    }
};

// Blank lines are left out: no text matches one, and a key's value is on the next line that
// is not blank, however the server ended its lines (some send CR CR LF).
void addLine(Reply& reply, QStringView raw) {
    Line line;
    line.raw = raw.trimmed();
    if (line.raw.isEmpty()) return;
    for (const QChar c : line.raw) {
        if (c.unicode() >= 0x80) {
            line.ascii = false;
            line.folded = simplified(line.raw.toString());
            line.bare = withoutAccents(line.folded);
            break;
        }
    }
    reply.lines.append(std::move(line));
}

void splitLines(const QByteArray& body, Reply& reply) {
    reply.text = whoisText(body);
    forEachWhoisLine(reply.text, [&](QStringView raw) { addLine(reply, raw); });
}

// Whether an ASCII line, read folded and with runs of white space as one space, holds the
// (simplified, folded) needle at raw position at.
bool foldedMatchAt(QStringView line, qsizetype at, QStringView needle) {
    qsizetype i = at;
    for (const QChar n : needle) {
        if (i >= line.size()) return false;
        const char16_t c = line.at(i).unicode();
        if (isAsciiSpace(c)) {
            if (n != u' ') return false;
            while (i < line.size() && isAsciiSpace(line.at(i).unicode()))
                ++i;
            continue;
        }
        if (asciiFolded(c) != n.unicode()) return false;
        ++i;
    }
    return true;
}

enum class Match { Anywhere, LineStart };

// Whether an ASCII text, read folded, holds the needle anywhere.
bool foldedContains(QStringView text, QStringView needle) {
    if (needle.isEmpty()) return true;
    // The needle starts with no space, so neither does a match.
    const char16_t first = needle.front().unicode();
    for (qsizetype at = 0; at < text.size(); ++at)
        if (asciiFolded(text.at(at).unicode()) == first && foldedMatchAt(text, at, needle))
            return true;
    return false;
}

// needle as matchForm() gives it.
bool lineMatches(const Line& line, QStringView needle, Match how) {
    if (!line.ascii)
        return how == Match::LineStart ? line.bare.startsWith(needle) : line.bare.contains(needle);
    if (needle.isEmpty()) return true;
    if (how == Match::LineStart) return foldedMatchAt(line.raw, 0, needle);
    return foldedContains(line.raw, needle);
}

// A line as the record rules read it: an ASCII line as it is (folded where it is compared,
// its runs of white space standing for one space), any other its folded copy.
QStringView textOf(const Line& line) {
    return line.ascii ? line.raw : QStringView(line.folded);
}

// Stands for <name> in a folded text: a private-use character, which folding, simplifying and
// taking accents off leave as it is, and which no table text holds.
constexpr char16_t nameMark = u'\uE000';

// Whether folding leaves a name as it is (an A-label: lower-case letters, digits, '-', '.'):
// then it can be put into a text folded before.
bool foldsToItself(QStringView name) {
    return !name.isEmpty() && std::all_of(name.begin(), name.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'-' || u == u'.' ||
               u == u'_';
    });
}

// A table text as it is matched (matchForm()), the name put in for <name>. Every text is
// folded once and kept, one with the name with a mark in its place.
QString needleOf(const QString& text, const QString& aceDomain) {
    struct Folded {
        QString text;
        bool hasName = false;
    };
    thread_local QHash<QString, Folded> cache;
    auto it = cache.constFind(text);
    if (it == cache.cend()) {
        const bool hasName = text.contains(QStringLiteral("<name>"));
        it = cache.insert(text, {hasName ? matchForm(QString(text).replace(
                                               QStringLiteral("<name>"), QString(QChar(nameMark))))
                                         : matchForm(text),
                                 hasName});
    }
    if (!it->hasName) return it->text;
    if (!foldsToItself(aceDomain))
        return matchForm(QString(text).replace(QStringLiteral("<name>"), aceDomain));
    return QString(it->text).replace(QChar(nameMark), aceDomain);
}

// The texts of one kind of a table entry, its own and then the "*" entry's, folded once:
// the first text in that order that matches decides, at the first line it matches. For
// matching anywhere, a line is read once for all of them, each position tried only against
// the texts that start with its character. Texts with <name> are folded for each reply.
class TableTexts {
  public:
    TableTexts(const QStringList& ownTexts, const QStringList& genericTexts)
        : own(ownTexts), generic(genericTexts), texts(own + generic) {
        for (qsizetype k = 0; k < texts.size(); ++k) {
            const bool hasName = texts.at(k).contains(QStringLiteral("<name>"));
            needles << (hasName ? QString() : matchForm(texts.at(k)));
            if (hasName)
                named << k;
            else if (!needles.at(k).isEmpty() && needles.at(k).front().unicode() < 0x80)
                byFirst[needles.at(k).front().unicode()] << k;
        }
    }

    qsizetype find(const Reply& reply, const QString& aceDomain, Match how) const {
        const QStringList all = forName(aceDomain);
        return how == Match::LineStart ? findAtStart(reply, all) : findAnywhere(reply, all);
    }

    // The needles with the name put in where a text has <name>.
    QStringList forName(const QString& aceDomain) const {
        QStringList all = needles;
        for (const qsizetype k : named)
            all[k] = needleOf(texts.at(k), aceDomain);
        return all;
    }

    static qsizetype findAtStart(const Reply& reply, const QStringList& all) {
        for (const QString& needle : all)
            for (qsizetype i = 0; i < reply.lines.size(); ++i)
                if (lineMatches(reply.lines.at(i), needle, Match::LineStart)) return i;
        return -1;
    }

    // Compiled once per pair of lists: their data is the key, and the copies kept in own and
    // generic hold that data, so no other list can come to have its address while cached.
    static const TableTexts& of(const QStringList& own, const QStringList& generic) {
        using Key = std::pair<const QString*, const QString*>;
        thread_local std::map<Key, std::unique_ptr<TableTexts>> cache;
        const Key key{own.constData(), generic.constData()};
        auto it = cache.find(key);
        if (it == cache.end()) {
            if (cache.size() >= 4096) cache.clear(); // registry data loaded again and again
            it = cache.emplace(key, std::make_unique<TableTexts>(own, generic)).first;
        }
        return *it->second;
    }

  private:
    qsizetype findAnywhere(const Reply& reply, const QStringList& all) const {
        QVarLengthArray<qsizetype, 32> first(all.size(), -1); // each text's first line
        for (qsizetype i = 0; i < reply.lines.size(); ++i) {
            const Line& line = reply.lines.at(i);
            // Any line beyond ASCII, the texts with the name, and an empty text (it matches
            // any line) are tried as they are.
            for (qsizetype k = 0; k < all.size(); ++k) {
                if (first[k] >= 0) continue;
                if (!line.ascii || named.contains(k) || all.at(k).isEmpty())
                    if (lineMatches(line, all.at(k), Match::Anywhere)) first[k] = i;
            }
            if (!line.ascii) continue;
            const qsizetype size = line.raw.size();
            for (qsizetype at = 0; at < size; ++at) {
                const char16_t c = asciiFolded(line.raw.at(at).unicode());
                if (c >= 0x80 || byFirst[c].isEmpty()) continue;
                // The next character as a needle's second one reads it: most positions end
                // here, without a call per text.
                const char16_t n = at + 1 < size ? asciiFolded(line.raw.at(at + 1).unicode()) : 0;
                const char16_t second = isAsciiSpace(n) ? u' ' : n;
                for (const qsizetype k : byFirst[c]) {
                    if (first[k] >= 0) continue;
                    const QString& needle = all.at(k);
                    if (needle.size() > 1 && needle.at(1).unicode() != second) continue;
                    if (foldedMatchAt(line.raw, at, needle)) first[k] = i;
                }
            }
        }
        for (const qsizetype line : first)
            if (line >= 0) return line;
        return -1;
    }

    QStringList own, generic;
    QStringList texts;
    QStringList needles;            // folded; null for a text with <name>
    QList<qsizetype> named;         // the texts with <name>
    QList<qsizetype> byFirst[0x80]; // the other texts by their folded first character
};

// The index of the first line a text of the entry's own texts of one kind, then of those of
// the "*" entry, matches (the texts in their order), or -1.
qsizetype findLine(const Reply& reply, const TldEntry& entry, QStringList TldEntry::*field,
                   const QString& aceDomain, Match how) {
    return TableTexts::of(entry.*field, entry.generic ? entry.generic->*field : QStringList())
        .find(reply, aceDomain, how);
}

// The value of a line "<something with domain>: <value>" (also "[Domain Name] <value>"):
// the key is all before the first ':' or ']'. Empty when the key is alone; nullopt when
// the line is no such line. text as textOf() gives it.
std::optional<QStringView> domainValue(QStringView text) {
    const qsizetype from = text.startsWith(u'[') ? 1 : 0;
    qsizetype end = from;
    while (end < text.size() && text.at(end) != u':' && text.at(end) != u']')
        ++end;
    if (end == text.size() || !foldedContains(text.sliced(from, end - from), u"domain"))
        return std::nullopt;
    qsizetype value = end + 1;
    while (value < text.size() && isAsciiSpace(text.at(value).unicode()))
        ++value;
    return text.sliced(value);
}

// Whether the first word of a text (as textOf() gives it), without a final dot, reads as
// name (folded).
bool firstWordIs(QStringView text, QStringView name) {
    qsizetype end = 0;
    while (end < text.size() && !isAsciiSpace(text.at(end).unicode()))
        ++end;
    QStringView word = text.first(end);
    if (word.endsWith(u'.')) word.chop(1);
    if (word.size() != name.size()) return false;
    for (qsizetype i = 0; i < word.size(); ++i)
        if (asciiFolded(word.at(i).unicode()) != name.at(i).unicode()) return false;
    return true;
}

// The value of a line "name: <value>", as .ee gives the name below a "Domain:" line alone;
// nullopt for any other line. text as textOf() gives it.
std::optional<QStringView> nameValue(QStringView text) {
    if (text.size() < 5 || !foldedMatchAt(text, 0, u"name")) return std::nullopt;
    qsizetype colon = 4;
    while (colon < text.size() && isAsciiSpace(text.at(colon).unicode()))
        ++colon;
    if (colon == text.size() || text.at(colon) != u':') return std::nullopt;
    return text.sliced(colon + 1).trimmed();
}

// A record for the queried name: a line "<something with domain>: <name>" (also
// "[Domain Name] <name>"), or the key alone with the name on the next line, as it is or
// as the value of a "name:" line.
qsizetype findRecord(const Reply& reply, const QString& aceDomain) {
    QString unicode; // the name's folded Unicode form, made when a line needs it
    const auto isName = [&](QStringView text) {
        if (firstWordIs(text, aceDomain)) return true;
        if (unicode.isNull()) unicode = simplified(QUrl::fromAce(aceDomain.toLatin1()));
        return firstWordIs(text, unicode);
    };
    const auto namesIt = [&](QStringView next) {
        if (isName(next)) return true;
        const std::optional<QStringView> name = nameValue(next);
        return name && isName(*name);
    };
    for (qsizetype i = 0; i < reply.lines.size(); ++i) {
        const std::optional<QStringView> value = domainValue(textOf(reply.lines.at(i)));
        if (!value) continue;
        if (isName(*value) || (value->isEmpty() && i + 1 < reply.lines.size() &&
                               namesIt(textOf(reply.lines.at(i + 1)))))
            return i;
    }
    return -1;
}

// The keys of a record's lines beyond the name (a date, a registrar, a holder, name
// servers, a status), folded as FieldKey folds them. Free replies may repeat the name,
// but none of these; a key must be one of them exactly, as notices begin with the same
// words ("Registrant data available at http://...", "Status Codes: For more information").
const QSet<QStringView>& recordKeys() {
    static const QSet<QStringView> keys = {
        u"registrar",
        u"sponsoring registrar",
        u"registrar name",
        u"registrar iana id",
        u"registrar whois server",
        u"registrar abuse contact email",
        u"registrar abuse contact phone",
        u"registry domain id",
        u"registrant",
        u"registrant name",
        u"registrant organization",
        u"registrant organisation",
        u"registrant type",
        u"registrant contact",
        u"registrant id",
        u"registry registrant id",
        u"registrant email",
        u"registrant country",
        u"registrant state/province",
        u"holder",
        u"holder of domain name",
        u"holder-c",
        u"owner",
        u"owner-c",
        u"created",
        u"created on",
        u"created date",
        u"creation date",
        u"create date",
        u"record created",
        u"registered",
        u"registered on",
        u"registered date",
        u"registration date",
        u"registration time",
        u"first registration date",
        u"updated date",
        u"expires",
        u"expires on",
        u"expire",
        u"expire date",
        u"expiry date",
        u"expiration date",
        u"expiration time",
        u"registry expiry date",
        u"registrar registration expiration date",
        u"record expires on",
        u"paid-till",
        u"free-date",
        u"renewal date",
        u"name server",
        u"name servers",
        u"nameserver",
        u"nameservers",
        u"nserver",
        u"dns server",
        u"dns servers",
        u"status",
        u"state",
        u"registration status",
    };
    return keys;
}

// The key of a line "Key: value" or "[Key] value", folded into a buffer: lower case, runs of
// white space as one space, dot leaders ("expires.....:") and a leading "domain " left out.
class FieldKey {
  public:
    // False when text (as textOf() gives it) is no such line; else its key and value.
    bool read(QStringView text, QStringView* value) {
        const bool bracket = text.startsWith(u'[');
        const qsizetype end = text.indexOf(bracket ? u']' : u':');
        if (end < 0) return false;
        size = 0;
        bool space = false;
        for (const QChar c : text.sliced(bracket ? 1 : 0, end - (bracket ? 1 : 0))) {
            if (isAsciiSpace(c.unicode())) {
                space = size > 0;
                continue;
            }
            if ((space && !put(u' ')) || !put(asciiFolded(c.unicode()))) return false;
            space = false;
        }
        while (size > 0 && (chars[size - 1] == u'.' || chars[size - 1] == u' '))
            --size;
        *value = text.sliced(end + 1).trimmed();
        return true;
    }
    QStringView view() const {
        const QStringView key(chars, size);
        return key.startsWith(u"domain ") ? key.sliced(7) : key;
    }

  private:
    bool put(char16_t c) {
        if (size == qsizetype(std::size(chars))) return false; // longer than any record key
        chars[size++] = c;
        return true;
    }
    char16_t chars[48];
    qsizetype size = 0;
};

// Whether a field's value is a notice rather than data: a pointer to more information, or
// a URL alone.
bool isNotice(QStringView value) {
    if (foldedMatchAt(value, 0, u"for more information") || foldedContains(value, u"please visit"))
        return true;
    const bool oneWord =
        std::none_of(value.begin(), value.end(), [](QChar c) { return isAsciiSpace(c.unicode()); });
    return oneWord && (foldedMatchAt(value, 0, u"http://") ||
                       foldedMatchAt(value, 0, u"https://") || foldedMatchAt(value, 0, u"www."));
}

// A line of a record beyond the name: "Key: value" with a record key and a value that is
// data. A line that one of the not-found texts (as they are matched) matches is none,
// whatever its form (.ca's "Domain status: available").
qsizetype findRecordField(const Reply& reply, const QStringList& notFound) {
    const QSet<QStringView>& keys = recordKeys();
    FieldKey key;
    for (qsizetype i = 0; i < reply.lines.size(); ++i) {
        const Line& line = reply.lines.at(i);
        QStringView value;
        if (!key.read(textOf(line), &value) || value.isEmpty() || !keys.contains(key.view()) ||
            isNotice(value))
            continue;
        const bool notFoundLine =
            std::any_of(notFound.begin(), notFound.end(),
                        [&](const QString& n) { return lineMatches(line, n, Match::LineStart); });
        if (!notFoundLine) return i;
    }
    return -1;
}

// Words that a reply for a free name uses; a reply with one of them is no proof of a
// record where the table knows none of the server's own texts.
bool hasAvailabilityWord(const Reply& reply) {
    static const QRegularExpression words(
        QStringLiteral(R"(\b(?:available|free|not found|no match|no entries|not registered|)"
                       R"(no object|no data)\b)"));
    for (qsizetype i = 0; i < reply.lines.size(); ++i)
        if (words.match(reply.folded(i)).hasMatch()) return true;
    return false;
}

// Whether text holds needle as whole words (both already folded).
bool containsWords(const QString& text, const QString& needle) {
    for (qsizetype at = text.indexOf(needle); at >= 0; at = text.indexOf(needle, at + 1)) {
        const qsizetype end = at + needle.size();
        if ((at == 0 || !text.at(at - 1).isLetterOrNumber()) &&
            (end == text.size() || !text.at(end).isLetterOrNumber()))
            return true;
    }
    return false;
}

QString quoted(const QString& line) {
    return line.size() > maxReasonLine ? line.left(maxReasonLine) + QStringLiteral("...") : line;
}

Judgement judged(Verdict verdict, const QString& reason, const Reply& reply, qsizetype line) {
    Judgement j;
    j.verdict = verdict;
    j.matchedLine = line >= 0 ? reply.line(line) : QString();
    if (j.matchedLine.isEmpty()) {
        j.reason = reason;
    } else {
        // As quoted() shows it, in one piece.
        const bool cut = j.matchedLine.size() > maxReasonLine;
        j.reason = reason % QLatin1StringView(": ") %
                   QStringView(j.matchedLine).left(maxReasonLine) %
                   (cut ? QLatin1StringView("...") : QLatin1StringView());
    }
    return j;
}

// Retry-After is a number of seconds or an HTTP date.
int retryAfterMs(const QByteArray& header) {
    bool isNumber = false;
    const qint64 seconds = header.trimmed().toLongLong(&isNumber);
    if (isNumber) return seconds >= 0 ? int(qMin(seconds, qint64(INT_MAX / 1000)) * 1000) : -1;
    // An HTTP date ends in "GMT", which Qt's RFC 2822 reading does not take for +0000.
    QString date = QString::fromLatin1(header.trimmed());
    if (date.endsWith(QStringLiteral(" GMT"))) date = date.chopped(3) + QStringLiteral("+0000");
    const QDateTime when = QDateTime::fromString(date, Qt::RFC2822Date);
    if (!when.isValid()) return -1;
    return int(qBound(qint64(0), QDateTime::currentDateTimeUtc().msecsTo(when), qint64(INT_MAX)));
}

bool isHtml(const RdapReply& reply) {
    return reply.contentType.toLower().startsWith("text/html") ||
           reply.body.trimmed().startsWith('<');
}

} // namespace

QString whoisText(const QByteArray& body) {
    QStringDecoder whole(QStringDecoder::Utf8);
    QString text = whole(body);
    if (!whole.hasError()) return text;
    text.clear();
    for (qsizetype from = 0; from <= body.size();) {
        qsizetype end = from; // the line's end: CR or LF, kept as sent
        while (end < body.size() && body.at(end) != '\n' && body.at(end) != '\r')
            ++end;
        const QByteArrayView raw = QByteArrayView(body).sliced(from, end - from);
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString line = utf8(raw);
        text += utf8.hasError() ? QString::fromLatin1(raw) : line;
        if (end == body.size()) break;
        text += QLatin1Char(body.at(end));
        from = end + 1;
    }
    return text;
}

Judgement judgeWhois(const TldEntry& entry, const QString& aceDomain, const WhoisReply& whois) {
    Judgement j;
    if (whois.timedOut && whois.body.isEmpty()) {
        j.timedOut = true;
        j.reason = QStringLiteral("no answer in time");
        return j;
    }
    if (QByteArrayView(whois.body).trimmed().isEmpty()) {
        j.reason = whois.networkError.isEmpty() ? QStringLiteral("no answer") : whois.networkError;
        // A reset ends like an orderly close here: either way the server said nothing.
        j.connectionFailed = !whois.hostNotFound;
        return j;
    }
    Reply reply;
    splitLines(whois.body, reply);
    // Limits first: some throttled replies also carry a not-found line.
    qsizetype line = findLine(reply, entry, &TldEntry::limit, aceDomain, Match::Anywhere);
    if (line >= 0) {
        j = judged(Verdict::Unknown, QStringLiteral("rate limited"), reply, line);
        j.rateLimited = true;
        return j;
    }
    if ((line = findLine(reply, entry, &TldEntry::refusal, aceDomain, Match::Anywhere)) >= 0)
        return judged(Verdict::Unknown, QStringLiteral("refused"), reply, line);
    if (whois.timedOut) {
        j.timedOut = true;
        j.reason = QStringLiteral("the answer did not end in time");
        return j;
    }
    // Half an answer is no answer: a cut-off record may still look like a free name.
    if (!whois.networkError.isEmpty()) {
        j.reason = QStringLiteral("the answer broke off: ") + whois.networkError;
        j.connectionFailed = true;
        return j;
    }
    // What the cap cut off may hold the line that decides: a record after a not-found line,
    // or a not-found line after a hold or registered text, which makes the reply contradict
    // itself. So even a record does not stand; real answers are a small part of the cap.
    if (whois.tooLong) {
        j.reason = QStringLiteral("the answer was longer than %1 bytes").arg(maxWhoisReply);
        return j;
    }
    const QStringList notFoundTexts = TableTexts::of(entry.notFound, {}).forName(aceDomain);
    const qsizetype notFound = TableTexts::findAtStart(reply, notFoundTexts);
    const qsizetype hold = findLine(reply, entry, &TldEntry::onHold, aceDomain, Match::LineStart);
    const qsizetype registered =
        findLine(reply, entry, &TldEntry::registered, aceDomain, Match::LineStart);
    const qsizetype record = findRecord(reply, aceDomain);
    const auto field = [&] { return findRecordField(reply, notFoundTexts); };
    if (notFound >= 0) {
        // A free reply may repeat the name; a record beyond it, a hold or a registered text
        // says otherwise, e.g. when terms of use wrap onto a line "NOT FOUND does not imply".
        const qsizetype other = hold >= 0 ? hold : registered >= 0 ? registered : field();
        if (other < 0)
            return judged(Verdict::Available, QStringLiteral("not found"), reply, notFound);
        if (record < 0)
            return judged(Verdict::Unknown,
                          QStringLiteral("the reply contradicts itself: \"%1\" and")
                              .arg(quoted(reply.line(notFound))),
                          reply, other);
        if (hold >= 0) return judged(Verdict::OnHold, QStringLiteral("on hold"), reply, hold);
        return judged(Verdict::Reserved, QStringLiteral("registered"), reply,
                      registered >= 0 ? registered : record);
    }
    if (hold >= 0) return judged(Verdict::OnHold, QStringLiteral("on hold"), reply, hold);
    if (registered >= 0)
        return judged(Verdict::Reserved, QStringLiteral("registered"), reply, registered);
    if (record >= 0) {
        // Without the server's own not-found words the name alone proves nothing: a free
        // reply may repeat it.
        if (!entry.notFound.isEmpty() || (field() >= 0 && !hasAvailabilityWord(reply)))
            return judged(Verdict::Reserved, QStringLiteral("registered"), reply, record);
    }
    return judged(Verdict::Unknown, QStringLiteral("reply not recognised"), reply, -1);
}

namespace {

// What an RDAP status value means, whichever of its two forms is sent ("pending delete",
// "pendingDelete"): case and spaces do not count.
QString statusKey(const QString& status) {
    QString key = status.toCaseFolded();
    key.removeIf([](QChar c) { return c.isSpace() || c == u'_' || c == u'-'; });
    return key;
}

// Every string of a value, in whatever shape it comes: a string, an array, arrays in it.
void addStrings(const QJsonValue& value, QStringList& lines) {
    if (value.isString()) {
        lines << value.toString();
    } else if (value.isArray()) {
        for (const QJsonValue& item : value.toArray())
            addStrings(item, lines);
    }
}

// The words of an object's title and description lines, the title first.
QStringList wordsOf(const QJsonObject& object) {
    QStringList lines;
    addStrings(object.value(u"title"), lines);
    addStrings(object.value(u"description"), lines);
    return lines;
}

// The words of notices or remarks: objects with a title and description lines, in an array
// or alone, and any text given in their place.
QStringList wordsOfNotes(const QJsonValue& notes) {
    QStringList lines;
    const QJsonArray all = notes.isArray() ? notes.toArray() : QJsonArray{notes};
    for (const QJsonValue& note : all) {
        if (note.isObject())
            lines << wordsOf(note.toObject());
        else
            addStrings(note, lines);
    }
    return lines;
}

// The member by which a 404's body shows itself to be an RDAP object rather than an error
// (objectClassName, or one of the members only objects have); empty when it is none.
QString objectMember(const QJsonObject& object) {
    for (const char16_t* member : {u"objectClassName", u"ldhName", u"unicodeName", u"handle",
                                   u"status", u"events", u"nameservers", u"entities", u"secureDNS"})
        if (object.contains(member)) return QString::fromUtf16(member);
    return {};
}

// Whether an error's words say that nothing was found.
bool saysNotFound(const QString& line) {
    static const QStringList phrases{
        QStringLiteral("not found"),       QStringLiteral("no match"),
        QStringLiteral("no matches"),      QStringLiteral("does not exist"),
        QStringLiteral("no such"),         QStringLiteral("not registered"),
        QStringLiteral("no object found"), QStringLiteral("no entries found")};
    const QString folded = simplified(line);
    for (const QString& phrase : phrases)
        if (containsWords(folded, phrase)) return true;
    return false;
}

// The last of the lines that holds a reserved word (the reason comes last: "This name is
// not available for registration:", "IANA Reserved"), or -1.
qsizetype reservedLine(const QStringList& lines, const QStringList& needles) {
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        const QString line = simplified(lines.at(i));
        for (const QString& needle : needles)
            if (containsWords(line, needle)) return i;
    }
    return -1;
}

// The reason as every RDAP verdict gives it: with the HTTP status when one came.
Judgement told(Judgement j, int status, const QString& reason) {
    j.reason = status ? QStringLiteral("%1 (%2)").arg(reason).arg(status) : reason;
    return j;
}

// A 404: "not registered" only in RDAP's own forms and from a whole answer.
Judgement judgeRdapNotFound(const TldEntry& entry, const QString& aceDomain, const RdapReply& reply,
                            const QJsonDocument& document, Judgement j) {
    const int status = reply.httpStatus;
    const auto done = [&](const QString& reason) { return told(j, status, reason); };
    // A cut-off 404 still reads as one: only a whole answer says "not registered".
    if (reply.endUnsure)
        return done(QStringLiteral("the end of the answer cannot be told: no Content-Length"));
    // An RDAP 404 is no body at all (rdap.org sends none), but not as text, or an RDAP
    // error object: one whose errorCode is 404, or one without an errorCode that carries
    // RDAP's conformance list and either no words or words that say not found. Anything
    // else, a blank page, plain text or some proxy's JSON, is no answer about the name.
    const bool text = reply.contentType.toLower().startsWith("text/");
    if (reply.body.isEmpty() && !text) {
        j.verdict = Verdict::Available;
        return done(QStringLiteral("not found"));
    }
    if (text || !document.isObject()) return done(QStringLiteral("not an RDAP answer"));
    const QJsonObject object = document.object();
    // What a 200 would hold, sent as "not found".
    if (const QString member = objectMember(object); !member.isEmpty()) {
        const QJsonValue objectClass = object.value(u"objectClassName");
        return done(QStringLiteral("the answer contradicts itself: a 404 that holds %1")
                        .arg(objectClass.isString()
                                 ? QStringLiteral("a %1 object").arg(quoted(objectClass.toString()))
                                 : QStringLiteral("an object's \"%1\"").arg(member)));
    }
    const QJsonValue code = object.value(u"errorCode");
    if (code.isUndefined() ? !object.value(u"rdapConformance").isArray()
                           : !(code.isDouble() && code.toDouble() == status))
        return done(QStringLiteral("not an RDAP answer"));
    // Names that cannot be registered get a 404 too, with the reason in words: reserved
    // words count wherever the error carries text. In its own words and in remarks on it
    // they say what the name is; in a notice, which speaks of the service ("All rights
    // reserved", terms under which use is "prohibited"), they leave the name unknown.
    QStringList needles;
    for (const QString& word : textsOf(entry, &TldEntry::rdapReserved))
        needles << simplified(QString(word).replace(QStringLiteral("<name>"), aceDomain));
    const QStringList own = wordsOf(object);
    for (const QStringList& lines : {own, wordsOfNotes(object.value(u"remarks"))}) {
        if (const qsizetype i = reservedLine(lines, needles); i >= 0) {
            j.verdict = Verdict::Reserved;
            j.reason = QStringLiteral("reserved by the registry (%1): %2")
                           .arg(status)
                           .arg(quoted(lines.at(i).simplified()));
            return j;
        }
    }
    const QStringList notices = wordsOfNotes(object.value(u"notices"));
    if (const qsizetype i = reservedLine(notices, needles); i >= 0)
        return done(QStringLiteral("reserved words in a notice, not in the error: %1")
                        .arg(quoted(notices.at(i).simplified())));
    // Without an errorCode only its words say what the error is: its title, or without
    // one its first description line, must say not found ("Service unavailable, try
    // later" is an error about the service).
    if (code.isUndefined() && !own.isEmpty() && !saysNotFound(own.first()))
        return done(QStringLiteral("an error that does not say not found: %1")
                        .arg(quoted(own.first().simplified())));
    j.verdict = Verdict::Available;
    return done(QStringLiteral("not found"));
}

// A 200: the domain object of the name asked, registered or on hold by its status values.
Judgement judgeRdapDomain(const TldEntry& entry, const QString& aceDomain,
                          const QJsonDocument& document, Judgement j, int status) {
    const auto done = [&](const QString& reason) { return told(j, status, reason); };
    const QJsonObject object = document.object();
    if (object.value(u"objectClassName").toString() != u"domain")
        return done(QStringLiteral("not an RDAP domain object"));
    QString ldhName = object.value(u"ldhName").toString().toLower();
    if (ldhName.endsWith(u'.')) ldhName.chop(1);
    if (!ldhName.isEmpty() && ldhName != aceDomain)
        return done(QStringLiteral("an answer about another name: %1").arg(ldhName));
    for (const QJsonValue& value : object.value(u"status").toArray())
        j.rdapStatus << value.toString();
    QStringList onHold;
    for (const QString& s : textsOf(entry, &TldEntry::rdapOnHold))
        onHold << statusKey(s);
    for (const QString& s : std::as_const(j.rdapStatus)) {
        if (onHold.contains(statusKey(s))) {
            j.verdict = Verdict::OnHold;
            return done(QStringLiteral("on hold: %1").arg(s));
        }
    }
    j.verdict = Verdict::Reserved;
    return done(QStringLiteral("registered"));
}

} // namespace

Judgement judgeRdap(const TldEntry& entry, const QString& aceDomain, const RdapReply& reply) {
    Judgement j;
    const int status = reply.httpStatus;
    const auto done = [&](const QString& reason) { return told(j, status, reason); };
    if (reply.timedOut) {
        j.timedOut = true;
        return done(QStringLiteral("no answer in time"));
    }
    // Only the TLD's own server is asked: an answer from elsewhere says nothing.
    if (!reply.redirectedTo.isEmpty())
        return done(QStringLiteral("a redirect left the registry's server: %1")
                        .arg(quoted(reply.redirectedTo)));
    if (status == 429) {
        j.rateLimited = true;
        j.retryAfterMs = retryAfterMs(reply.retryAfter);
        return done(QStringLiteral("rate limited"));
    }
    if (status == 0)
        return done(reply.networkError.isEmpty() ? QStringLiteral("no answer")
                                                 : reply.networkError);
    // A transfer that broke off is no answer, whatever its status line said.
    if (!reply.networkError.isEmpty())
        return done(reply.brokeOff ? QStringLiteral("the answer broke off: ") + reply.networkError
                                   : reply.networkError); // e.g. the size cap cut the body
    if (status == 401 && entry.rdap401Registered) {
        j.verdict = Verdict::Reserved;
        return done(QStringLiteral("registered"));
    }
    if (status != 200 && status != 404) {
        if (status == 401 || status == 403) return done(QStringLiteral("not permitted"));
        if (status == 400) return done(QStringLiteral("query refused as malformed"));
        if (status >= 500) return done(QStringLiteral("server error"));
        if (status >= 300 && status < 400) return done(QStringLiteral("redirect not followed"));
        return done(QStringLiteral("unexpected answer"));
    }
    if (isHtml(reply)) return done(QStringLiteral("an HTML page, not an RDAP answer"));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(reply.body, &error);
    j.rdapObject = document.object();
    return status == 404 ? judgeRdapNotFound(entry, aceDomain, reply, document, std::move(j))
                         : judgeRdapDomain(entry, aceDomain, document, std::move(j), status);
}

} // namespace registries
