// SPDX-License-Identifier: MIT
#include "bootstrap.h"

#include "jsonfile.h"

#include <QJsonArray>
#include <QUrl>

#include <cstring>

namespace registries {

// Reads a JSON list of domain suffixes with their base URLs and answers which bases a suffix has,
// parsing as late as it can. parseBootstrap is the strict, full read. BootstrapView::deferred
// picks out only the publication date by a text search and keeps the bytes; bases() then searches
// those bytes for the suffix, and parses through Deferred::whole once the suffix turns up or
// enough searches have been made. The parse happens at most once per shared state, also when
// several threads ask.
QString withTrailingSlash(QString url) {
    // "rdap", "rdap/" and "rdap//" all end up as "rdap/", so a path can be appended directly.
    while (url.endsWith(u'/'))
        url.chop(1);
    return url + u'/';
}

// Stops at the first fault and returns nothing, never a partial list. error must point to a
// string, as fail writes through it unchecked.
std::optional<Bootstrap> parseBootstrap(const QByteArray& bytes, const QString& fileName,
                                        QString* error) {
    const std::optional<QJsonObject> root = parseJsonObject(bytes, fileName, error);
    if (!root) return std::nullopt;
    const auto fail = [&](const QString& place, const QString& what) {
        *error = QStringLiteral("%1: %2: %3").arg(fileName, place, what);
        return std::nullopt;
    };
    Bootstrap bootstrap;
    bootstrap.origin = fileName;
    bootstrap.publication = root->value(u"publication").toString();
    bootstrap.published = QDateTime::fromString(bootstrap.publication, Qt::ISODate);
    // A missing member reads as an empty string, which is no valid date, so it fails here too.
    if (!bootstrap.published.isValid())
        return fail(QStringLiteral("\"publication\""), QStringLiteral("not an ISO 8601 date"));
    const QJsonValue services = root->value(u"services");
    if (!services.isArray())
        return fail(QStringLiteral("\"services\""), QStringLiteral("not an array"));
    const QJsonArray list = services.toArray();
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString place = QStringLiteral("\"services\"[%1]").arg(i);
        const QJsonArray service = list.at(i).toArray();
        // toArray() gives an empty array for a value of another type, so the size test also
        // catches entries that are not arrays.
        if (service.size() != 2 || !service.at(0).isArray() || !service.at(1).isArray())
            return fail(place, QStringLiteral("not a pair of arrays"));
        // Kept apart so that https bases come before http ones whatever their order in the file.
        QStringList https, http;
        for (const QJsonValue& value : service.at(1).toArray()) {
            const QUrl url(value.toString(), QUrl::StrictMode);
            if (!url.isValid() || url.host().isEmpty() ||
                (url.scheme() != u"https" && url.scheme() != u"http"))
                return fail(place, QStringLiteral("not an http(s) URL: %1").arg(value.toString()));
            // "domain/<name>" is appended to the base: after a query or a fragment it would
            // not be the path asked.
            if (url.hasQuery() || url.hasFragment()) {
                QStringList tlds;
                for (const QJsonValue& label : service.at(0).toArray())
                    tlds << label.toString();
                return fail(place, QStringLiteral("base URL for %1 with a %2: %3")
                                       .arg(tlds.join(QStringLiteral(", ")),
                                            url.hasQuery() ? QStringLiteral("query (?)")
                                                           : QStringLiteral("fragment (#)"),
                                            value.toString()));
            }
            (url.scheme() == u"https" ? https : http) << withTrailingSlash(url.toString());
        }
        for (const QJsonValue& value : service.at(0).toArray()) {
            // Keys are stored in lower case and bases() looks them up exactly, so its callers have
            // to pass lower case. Inner dots are allowed; only a leading or trailing one is
            // refused.
            const QString suffix = value.toString().toLower();
            if (suffix.isEmpty() || suffix.startsWith(u'.') || suffix.endsWith(u'.'))
                return fail(place, QStringLiteral("not a domain label: \"%1\"").arg(suffix));
            bootstrap.bases.insert(suffix, https + http);
        }
    }
    // A list without suffixes is an error, as it would otherwise read as a valid file in which no
    // suffix has a server.
    if (bootstrap.bases.isEmpty())
        return fail(QStringLiteral("\"services\""), QStringLiteral("empty"));
    return bootstrap;
}

namespace {

// The "publication" member's text, found without a parse: empty when it is not plainly
// there (the file is then parsed at once).
QString publicationText(const QByteArray& bytes) {
    const QByteArrayView key = "\"publication\"";
    qsizetype at = bytes.indexOf(key);
    if (at < 0) return {};
    at += key.size();
    const auto skipSpace = [&bytes](qsizetype i) {
        while (i < bytes.size() &&
               (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\n' || bytes[i] == '\r'))
            ++i;
        return i;
    };
    at = skipSpace(at);
    // If the first match is not a key, no colon follows, and the empty result sends deferred() to
    // the full parse.
    if (at >= bytes.size() || bytes[at] != ':') return {};
    at = skipSpace(at + 1);
    if (at >= bytes.size() || bytes[at] != '"') return {};
    // Escaped quotes are not looked for: deferred() uses this text only when the file has no
    // backslash.
    const qsizetype end = bytes.indexOf('"', at + 1);
    if (end < 0) return {};
    return QString::fromLatin1(bytes.mid(at + 1, end - at - 1));
}

} // namespace

// What the copies of one view share. Origin and publication stand beside the parsed data so that
// they can be read without causing a parse.
struct BootstrapView::Deferred {
    QByteArray bytes; // the text as read; empty when parsed from the start
    QString fileName;
    QString origin;
    QString publication;
    QDateTime published;
    mutable std::once_flag parseOnce;
    mutable Bootstrap parsed;
    // Searches of the text so far: past a few, one parse costs less than more searches.
    mutable std::atomic<int> searches{0};
    static constexpr int searchesBeforeParse = 8;

    const Bootstrap& whole() const {
        std::call_once(parseOnce, [this] {
            QString error;
            // The bundled file, which the tests read whole.
            if (std::optional<Bootstrap> read = parseBootstrap(bytes, fileName, &error))
                parsed = std::move(*read);
            // parseBootstrap sets origin to the file name, so the values given to the view are put
            // back over it.
            parsed.origin = origin;
            parsed.publication = publication;
            parsed.published = published;
        });
        return parsed;
    }
};

BootstrapView::BootstrapView() : d(std::make_shared<Deferred>()) {
    // Uses up the flag with an empty function, so whole() returns parsed as it is and never tries
    // to parse the empty bytes.
    std::call_once(d->parseOnce, [] {});
}

BootstrapView::BootstrapView(Bootstrap parsed) : BootstrapView() {
    // These are copied first, because the move below empties the source.
    d->origin = parsed.origin;
    d->publication = parsed.publication;
    d->published = parsed.published;
    d->parsed = std::move(parsed);
}

std::optional<BootstrapView> BootstrapView::deferred(const QByteArray& bytes,
                                                     const QString& fileName, const QString& origin,
                                                     QString* error) {
    const QString publication = publicationText(bytes);
    const QDateTime published = QDateTime::fromString(publication, Qt::ISODate);
    // The text is searched as a C string: one with a NUL in it is parsed at once too.
    if (bytes.contains('\\') || bytes.contains('\0') || !published.isValid()) {
        std::optional<Bootstrap> parsed = parseBootstrap(bytes, fileName, error);
        if (!parsed) return std::nullopt;
        parsed->origin = origin;
        return BootstrapView(std::move(*parsed));
    }
    BootstrapView view;
    // The default constructor's state has its flag used up already, so whole() would never parse
    // these bytes; a new one is needed.
    view.d = std::make_shared<Deferred>();
    view.d->bytes = bytes;
    view.d->fileName = fileName;
    view.d->origin = origin;
    view.d->publication = publication;
    view.d->published = published;
    return view;
}

// The pointer leads into the shared parsed data, so it is valid only while a view of that state
// exists.
const QStringList* BootstrapView::bases(const QString& suffix) const {
    const Deferred& deferred = *d;
    // Counted only while it searches: a long run asks once per candidate.
    if (!deferred.bytes.isEmpty() &&
        deferred.searches.load(std::memory_order_relaxed) < Deferred::searchesBeforeParse &&
        deferred.searches.fetch_add(1, std::memory_order_relaxed) < Deferred::searchesBeforeParse) {
        // A suffix the text does not name as a string is listed nowhere in it.
        QByteArray quoted;
        quoted.reserve(suffix.size() + 2);
        quoted += '"';
        quoted += suffix.toLatin1();
        quoted += '"';
        // The quotes keep "com" from matching "community", and case is ignored because the parse
        // lowers labels. Only a miss is final: a hit may be some other string, so the parsed table
        // decides.
        if (!::strcasestr(deferred.bytes.constData(), quoted.constData())) return nullptr;
    }
    const Bootstrap& whole = deferred.whole();
    const auto it = whole.bases.constFind(suffix);
    return it == whole.bases.constEnd() ? nullptr : &*it;
}

const Bootstrap& BootstrapView::all() const {
    return d->whole();
}

QString BootstrapView::publication() const {
    return d->publication;
}

QDateTime BootstrapView::published() const {
    return d->published;
}

QString BootstrapView::origin() const {
    return d->origin;
}

} // namespace registries
