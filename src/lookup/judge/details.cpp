// SPDX-License-Identifier: MIT
#include "details.h"

#include "verdicts.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QVarLengthArray>

#include <initializer_list>

namespace registries {

namespace {

const QStringList keptEvents = {QStringLiteral("registration"), QStringLiteral("expiration"),
                                QStringLiteral("last changed"), QStringLiteral("deletion")};

QString utcText(const QDateTime& time) {
    return time.isValid() ? time.toUTC().toString(u"yyyy-MM-ddTHH:mm:ss'Z'") : QString();
}

// A reply's lines, as views into its decoded text, split as the verdict splits them.
using Lines = QVarLengthArray<QStringView, 128>;

// The value of the first line that starts with one of keys, or empty: the key lists in
// their order, each key over all lines.
QString valueOf(const Lines& lines, std::initializer_list<const QStringList*> keyLists) {
    for (const QStringList* keys : keyLists) {
        for (const QString& key : *keys) {
            for (qsizetype i = 0; i < lines.size(); ++i) {
                const QStringView line = lines[i].trimmed();
                if (!line.startsWith(key, Qt::CaseInsensitive)) continue;
                const QStringView value = line.sliced(key.size()).trimmed();
                if (!value.isEmpty()) return value.toString();
                for (qsizetype j = i + 1; j < lines.size(); ++j)
                    if (const QStringView next = lines[j].trimmed(); !next.isEmpty()) {
                        // The next line opens another "Key: value" of the same block level
                        // when it is not indented: then the key had no value. A block may
                        // name its holder on a "Name:" line of its own.
                        if (!lines[j].front().isSpace()) return {};
                        return next.startsWith(u"Name:", Qt::CaseInsensitive)
                                   ? next.sliced(5).trimmed().toString()
                                   : next.toString();
                    }
            }
        }
    }
    return {};
}

} // namespace

QStringList genericExpiryKeys() {
    return {QStringLiteral("Registry Expiry Date:"),
            QStringLiteral("Registrar Registration Expiration Date:"),
            QStringLiteral("Expiry date:"), QStringLiteral("Expiration date:")};
}

QStringList genericRegistrarKeys() {
    return {QStringLiteral("Registrar:"), QStringLiteral("Sponsoring Registrar:")};
}

QString normalisedDate(const QString& given, DateOrder order) {
    QString text = given.trimmed();
    if (text.isEmpty()) return {};
    // ISO 8601 first: "2028-08-13 04:00:00" and "2028-08-13T04:00:00.0Z"; no zone means
    // UTC, as the registries that leave it out mean.
    QString iso = text;
    if (iso.size() > 10 && iso[10] == u' ') iso[10] = u'T';
    for (const Qt::DateFormat format : {Qt::ISODateWithMs, Qt::ISODate}) {
        QDateTime time = QDateTime::fromString(iso, format);
        if (time.isValid()) {
            if (time.timeSpec() == Qt::LocalTime) time.setTimeSpec(Qt::UTC);
            return utcText(time);
        }
    }
    // Then the forms that read one way only: the year first (ISO 8601's basic form among
    // them), a month's name, or dots, which no registry writes month first.
    static const QStringList unambiguous = {
        QStringLiteral("yyyy-MM-dd"), QStringLiteral("yyyyMMdd"),   QStringLiteral("dd-MMM-yyyy"),
        QStringLiteral("yyyy.MM.dd"), QStringLiteral("dd.MM.yyyy"), QStringLiteral("yyyy/MM/dd")};
    const QString first = text.section(u' ', 0, 0);
    const QLocale c = QLocale::c();
    const auto dated = [](const QDate& date) {
        return date.isValid() ? utcText(QDateTime(date, QTime(0, 0), Qt::UTC)) : QString();
    };
    for (const QString& format : unambiguous)
        if (const QString date = dated(c.toDate(first, format)); !date.isEmpty()) return date;
    // 01/02/2028 is the 1st of February or the 2nd of January: read only as the registry's
    // entry says it writes them, never guessed from the numbers (a day above 12 would read
    // one server's dates on some days and not on others).
    if (order == DateOrder::DayMonthYear)
        return dated(c.toDate(first, QStringLiteral("dd/MM/yyyy")));
    if (order == DateOrder::MonthDayYear)
        return dated(c.toDate(first, QStringLiteral("MM/dd/yyyy")));
    return {};
}

Details rdapDetails(const QByteArray& body) {
    return rdapDetails(QJsonDocument::fromJson(body).object());
}

Details rdapDetails(const QJsonObject& object) {
    Details details;
    for (const QJsonValue& value : object.value(u"events").toArray()) {
        const QJsonObject event = value.toObject();
        const QString action = event.value(u"eventAction").toString().toLower();
        const QString date = normalisedDate(event.value(u"eventDate").toString());
        if (keptEvents.contains(action) && !date.isEmpty() && !details.events.contains(action))
            details.events.insert(action, date);
    }
    details.expires = details.events.value(QStringLiteral("expiration"));
    for (const QJsonValue& value : object.value(u"entities").toArray()) {
        const QJsonObject entity = value.toObject();
        if (!entity.value(u"roles").toArray().contains(QStringLiteral("registrar"))) continue;
        // ["vcard", [["version", {}, "text", "4.0"], ["fn", {}, "text", "Name"], ...]]
        for (const QJsonValue& property : entity.value(u"vcardArray").toArray().at(1).toArray()) {
            const QJsonArray p = property.toArray();
            if (p.at(0).toString().toLower() == u"fn" && p.at(3).isString()) {
                details.registrar = p.at(3).toString().trimmed();
                break;
            }
        }
        if (!details.registrar.isEmpty()) break;
    }
    return details;
}

Details whoisDetails(const QByteArray& reply, const TldEntry& entry) {
    static const QStringList expiryKeys = genericExpiryKeys();
    static const QStringList registrarKeys = genericRegistrarKeys();
    Details details;
    const QString text = whoisText(reply);
    Lines lines;
    forEachWhoisLine(text, [&](QStringView line) { lines.append(line); });
    details.expires =
        normalisedDate(valueOf(lines, {&entry.expiryKeys, &expiryKeys}), entry.dateOrder);
    if (!details.expires.isEmpty())
        details.events.insert(QStringLiteral("expiration"), details.expires);
    details.registrar = valueOf(lines, {&entry.registrarKeys, &registrarKeys});
    for (const QStringView line : lines) {
        const QStringView trimmed = line.trimmed();
        qsizetype key = 0;
        for (const QStringView start : {QStringView(u"Domain Status:"), QStringView(u"Status:")})
            if (trimmed.startsWith(start, Qt::CaseInsensitive)) key = start.size();
        if (key == 0) continue;
        // "clientTransferProhibited https://icann.org/epp#clientTransferProhibited"
        QStringView value = trimmed.sliced(key).trimmed();
        if (const qsizetype link = value.indexOf(u" http"); link > 0) value = value.left(link);
        if (!value.isEmpty()) details.status << value.toString();
    }
    return details;
}

} // namespace registries
