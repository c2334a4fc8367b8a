// SPDX-License-Identifier: MIT
// The run-time binding of the socket library: one loaded state for every component, the
// three binding errors, and no address kept from one call to the next.

#include "socketcomponent.h"
#include "winsocklib.h"

#include <QtTest>

class TestWinsockLib : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        ws::installWinsockModule();
        WinsockLib.Unload();
    }
    void cleanup() {
        ws::installWinsockModule();
        WinsockLib.Unload();
    }

    void loadedStateIsShared() {
        TagSocket a;
        TagSocket b;
        QVERIFY(!a.WinsockLoaded() && !b.WinsockLoaded());
        a.SetWinsockLoaded(true);
        QVERIFY(b.WinsockLoaded());
        b.SetWinsockLoaded(true); // already loaded: stays so
        QVERIFY(a.WinsockLoaded());

        b.SetWinsockLoaded(false); // releases it for both
        QVERIFY(!a.WinsockLoaded());
        a.Server = "127.0.0.1:1";
        try {
            a.Open();
            QFAIL("Open worked without the library");
        } catch (const EWinsockDLLError& e) {
            QCOMPARE(e.Message(), std::string("Winsock is not loaded"));
        }
        b.SetWinsockLoaded(false); // nothing loaded: nothing happens
        QVERIFY(!a.WinsockLoaded());

        // A component created while the library is loaded leaves it loaded for the others.
        a.SetWinsockLoaded(true);
        TagSocket later;
        QVERIFY(a.WinsockLoaded() && later.WinsockLoaded());
    }

    void bindingErrors_data() {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("message");
        QTest::newRow("library missing") << "missing"
                                         << "Winsock not found";
        QTest::newRow("not loaded") << "unloaded"
                                    << "Winsock is not loaded";
        QTest::newRow("function missing") << "lacking"
                                          << "Function recv not found";
    }
    void bindingErrors() {
        QFETCH(QString, situation);
        QFETCH(QString, message);
        TagSocket socket;
        // The library does not reach OnError: only the component's own failures do.
        bool errorFired = false;
        socket.OnError = [&](QObject*, std::string&) { errorFired = true; };
        std::string got;
        try {
            if (situation == "missing") {
                removeModule("wsock32.dll");
                socket.SetWinsockLoaded(true);
            } else if (situation == "unloaded") {
                WinsockLib.GetFunction("recv");
            } else {
                installModule("wsock32.dll", {{"WSAStartup", asProc(&ws::WSAStartup)}});
                WinsockLib.Load();
                WinsockLib.GetFunction("recv");
            }
        } catch (const EWinsockDLLError& e) {
            got = e.Message();
        }
        QCOMPARE(QString::fromStdString(got), message);
        QVERIFY(!errorFired);
        if (situation == "missing") QVERIFY(!socket.WinsockLoaded());
    }

    // Every call looks its function up afresh: a module replaced under a loaded library
    // shows at the very next call.
    void noAddressIsKept() {
        WinsockLib.Load();
        QCOMPARE(WinsockLib.WSAIsBlocking(), 0);
        installModule("wsock32.dll", {{"WSAStartup", asProc(&ws::WSAStartup)}});
        try {
            WinsockLib.WSAIsBlocking();
            QFAIL("the old address was used");
        } catch (const EWinsockDLLError& e) {
            QCOMPARE(e.Message(), std::string("Function WSAIsBlocking not found"));
        }
    }

    // Released and loaded again between two calls, the library works on.
    void reloadBetweenCalls() {
        TagSocket socket;
        socket.SetWinsockLoaded(true);
        QCOMPARE(WinsockLib.inet_addr("255.255.255.255"), ws::NONE_ADDRESS);
        socket.SetWinsockLoaded(false);
        socket.SetWinsockLoaded(true);
        QCOMPARE(WinsockLib.htons(0x1234), ws::u_short(0x3412));
    }
};

QTEST_GUILESS_MAIN(TestWinsockLib)
#include "tst_winsocklib.moc"
