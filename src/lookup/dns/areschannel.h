// SPDX-License-Identifier: MIT
#pragma once

// One c-ares channel on the event loop of the thread that owns it: its sockets are watched
// by QSocketNotifier and its time-outs by one QTimer, so nothing blocks and no thread or
// nested loop is needed.

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QTimer>

#include <functional>

class QSocketNotifier;

struct ares_channeldata;

namespace registries {

class AresChannel : public QObject {
  public:
    struct Server {
        QHostAddress address;
        quint16 port = 53;
    };
    enum Transport { Udp, Tcp };

    // A channel asking only server, over the given transport; answers of any rcode and
    // truncated ones are handed back as they came (the caller decides what they tell).
    // timeoutMs is the time of the single attempt c-ares makes.
    AresChannel(const Server& server, Transport transport, int timeoutMs,
                QObject* parent = nullptr);
    // A channel with the system's resolver configuration, for looking up the servers
    // themselves.
    explicit AresChannel(int timeoutMs, QObject* parent = nullptr);
    ~AresChannel() override; // pending callbacks are dropped, never called

    // Why the channel could not be made, or empty.
    QString error() const { return initError; }

    // status is ARES_SUCCESS with the whole answer, or the c-ares error (ARES_ETIMEOUT,
    // ARES_ECONNREFUSED, ...) with an empty one. Never called from inside send(); the
    // callback may send again, but must not destroy the channel. The answer's bytes are
    // c-ares' own, valid while the callback runs: one that keeps them copies them.
    using Answer = std::function<void(int status, const QByteArray& answer)>;
    void send(const QByteArray& query, Answer answer);

    // The addresses of a host name, IPv4 and IPv6, through the system's configuration.
    using Addresses = std::function<void(int status, const QList<QHostAddress>& addresses)>;
    void resolve(const QString& host, Addresses addresses);

    static QString statusText(int status);

  private:
    void init(int timeoutMs, int flags, const Server* server);
    void socketState(int fd, bool readable, bool writable);
    void process(int readFd, int writeFd);
    void rearm();

    ares_channeldata* channel = nullptr;
    QString initError;
    QHash<int, QSocketNotifier*> readers;
    QHash<int, QSocketNotifier*> writers;
    QTimer timeouts;
    bool destroying = false;
    bool sending = false; // inside ares_send()
};

} // namespace registries
