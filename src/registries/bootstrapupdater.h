// SPDX-License-Identifier: MIT
#pragma once

// Fetches the RDAP bootstrap, checks it, and replaces the cached copy atomically when the
// fetched one is newer than the copy in use.

#include <QObject>
#include <QUrl>

class QNetworkAccessManager;

namespace registries {

class BootstrapUpdater : public QObject {
    Q_OBJECT
  public:
    static constexpr const char* defaultUrl = "https://data.iana.org/rdap/dns.json";

    explicit BootstrapUpdater(QObject* parent = nullptr);

    // Fetches url (the default when empty); caCertFile, when given, is trusted as well.
    void start(const QUrl& url, const QString& caCertFile = {});

  signals:
    void finished(bool ok, const QString& message);

  private:
    QNetworkAccessManager* network;
};

} // namespace registries
