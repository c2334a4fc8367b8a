// SPDX-License-Identifier: MIT
#include "storeaccess.h"

#include "commandoptions.h"
#include "normalise.h"

#include <QCoreApplication>

#include <cstdio>

// Prepares the store-related parts of a command line: rewrites a separate --store into its = form
// before parsing, masks store URLs in the recorded command, turns durations into seconds and opens
// the store, printing the error when that fails. The helpers share no state.
QStringList withStoreValue(QStringList arguments) {
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == u"--") break;
        if (arguments[i] != u"--store") continue;
        if (i + 1 < arguments.size() && arguments[i + 1].contains(u'/') &&
            !arguments[i + 1].startsWith(u'-')) {
            arguments[i] = QStringLiteral("--store=") + arguments[i + 1];
            // Left in place, the value would also be parsed as a name.
            arguments.removeAt(i + 1);
        } else {
            arguments[i] = QStringLiteral("--store=");
        }
    }
    return arguments;
}

QString commandLineForStore() {
    QStringList words = QCoreApplication::arguments();
    for (QString& word : words) {
        // indexOf gives -1 for an absent scheme, so the larger result is where the URL starts;
        // text before it, such as "--store=", is kept.
        const qsizetype url = qMax(word.indexOf(QStringLiteral("postgresql://")),
                                   word.indexOf(QStringLiteral("postgres://")));
        if (url >= 0) word = word.left(url) + store::Store::displayName(word.mid(url));
    }
    return words.join(u' ');
}

std::optional<qint64> durationSeconds(const QString& text) {
    if (text.size() < 2) return std::nullopt;
    static const QHash<QChar, qint64> units = {
        {u's', 1}, {u'm', 60}, {u'h', 3600}, {u'd', 86400}, {u'w', 7 * 86400}};
    const auto unit = units.constFind(text.back());
    if (unit == units.constEnd()) return std::nullopt;
    bool ok = false;
    const qint64 count = text.chopped(1).toLongLong(&ok);
    // At most a century: no date arithmetic goes out of range.
    if (!ok || count < 0 || count > 36500LL * 86400 / *unit) return std::nullopt;
    // "2w" gives 2 * 604800 = 1209600.
    return count * *unit;
}

std::unique_ptr<store::Store> openStore(const QString& location) {
    QString error;
    std::unique_ptr<store::Store> db = store::Store::open(location, &error);
    if (!db) printError(error);
    return db;
}
