// SPDX-License-Identifier: MIT
#include "stdioserver.h"

#include "mcpsession.h"
#include "service.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>

#include <cerrno>
#include <unistd.h>

StdioServer::StdioServer(Service& s, int inFd, int outFd, QObject* parent)
    : QObject(parent), service(s), session(new McpSession(s, this)),
      notifier(new QSocketNotifier(inFd, QSocketNotifier::Read, this)), in(inFd), out(outFd) {
    connect(notifier, &QSocketNotifier::activated, this, &StdioServer::readInput);
    connect(session, &McpSession::outgoing, this,
            [this](const QByteArray& message) { write(message); });
    connect(&service, &Service::idle, this, [this] {
        if (inputEnded) emit ended();
    });
}

StdioServer::~StdioServer() = default;

void StdioServer::readInput() {
    char buffer[65536];
    const ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got < 0) {
        if (errno == EINTR || errno == EAGAIN) return;
        return endInput();
    }
    if (got == 0) return endInput();
    pending.append(buffer, got);
    for (qsizetype end; (end = pending.indexOf('\n')) >= 0;) {
        const QByteArray line = pending.left(end);
        pending.remove(0, end + 1);
        if (skipping) {
            skipping = false;
            continue;
        }
        if (line.trimmed().isEmpty()) continue;
        const McpSession::Received r = session->receive(line);
        if (r.kind == McpSession::Received::Invalid) write(r.reply);
    }
    if (pending.size() > kMaxRequestBytes) {
        // Told once, then the line's rest is read past: a client cannot make the server hold
        // an endless line.
        pending.clear();
        if (!skipping)
            write(QJsonDocument(
                      QJsonObject{{"jsonrpc", "2.0"},
                                  {"id", QJsonValue()},
                                  {"error", QJsonObject{{"code", -32600},
                                                        {"message", "message over 1 MiB"}}}})
                      .toJson(QJsonDocument::Compact));
        skipping = true;
    }
}

void StdioServer::write(const QByteArray& message) {
    QByteArray line = message;
    line += '\n';
    // Blocking: a client that stops reading holds the server, as a pipe should.
    for (qsizetype at = 0; at < line.size();) {
        const ssize_t put = ::write(out, line.constData() + at, size_t(line.size() - at));
        if (put < 0) {
            if (errno == EINTR) continue;
            return endInput(); // the client is gone
        }
        at += put;
    }
}

void StdioServer::endInput() {
    if (inputEnded) return;
    inputEnded = true;
    notifier->setEnabled(false);
    session->dropAll();
    if (service.runningChecks() == 0)
        QMetaObject::invokeMethod(
            this, [this] { emit ended(); }, Qt::QueuedConnection);
}
