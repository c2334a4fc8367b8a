// SPDX-License-Identifier: MIT
#include "areschannel.h"

#include <QSocketNotifier>
#include <QtEndian>

#include <ares.h>
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>

namespace registries {

namespace {

void initLibrary() {
    static const int status = ares_library_init(ARES_LIB_INIT_ALL);
    Q_UNUSED(status);
}

// What a pending c-ares request calls back into; owned by c-ares until its callback.
struct Pending {
    AresChannel* channel;
    bool* destroying;
    bool* sending;
    AresChannel::Answer answer;
    AresChannel::Addresses addresses;
};

} // namespace

AresChannel::AresChannel(const Server& server, Transport transport, int timeoutMs, QObject* parent)
    : QObject(parent) {
    // Every answer comes back as it is, SERVFAIL and REFUSED included; truncated UDP
    // answers too, so the caller retries over TCP itself, on a channel it keeps for that,
    // and tells the two exchanges apart.
    int flags = ARES_FLAG_NOCHECKRESP | ARES_FLAG_NOSEARCH | ARES_FLAG_NOALIASES;
    flags |= transport == Tcp ? ARES_FLAG_USEVC : ARES_FLAG_IGNTC;
    init(timeoutMs, flags, &server);
}

AresChannel::AresChannel(int timeoutMs, QObject* parent) : QObject(parent) {
    init(timeoutMs, 0, nullptr);
}

void AresChannel::init(int timeoutMs, int flags, const Server* server) {
    initLibrary();
    timeouts.setSingleShot(true);
    connect(&timeouts, &QTimer::timeout, this,
            [this] { process(ARES_SOCKET_BAD, ARES_SOCKET_BAD); });

    ares_options options;
    std::memset(&options, 0, sizeof options);
    options.flags = flags;
    options.timeout = qMax(1, timeoutMs);
    options.tries = server ? 1 : 2;
    options.sock_state_cb = [](void* data, ares_socket_t fd, int readable, int writable) {
        static_cast<AresChannel*>(data)->socketState(fd, readable, writable);
    };
    options.sock_state_cb_data = this;
    int mask = ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES | ARES_OPT_SOCK_STATE_CB;
    if (server) mask |= ARES_OPT_FLAGS;
    int status = ares_init_options(&channel, &options, mask);
    if (status != ARES_SUCCESS) {
        initError = statusText(status);
        channel = nullptr;
        return;
    }
    if (!server) return;
    ares_addr_port_node node;
    std::memset(&node, 0, sizeof node);
    bool ok = false;
    if (server->address.protocol() == QAbstractSocket::IPv4Protocol) {
        node.family = AF_INET;
        const quint32 ip = qToBigEndian(server->address.toIPv4Address());
        std::memcpy(&node.addr.addr4, &ip, sizeof ip);
        ok = true;
    } else if (server->address.protocol() == QAbstractSocket::IPv6Protocol) {
        node.family = AF_INET6;
        const Q_IPV6ADDR ip = server->address.toIPv6Address();
        std::memcpy(&node.addr.addr6, &ip, sizeof ip);
        ok = true;
    }
    node.udp_port = node.tcp_port = server->port;
    status = ok ? ares_set_servers_ports(channel, &node) : ARES_EBADSTR;
    if (status != ARES_SUCCESS) {
        initError = QStringLiteral("%1: %2").arg(server->address.toString(), statusText(status));
        ares_destroy(channel);
        channel = nullptr;
    }
}

AresChannel::~AresChannel() {
    // c-ares calls every pending callback with ARES_EDESTRUCTION here; they see the flag.
    destroying = true;
    if (channel) ares_destroy(channel);
    qDeleteAll(readers);
    qDeleteAll(writers);
}

QString AresChannel::statusText(int status) {
    switch (status) {
    case ARES_ETIMEOUT:
        return QStringLiteral("no answer in time");
    case ARES_ECONNREFUSED:
        return QStringLiteral("connection refused");
    default:
        return QString::fromUtf8(ares_strerror(status));
    }
}

void AresChannel::send(const QByteArray& query, Answer answer) {
    if (!channel) {
        QMetaObject::invokeMethod(
            this, [answer = std::move(answer)] { answer(ARES_ENOTINITIALIZED, {}); },
            Qt::QueuedConnection);
        return;
    }
    auto* pending = new Pending{this, &destroying, &sending, std::move(answer), {}};
    sending = true;
    ares_send(
        channel, reinterpret_cast<const unsigned char*>(query.constData()), int(query.size()),
        [](void* arg, int status, int, unsigned char* abuf, int alen) {
            std::unique_ptr<Pending> p(static_cast<Pending*>(arg));
            if (*p->destroying || status == ARES_EDESTRUCTION) return;
            // The answer is read where c-ares holds it, while the callback runs.
            const QByteArray bytes =
                status == ARES_SUCCESS && abuf
                    ? QByteArray::fromRawData(reinterpret_cast<const char*>(abuf), alen)
                    : QByteArray();
            // From inside send() (a query that failed at once): later, from the event loop,
            // with a copy of its own.
            if (*p->sending)
                QMetaObject::invokeMethod(
                    p->channel,
                    [answer = std::move(p->answer), status,
                     copy = QByteArray(bytes.constData(), bytes.size())] { answer(status, copy); },
                    Qt::QueuedConnection);
            else
                p->answer(status, bytes);
        },
        pending);
    sending = false;
    // Every query of a channel has the same time-out, so a new one never ends before the
    // one the timer waits for; ares_timeout() walks every query, so it is asked only when
    // needed.
    if (!timeouts.isActive()) rearm();
}

void AresChannel::resolve(const QString& host, Addresses addresses) {
    if (!channel) {
        QMetaObject::invokeMethod(
            this, [addresses = std::move(addresses)] { addresses(ARES_ENOTINITIALIZED, {}); },
            Qt::QueuedConnection);
        return;
    }
    auto* pending = new Pending{this, &destroying, &sending, {}, std::move(addresses)};
    ares_addrinfo_hints hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    ares_getaddrinfo(
        channel, host.toLatin1().constData(), nullptr, &hints,
        [](void* arg, int status, int, ares_addrinfo* info) {
            std::unique_ptr<Pending> p(static_cast<Pending*>(arg));
            QList<QHostAddress> found;
            for (ares_addrinfo_node* n = info ? info->nodes : nullptr; n; n = n->ai_next) {
                const QHostAddress address(n->ai_addr);
                if (!address.isNull() && !found.contains(address)) found << address;
            }
            if (info) ares_freeaddrinfo(info);
            if (*p->destroying || status == ARES_EDESTRUCTION) return;
            QMetaObject::invokeMethod(
                p->channel,
                [addresses = std::move(p->addresses), status, found] { addresses(status, found); },
                Qt::QueuedConnection);
        },
        pending);
    rearm();
}

void AresChannel::socketState(int fd, bool readable, bool writable) {
    if (destroying) return;
    const auto watch = [&](QHash<int, QSocketNotifier*>& notifiers, QSocketNotifier::Type type,
                           bool wanted) {
        QSocketNotifier* notifier = notifiers.value(fd);
        if (wanted && !notifier) {
            notifier = new QSocketNotifier(fd, type, this);
            connect(notifier, &QSocketNotifier::activated, this, [this, fd, type] {
                if (type == QSocketNotifier::Read)
                    process(fd, ARES_SOCKET_BAD);
                else
                    process(ARES_SOCKET_BAD, fd);
            });
            notifiers.insert(fd, notifier);
        } else if (!wanted && notifier) {
            // c-ares closes the socket next, maybe from inside this notifier's signal.
            notifier->setEnabled(false);
            notifier->deleteLater();
            notifiers.remove(fd);
        }
    };
    watch(readers, QSocketNotifier::Read, readable);
    watch(writers, QSocketNotifier::Write, writable);
}

void AresChannel::process(int readFd, int writeFd) {
    if (!channel) return;
    ares_process_fd(channel, readFd, writeFd);
    rearm();
}

void AresChannel::rearm() {
    timeval wait;
    if (!channel || !ares_timeout(channel, nullptr, &wait)) {
        timeouts.stop();
        return;
    }
    // Rounded up, so the timer does not fire just before c-ares' deadline and spin.
    const qint64 ms = qint64(wait.tv_sec) * 1000 + (wait.tv_usec + 999) / 1000;
    timeouts.start(int(qBound<qint64>(1, ms, qint64(24) * 3600 * 1000)));
}

} // namespace registries
