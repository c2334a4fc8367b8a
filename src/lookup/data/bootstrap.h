// SPDX-License-Identifier: MIT
#pragma once

// The RDAP bootstrap file for domains (IANA's dns.json format).

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace registries {

struct Bootstrap {
    QString publication;               // as the file gives it
    QDateTime published;               // the same, parsed
    QHash<QString, QStringList> bases; // suffix (lower-case A-labels) -> base URLs, https first
    QString origin;                    // "bundled", or the file's path
};

// Checks and reads a bootstrap file; on failure sets *error naming fileName and the place.
std::optional<Bootstrap> parseBootstrap(const QByteArray& bytes, const QString& fileName,
                                        QString* error);

// A bootstrap as the registry data uses it. One read from a file already checked (the
// bundled one) is parsed only when a lookup finds a suffix in its text, or after a few
// lookups: a one-name run without RDAP for its TLD never parses it.
class BootstrapView {
  public:
    BootstrapView();
    explicit BootstrapView(Bootstrap parsed);
    // The file's bytes, parsed when first needed. A text with JSON escapes is parsed at
    // once: a suffix written with them could not be found by its plain text. Nothing, and
    // *error, when that parse fails.
    static std::optional<BootstrapView> deferred(const QByteArray& bytes, const QString& fileName,
                                                 const QString& origin, QString* error);

    // The base URLs for a suffix (lower-case A-labels), or null when it is not listed.
    const QStringList* bases(const QString& suffix) const;
    // The whole bootstrap, parsed.
    const Bootstrap& all() const;
    QString publication() const;
    QDateTime published() const;
    QString origin() const;

  private:
    struct Deferred;
    std::shared_ptr<Deferred> d;
};

// url with exactly one '/' at its end, so that path segments can be appended.
QString withTrailingSlash(QString url);

} // namespace registries
