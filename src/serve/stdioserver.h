// SPDX-License-Identifier: MIT
#pragma once

// MCP over stdio: one JSON-RPC message a line on stdin, one a line on stdout; nothing else
// is written to stdout. At the end of stdin the running calls stop and the server ends.

#include <QByteArray>
#include <QObject>

class McpSession;
class QSocketNotifier;
class Service;

class StdioServer : public QObject {
    Q_OBJECT
  public:
    StdioServer(Service& service, int inFd, int outFd, QObject* parent = nullptr);
    ~StdioServer() override;

  signals:
    // Input ended and every call has stopped.
    void ended();

  private:
    void readInput();
    void write(const QByteArray& message);
    void endInput();

    Service& service;
    McpSession* session;
    QSocketNotifier* notifier;
    int in;
    int out;
    QByteArray pending;
    bool skipping = false; // the rest of a line over the cap
    bool inputEnded = false;
};
