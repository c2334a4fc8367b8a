// SPDX-License-Identifier: MIT
#include "dnsmessage.h"

#include <algorithm>
#include <optional>

namespace registries {

namespace {

constexpr int headerSize = 12;
constexpr quint16 typeNs = 2;
constexpr quint16 typeOpt = 41;
constexpr quint16 classIn = 1;
constexpr int maxNameLength = 255;
constexpr int maxPointers = 32; // more jumps than any honest name needs: a loop

quint16 word(const QByteArray& m, qsizetype at) {
    return quint16((quint8(m[at]) << 8) | quint8(m[at + 1]));
}

// A domain name at offset in the message, lower case, labels joined by '.', no final dot
// ("" for the root); bytes that are not letters, digits, '-' or '_' are written \DDD so a
// label holding a dot cannot pass for two. *next is set to the offset after the name as
// written there. Nothing when the name is cut off, too long or loops.
std::optional<QString> readName(const QByteArray& m, qsizetype offset, qsizetype* next) {
    // Written here first and made a string once: a byte may take four characters (\DDD),
    // a label's dot one more.
    char text[5 * maxNameLength];
    qsizetype used = 0;
    int length = 0;
    int pointers = 0;
    qsizetype at = offset;
    bool jumped = false;
    for (;;) {
        if (at >= m.size()) return std::nullopt;
        const quint8 size = quint8(m[at]);
        if ((size & 0xC0) == 0xC0) {
            if (at + 1 >= m.size() || ++pointers > maxPointers) return std::nullopt;
            if (!jumped) *next = at + 2;
            jumped = true;
            at = word(m, at) & 0x3FFF;
            continue;
        }
        if (size & 0xC0) return std::nullopt; // reserved label types
        if (size == 0) {
            if (!jumped) *next = at + 1;
            return QString::fromLatin1(text, used);
        }
        length += size + 1;
        if (length > maxNameLength || at + 1 + size > m.size()) return std::nullopt;
        if (used > 0) text[used++] = '.';
        for (qsizetype i = at + 1; i <= at + size; ++i) {
            const quint8 byte = quint8(m[i]);
            const char c = char(byte >= 'A' && byte <= 'Z' ? byte + 32 : byte);
            if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_') {
                text[used++] = c;
            } else {
                const quint8 value = quint8(c);
                text[used++] = '\\';
                text[used++] = char('0' + value / 100);
                text[used++] = char('0' + value / 10 % 10);
                text[used++] = char('0' + value % 10);
            }
        }
        at += 1 + size;
    }
}

// Whether the domain name at offset in the message reads as name (lower case, labels joined
// by '.', no final dot, as readName() writes it) without making it a string; *next as
// readName() sets it. Nothing when the name is cut off, too long or loops, as there.
std::optional<bool> nameIs(const QByteArray& m, qsizetype offset, qsizetype* next,
                           QStringView name) {
    int length = 0;
    int pointers = 0;
    qsizetype at = offset;
    qsizetype pos = 0; // in name
    bool same = true;
    bool jumped = false;
    const auto expect = [&](char c) {
        same = same && pos < name.size() && name.at(pos) == QLatin1Char(c);
        ++pos;
    };
    for (;;) {
        if (at >= m.size()) return std::nullopt;
        const quint8 size = quint8(m[at]);
        if ((size & 0xC0) == 0xC0) {
            if (at + 1 >= m.size() || ++pointers > maxPointers) return std::nullopt;
            if (!jumped) *next = at + 2;
            jumped = true;
            at = word(m, at) & 0x3FFF;
            continue;
        }
        if (size & 0xC0) return std::nullopt;
        if (size == 0) {
            if (!jumped) *next = at + 1;
            return same && pos == name.size();
        }
        length += size + 1;
        if (length > maxNameLength || at + 1 + size > m.size()) return std::nullopt;
        if (pos > 0) expect('.');
        for (qsizetype i = at + 1; i <= at + size; ++i) {
            const quint8 byte = quint8(m[i]);
            const char c = char(byte >= 'A' && byte <= 'Z' ? byte + 32 : byte);
            if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_') {
                expect(c);
            } else {
                const quint8 value = quint8(c);
                expect('\\');
                expect(char('0' + value / 100));
                expect(char('0' + value / 10 % 10));
                expect(char('0' + value % 10));
            }
        }
        at += 1 + size;
    }
}

QString canonical(QString name) {
    name = name.toLower();
    while (name.endsWith(u'.'))
        name.chop(1);
    return name;
}

} // namespace

QString rcodeText(int rcode) {
    switch (rcode) {
    case 0:
        return QStringLiteral("NOERROR");
    case 1:
        return QStringLiteral("FORMERR");
    case 2:
        return QStringLiteral("SERVFAIL");
    case 3:
        return QStringLiteral("NXDOMAIN");
    case 4:
        return QStringLiteral("NOTIMP");
    case 5:
        return QStringLiteral("REFUSED");
    default:
        return QStringLiteral("rcode %1").arg(rcode);
    }
}

QByteArray nsQuery(const QString& name, quint16 id, bool recursionDesired, quint16 udpSize) {
    // Written into one buffer of the message's size, made once: a query per candidate.
    QStringView text(name);
    while (text.endsWith(u'.'))
        text.chop(1);
    const bool ascii =
        std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
    // Lower case as QString::toLower() gives it; beyond ASCII only through it.
    const QString lowered = ascii ? QString() : text.toString().toLower();
    const QStringView labels = ascii ? text : QStringView(lowered);
    QByteArray m(headerSize + labels.size() + 2 + 4 + (udpSize ? 11 : 0), Qt::Uninitialized);
    char* out = m.data();
    const auto put16 = [&out](quint16 v) {
        *out++ = char(v >> 8);
        *out++ = char(v & 0xFF);
    };
    put16(id);
    put16(recursionDesired ? 0x0100 : 0);
    put16(1);               // one question
    put16(0);               // no answers
    put16(0);               // no authority records
    put16(udpSize ? 1 : 0); // the EDNS record
    for (qsizetype from = 0; from < labels.size();) {
        qsizetype to = labels.indexOf(u'.', from);
        if (to < 0) to = labels.size();
        const qsizetype length = qMin<qsizetype>(to - from, 63);
        if (length > 0) {
            *out++ = char(length);
            for (qsizetype i = from; i < from + length; ++i) {
                char16_t c = labels.at(i).unicode();
                if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
                *out++ = c < 0x100 ? char(c) : '?'; // as a Latin-1 conversion writes it
            }
        }
        from = to + 1;
    }
    *out++ = '\0';
    put16(typeNs);
    put16(classIn);
    if (udpSize) {
        *out++ = '\0'; // owner: the root
        put16(typeOpt);
        put16(udpSize);
        put16(0); // extended rcode and version
        put16(0); // flags
        put16(0); // no options
    }
    m.truncate(out - m.constData()); // a label cut at 63 or an empty one writes less
    return m;
}

NsAnswer readNsAnswer(const QByteArray& m, const QString& askedName) {
    NsAnswer answer;
    const auto malformed = [&](const QString& why) {
        answer.kind = NsAnswer::Malformed;
        answer.why = why;
        return answer;
    };
    if (m.size() < headerSize) return malformed(QStringLiteral("answer shorter than a header"));
    const quint16 flags = word(m, 2);
    if (!(flags & 0x8000)) return malformed(QStringLiteral("not an answer"));
    answer.authoritative = flags & 0x0400;
    answer.truncated = flags & 0x0200;
    answer.rcode = flags & 0x000F;
    const int questions = word(m, 4);
    const int records[3] = {word(m, 6), word(m, 8), word(m, 10)};

    // The asked name as the message's names are read: lower case, no final dot. An A-label
    // is that already, with its dots taken off: no string is made for it.
    QStringView asked(askedName);
    while (asked.endsWith(u'.'))
        asked.chop(1);
    const bool plain = std::all_of(asked.begin(), asked.end(), [](QChar c) {
        return c.unicode() < 0x80 && !(c.unicode() >= u'A' && c.unicode() <= u'Z');
    });
    const QString folded = plain ? QString() : canonical(askedName);
    const QStringView name = plain ? asked : QStringView(folded);
    qsizetype at = headerSize;
    if (questions != 1)
        return malformed(QStringLiteral("%1 questions in the answer").arg(questions));
    {
        const std::optional<bool> question = nameIs(m, at, &at, name);
        if (!question || at + 4 > m.size()) return malformed(QStringLiteral("question cut off"));
        if (!*question || word(m, at) != typeNs || word(m, at + 2) != classIn)
            return malformed(QStringLiteral("the answer is to another question"));
        at += 4;
    }

    if (answer.truncated) {
        // What a cut-off answer holds may be any part of the whole: none of it counts.
        answer.kind = NsAnswer::NoEvidence;
        answer.why = QStringLiteral("truncated answer");
        return answer;
    }
    if (answer.rcode == 3) {
        answer.kind = NsAnswer::NoSuchName;
        answer.why = rcodeText(3);
        return answer;
    }
    if (answer.rcode != 0) {
        answer.kind = NsAnswer::NoEvidence;
        answer.why = rcodeText(answer.rcode);
        return answer;
    }

    // The answer and authority sections; the additional section holds only glue and EDNS.
    for (int section = 0; section < 2; ++section) {
        for (int i = 0; i < records[section]; ++i) {
            const std::optional<bool> owner = nameIs(m, at, &at, name);
            if (!owner || at + 10 > m.size()) return malformed(QStringLiteral("record cut off"));
            const quint16 type = word(m, at);
            const quint16 cls = word(m, at + 2);
            const quint16 length = word(m, at + 8);
            at += 10;
            if (at + length > m.size()) return malformed(QStringLiteral("record data cut off"));
            if (type == typeNs && cls == classIn && *owner) {
                qsizetype end = at;
                const std::optional<QString> target = readName(m, at, &end);
                if (!target || end != at + length)
                    return malformed(QStringLiteral("NS record data is not one name"));
                if (!answer.nameServers.contains(*target)) answer.nameServers << *target;
            }
            at += length;
        }
    }
    if (!answer.nameServers.isEmpty()) {
        answer.kind = NsAnswer::Delegated;
        return answer;
    }
    answer.kind = NsAnswer::NoEvidence;
    answer.why = answer.authoritative ? QStringLiteral("no NS records of the name")
                                      : QStringLiteral("not authoritative and no referral");
    return answer;
}

} // namespace registries
