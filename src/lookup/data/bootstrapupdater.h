// SPDX-License-Identifier: MIT
#pragma once

// Fetches the RDAP bootstrap over HTTPS, checks it, and replaces the cached copy atomically
// when the fetched one is newer than the copy in use (and not dated in the future); an
// older one is refused. The message of an update names every TLD whose servers changed.

#include <QObject>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

namespace registries {

class BootstrapUpdater : public QObject {
    Q_OBJECT
  public:
    static constexpr const char* defaultUrl = "https://data.iana.org/rdap/dns.json";

    static constexpr int defaultDeadlineMs = 120000;
    static constexpr qint64 defaultMaxBytes = 8 * 1024 * 1024;

    explicit BootstrapUpdater(QObject* parent = nullptr);

    // The time the whole fetch may take, and the largest body taken.
    void setLimits(int deadlineMs, qint64 maxBytes);

    // Fetches url (the default when empty); caCertFile, when given, is trusted as well.
    void start(const QUrl& url, const QString& caCertFile = {});

  signals:
    void finished(bool ok, const QString& message);

  private:
    // Aborts reply past the deadline or beyond the largest body, saying why in *why.
    void watchLimits(QNetworkReply* reply, const std::shared_ptr<QString>& why);
    // Tells the outcome of a fetch that ended; why is set when it was aborted.
    void fetchEnded(QNetworkReply* reply, const QString& source, const QString& why);

    QNetworkAccessManager* network;
    int deadlineMs = defaultDeadlineMs;
    qint64 maxBytes = defaultMaxBytes;
};

} // namespace registries
