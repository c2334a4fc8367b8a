// SPDX-License-Identifier: MIT
#include "ianatable.h"

#include "cachefile.h"
#include "jsonfile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

namespace registries {

namespace {

// Upper case and dots fail, so "com" and "xn--p1ai" pass while "COM" and "co.uk" do not. Keys that
// pass can be compared byte for byte, with no case folding later.
bool isLabel(const QString& label) {
    if (label.isEmpty() || label.size() > 63 || label.startsWith(u'-') || label.endsWith(u'-'))
        return false;
    for (QChar c : label)
        if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-')) return false;
    return true;
}

} // namespace

bool isWhoisAddress(const QString& text) {
    // A scheme is put in front so that QUrl splits host from port. An empty path refuses "host/",
    // and port(43) answers 43 when the text names no port, so a bare host passes while "host:0"
    // fails.
    const QUrl url(QStringLiteral("whois://") + text, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() && url.path().isEmpty() &&
           url.userInfo().isEmpty() && url.port(43) > 0;
}

std::optional<IanaTable> parseIanaTable(const QByteArray& bytes, const QString& fileName,
                                        QString* error) {
    static const QRegularExpression asOf(QStringLiteral(R"(\bas of (\d{4}-\d{2}-\d{2})\b)"));
    IanaTable table;
    bool header = false;
    // Empty lines are kept by the split, so i + 1 is the true line number in error messages.
    const QList<QByteArray> lines = bytes.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = QString::fromUtf8(lines.at(i)).remove(u'\r');
        const auto fail = [&](const QString& what) {
            *error = QStringLiteral("%1:%2: %3").arg(fileName).arg(i + 1).arg(what);
            return std::nullopt;
        };
        if (line.isEmpty()) continue;
        if (line.startsWith(u'#')) {
            // The first date found wins; a later comment with another one does not change it.
            if (const QRegularExpressionMatch m = asOf.match(line);
                m.hasMatch() && table.date.isEmpty())
                table.date = m.captured(1);
            continue;
        }
        const QStringList columns = line.split(u'\t');
        if (!header) {
            if (columns != QStringList{"tld", "type", "whois"})
                return fail(QStringLiteral("not the header \"tld<TAB>type<TAB>whois\""));
            header = true;
            continue;
        }
        // An empty last column still counts: "aaa<TAB>generic<TAB>" splits into three, and its TLD
        // is stored with an empty server. The type column is neither checked nor kept.
        if (columns.size() != 3) return fail(QStringLiteral("not three tab-separated columns"));
        if (!isLabel(columns.at(0)))
            return fail(
                QStringLiteral("\"%1\": not a TLD in lower-case A-labels").arg(columns.at(0)));
        if (!columns.at(2).isEmpty() && !isWhoisAddress(columns.at(2)))
            return fail(QStringLiteral("\"%1\": not a host or host:port").arg(columns.at(2)));
        // Checked before the insert, which would silently replace the earlier line's server.
        if (table.whois.contains(columns.at(0)))
            return fail(QStringLiteral("\"%1\" listed twice").arg(columns.at(0)));
        table.whois.insert(columns.at(0), columns.at(2));
    }
    if (table.whois.isEmpty()) {
        *error = QStringLiteral("%1: no TLD listed").arg(fileName);
        return std::nullopt;
    }
    return table;
}

// Held through a shared pointer because a once_flag can be neither copied nor moved. Copies of a
// view share it, so the whole table is parsed once for all of them.
struct IanaTableView::Parsed {
    std::once_flag once;
    IanaTable table;
};

IanaTableView::IanaTableView() : parsed(std::make_shared<Parsed>()) {}

IanaTableView::IanaTableView(QByteArray text)
    : bytes(std::move(text)), parsed(std::make_shared<Parsed>()) {
    // The comments and the header come first; the "as of" date is in the comments, read as
    // parseIanaTable reads it, without its expression.
    const QByteArrayView headerLine = "tld\ttype\twhois";
    // A failed search gives -1 + 1 = 0, the same as a header at the very start; the next check
    // tells the two apart. Without a header bodyFrom stays -1, and whois() finds nothing.
    const qsizetype header =
        bytes.startsWith(headerLine) ? 0 : bytes.indexOf("\n" + headerLine.toByteArray()) + 1;
    if (header == 0 && !bytes.startsWith(headerLine)) return;
    bodyFrom = header;
    // Does no bounds check of its own: the caller must know that from + count lies within bytes.
    const auto digits = [this](qsizetype from, qsizetype count) {
        for (qsizetype i = from; i < from + count; ++i)
            if (bytes[i] < '0' || bytes[i] > '9') return false;
        return true;
    };
    // Stands in for the expression's \b: a word character right before "as of" or right after the
    // date rules the match out.
    const auto wordChar = [this](qsizetype i) {
        const char c = bytes[i];
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               c == '_';
    };
    // In "# as of 2024-05-01" the match is at 2, so the date starts at 8, its hyphens are at 12
    // and 15, and it ends before 18. Text from the header on is not considered, and the first
    // well-formed date ends the loop.
    for (qsizetype at = bytes.indexOf("as of "); at >= 0 && at < header && asOf.isEmpty();
         at = bytes.indexOf("as of ", at + 1)) {
        const qsizetype date = at + 6;
        if ((at > 0 && wordChar(at - 1)) || date + 10 > bytes.size()) continue;
        if (digits(date, 4) && bytes[date + 4] == '-' && digits(date + 5, 2) &&
            bytes[date + 7] == '-' && digits(date + 8, 2) &&
            (date + 10 == bytes.size() || !wordChar(date + 10)))
            asOf = QString::fromLatin1(bytes.mid(date, 10));
    }
}

std::optional<QString> IanaTableView::whois(const QString& tld) const {
    if (tld.isEmpty() || bodyFrom < 0) return std::nullopt;
    // The newline and tab around the name make it match a whole first column: "om" does not hit
    // the line of "com". The search starts at the header, past the newline before it, so "tld"
    // does not find the header, while the newline ending the header still lets the first TLD
    // match. The name must already be in lower case.
    QByteArray key;
    key.reserve(tld.size() + 2);
    key += '\n';
    key += tld.toUtf8();
    key += '\t';
    const qsizetype at = bytes.indexOf(key, bodyFrom);
    if (at < 0) return std::nullopt;
    const qsizetype from = at + key.size();
    qsizetype end = bytes.indexOf('\n', from);
    if (end < 0) end = bytes.size();
    // Cut at the line's end, so that a line without a second tab cannot borrow one from the next
    // line. What is left is "type<TAB>server".
    const QByteArrayView rest = QByteArrayView(bytes).sliced(from, end - from);
    const qsizetype tab = rest.indexOf('\t');
    if (tab < 0) return std::nullopt;
    QString server = QString::fromUtf8(rest.sliced(tab + 1));
    server.remove(u'\r');
    // A malformed server counts as no line at all; an empty text would instead say that IANA lists
    // none.
    if (!server.isEmpty() && !isWhoisAddress(server)) return std::nullopt;
    return server;
}

QString IanaTableView::date() const {
    return asOf;
}

const IanaTable& IanaTableView::all() const {
    // Concurrent first callers wait for the one parse. If it fails, the table stays empty, the
    // error is dropped and no later call tries again.
    std::call_once(parsed->once, [this] {
        QString error;
        if (std::optional<IanaTable> table = parseIanaTable(bytes, QString(), &error))
            parsed->table = std::move(*table);
    });
    return parsed->table;
}

std::optional<Referrals> parseReferrals(const QJsonObject& root, const QString& fileName,
                                        QString* error) {
    Referrals referrals;
    for (auto it = root.begin(); it != root.end(); ++it) {
        // Reading before checking is harmless: a value of the wrong type gives an empty object or
        // text, and the checks below then refuse it. An empty "whois" text is valid.
        const QJsonObject entry = it.value().toObject();
        Referral referral;
        referral.whois = entry.value(u"whois").toString();
        referral.asked = QDateTime::fromString(entry.value(u"asked").toString(), Qt::ISODate);
        QString what;
        if (!isLabel(it.key()))
            what = QStringLiteral("not a TLD in lower-case A-labels");
        else if (!it.value().isObject() || !entry.value(u"whois").isString())
            what = QStringLiteral("not an object with a \"whois\" text");
        else if (!referral.whois.isEmpty() && !isWhoisAddress(referral.whois))
            what = QStringLiteral("\"whois\": not a host or host:port");
        else if (!referral.asked.isValid())
            what = QStringLiteral("\"asked\": not an ISO 8601 date");
        if (!what.isEmpty()) {
            *error = QStringLiteral("%1: \"%2\": %3").arg(fileName, it.key(), what);
            return std::nullopt;
        }
        referrals.insert(it.key(), referral);
    }
    return referrals;
}

// Times are written in UTC to whole seconds, so an entry read back can differ from the one in
// memory by its milliseconds.
QByteArray serialiseReferrals(const Referrals& referrals) {
    QJsonObject root;
    for (auto it = referrals.begin(); it != referrals.end(); ++it)
        root.insert(it.key(), QJsonObject{{QStringLiteral("whois"), it->whois},
                                          {QStringLiteral("asked"),
                                           it->asked.toUTC().toString(Qt::ISODate)}});
    return QJsonDocument(root).toJson();
}

std::optional<Referrals> readReferrals(const QString& path, QString* error) {
    // Comes before the file is looked at, so nothing is read through another user's link.
    if (!cacheFolderUsable(QFileInfo(path).path(), error)) return std::nullopt;
    if (!QFile::exists(path)) return Referrals();
    const std::optional<QJsonObject> root = readJsonObject(path, error);
    if (!root) return std::nullopt;
    return parseReferrals(*root, path, error);
}

bool mergeReferrals(const QString& path, const Referrals& answers, QString* error) {
    // Another run may have added answers since this one read the file: keep them.
    std::optional<Referrals> merged = readReferrals(path, error);
    // The failed read has already set *error, so it can hold text even when this function returns
    // true; only the result tells success.
    if (!merged) merged = Referrals(); // a broken cache is replaced, not kept
    // For a TLD in both, the new answer replaces the cached one.
    merged->insert(answers);
    return writeCacheFile(path, serialiseReferrals(*merged), error);
}

} // namespace registries
