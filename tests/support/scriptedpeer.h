// SPDX-License-Identifier: MIT
#pragma once

// A scripted TCP server on 127.0.0.1 for tests. It listens on a free port as soon as it is
// constructed and serves every connection in a thread of its own, so the test's main
// thread stays free to pump events while a socket component waits.
//
//     ScriptedPeer peer(ScriptedPeer::Script().readUntil("\r\n").send("No match\r\n").close());
//     whois.Server = "127.0.0.1:" + std::to_string(peer.port());
//     whois.Execute();
//     QVERIFY(peer.waitFinished(1));
//     QCOMPARE(peer.received(0), QByteArray("example.com\r\n"));
//
// Connection i (counted from 0 in the order of acceptance) runs script i; connections
// beyond the last script run the last one. A peer without scripts closes every
// connection at once, as close() does.
//
// Everything a connection receives is recorded, in every step, until the connection ends;
// after close() the peer goes on reading until the client closes its side (at most
// kDrainMs), so received() shows every byte the client sent, not only those a step
// asked for.

#include <QByteArray>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class ScriptedPeer {
  public:
    static constexpr int kDrainMs = 5000;

    class Script {
      public:
        // Reads until the bytes received in this step contain terminator (or the client
        // closes).
        Script& readUntil(QByteArray terminator);
        // Reads exactly count bytes (fewer when the client closes first).
        Script& readCount(int count);
        // Sends the bytes, all of them, before the next step.
        Script& send(QByteArray bytes);
        // Sends count bytes of filler ('x'), in blocks, before the next step.
        Script& sendFiller(std::int64_t count);
        // Waits, still recording what arrives.
        Script& waitMs(int ms);
        // Waits without reading, so that what the client sends piles up in the buffers.
        Script& pauseMs(int ms);
        // Runs fn on the main thread (queued into its event loop) and goes on at once,
        // e.g. to cancel the component while it waits for the next bytes.
        Script& onMainThread(std::function<void()> fn);
        // Ends the script: shuts down the sending side, records until the client closes,
        // then closes. A script without a final step ends like this.
        Script& close();
        // Ends the script with a reset (RST) instead of an orderly close.
        Script& reset();
        // Ends the script by staying silent: records until the client closes.
        Script& silent();

        struct Step {
            enum Kind {
                ReadUntil,
                ReadCount,
                Send,
                Filler,
                Wait,
                Pause,
                MainThread,
                Close,
                Reset,
                Silent
            };
            Kind kind;
            QByteArray bytes;
            std::int64_t number = 0;
            std::function<void()> fn;
        };
        std::vector<Step> steps;
    };

    ScriptedPeer();
    explicit ScriptedPeer(Script script);
    ~ScriptedPeer(); // stops every connection still running
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    // Adds the script for the next connection not yet given one.
    void addScript(Script script);
    // Makes the receive buffer of every connection accepted from now on this small (the
    // system may round it up), so that a client's send soon finds it full.
    void setReceiveBuffer(int bytes);

    std::uint16_t port() const { return FPort; }
    // Connections accepted so far.
    int connections() const;
    // Blocks until count connections have ended their scripts; false after timeoutMs.
    bool waitFinished(int count, int timeoutMs = 10000) const;
    // Everything connection index received so far.
    QByteArray received(int index = 0) const;

    // A loopback port that nothing listens on (bound once, then released): connecting to
    // it is refused.
    static std::uint16_t unusedPort();

  private:
    struct Connection;
    void acceptLoop();
    void serve(Connection& c, const Script& script);
    bool readSome(Connection& c, int timeoutMs); // false when the client closed or stopping
    Script scriptFor(int index) const;

    int FListen = -1;
    int FWake[2] = {-1, -1}; // a pipe that wakes every poll when the peer stops
    std::uint16_t FPort = 0;
    mutable std::mutex FLock;
    mutable std::condition_variable FChanged;
    std::vector<Script> FScripts;
    std::vector<std::unique_ptr<Connection>> FConnections;
    int FFinished = 0;
    std::thread FAcceptor;
};
