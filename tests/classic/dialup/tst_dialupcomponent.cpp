// SPDX-License-Identifier: MIT
// The dial-up component against a scripted dial-up service: finding and borrowing running
// connections, its own dial with its notifications, the failures at each step, the time-out
// and the cancel, the phone-book and connection limits, the password rules, and one WHOIS
// exchange of a socket component that has the component attached.

#include "dialupcomponent.h"
#include "fakeras.h"
#include "scriptedpeer.h"
#include "whoisclient.h"

#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// Opens the component's state to the checks.
class ProbeRas : public TagRas {
  public:
    using TagRas::FCancelRequested;
    using TagRas::FConnected;
    using TagRas::FDialedHere;
    using TagRas::FLastError;
    using TagRas::FNotifyWindow;
    using TagRas::FRasConn;
    using TagRas::TagRas;
};

using Setup = std::function<void(FakeRas&, ProbeRas&)>;

// The message of an exception of type E that f raises; nullopt when it raises none.
template <class E, class F> std::optional<std::string> raised(F&& f) {
    // Only E and types derived from it are caught. An exception of another type passes through and
    // fails the test, so a check for ETimedOutError cannot succeed on some unrelated error. The
    // result is an optional so that "nothing raised" stays distinct from an exception with an
    // empty message.
    try {
        f();
    } catch (const E& e) {
        return e.Message();
    }
    return std::nullopt;
}

// The \r is a real carriage return inside the message. The checks compare whole strings, so
// replacing it with a space or \n breaks them.
const std::string kNotDetected = "TagRas component was unable to detect\rRAS on your system.";
// Here the escape is \r followed by "establishing", not a misspelt word: the text reads "before",
// a carriage return, then "establishing the connection".
const std::string kWhileConnected =
    "This property can be set only before\restablishing the connection";

} // namespace

// Setup travels through QTest::addColumn and QFETCH as a table column, which needs a registered
// metatype. The macro specialises a Qt template, so it has to stand at global scope, outside the
// anonymous namespace.
Q_DECLARE_METATYPE(Setup)

class TestDialUpComponent : public QObject {
    Q_OBJECT

  private:
    // The test keeps its own reference beside the one given to the provider. That lets a test
    // script the service before a call and still read the recorded calls after removeRasProvider.
    std::shared_ptr<FakeRas> fake;
    std::vector<std::string> messages;   // refused Service assignments
    std::vector<std::string> errorBoxes; // errors that reached the application's handler
    std::vector<std::string> statuses;   // OnStatusChange texts
    int disconnected = 0;                // OnDisconnected calls

    // Builds a component with recording handlers and assigns the service last. A refused
    // assignment raises nothing here: it shows up in messages, and Service() tells what was kept.
    std::unique_ptr<ProbeRas> makeRas(const std::string& service = "Work") {
        auto r = std::make_unique<ProbeRas>();
        // The raw pointer is captured because r itself is moved out to the caller. The object
        // stays at the same heap address, so the comparison with sender remains valid.
        r->OnStatusChange = [this, raw = r.get()](QObject* sender, const std::string& text) {
            // A failing QCOMPARE returns only from this lambda, not from the test. The failure is
            // still recorded, but the text is then not added to statuses.
            QCOMPARE(sender, raw);
            statuses.push_back(text);
        };
        r->OnDisconnected = [this](QObject*) { ++disconnected; };
        r->SetService(service);
        return r;
    }

  private slots:
    // Qt Test runs this before each test function and again before each data row, so no row sees
    // the calls, messages or counters of the one before it.
    void init() {
        fake = std::make_shared<FakeRas>();
        // Two entries let a test assign a second valid name. Tests that need stored passwords or a
        // given number of entries replace this list before they create the component.
        fake->phoneBook = {{"Work"}, {"Home"}};
        ras::installRasProvider(fake);
        messages.clear();
        errorBoxes.clear();
        statuses.clear();
        disconnected = 0;
        setRasMessagePresenter([this](const std::string& text) { messages.push_back(text); });
        setErrorPresenter([this](const std::string& text) { errorBoxes.push_back(text); });
    }

    // Components are locals of the test functions, so they are already destroyed when this runs.
    // The provider and both presenters are global state and have to be taken out by hand, as the
    // presenters hold a pointer to this object.
    void cleanup() {
        ras::removeRasProvider();
        fake.reset();
        setRasMessagePresenter(nullptr);
        setErrorPresenter(nullptr);
    }

    void withoutLibraryStaysInert() {
        // Removed before makeRas, so that the Service assignment itself already meets the missing
        // library. The name is refused and Service stays empty.
        ras::removeRasProvider();
        auto r = makeRas("Work");
        QCOMPARE(messages, std::vector<std::string>{kNotDetected});
        QCOMPARE(r->Service(), std::string());

        // With no service name kept, EnsureConnection counts the link as present without dialling.
        // FDialedHere stays false, which marks the connection as not the component's own.
        r->EnsureConnection();
        QVERIFY(r->FConnected);
        QVERIFY(!r->FDialedHere);
        // Without a hang-up function there is nothing to hang up, and no flag changes.
        r->Disconnect();
        QVERIFY(r->FConnected);
        QVERIFY(r->FCancelRequested);
        QCOMPARE(disconnected, 0);
        QVERIFY(fake->calls.empty());
    }

    // An empty service means that the component manages no link: EnsureConnection succeeds at once
    // and reports no status. Disconnect then clears FConnected and sets the cancel flag, but hangs
    // up nothing and does not fire OnDisconnected, because nothing was dialled here.
    void emptyServiceDialsNothing() {
        auto r = makeRas("");
        QCOMPARE(r->TimeOut(), 120);
        r->EnsureConnection();
        QVERIFY(r->FConnected);
        QVERIFY(!r->FDialedHere);
        QVERIFY(!fake->called("RasDialA"));
        QVERIFY(statuses.empty());

        r->Disconnect();
        QVERIFY(!r->FConnected);
        QVERIFY(r->FCancelRequested);
        QVERIFY(!fake->called("RasHangUpA"));
        QCOMPARE(disconnected, 0);
    }

    void dialConnectsAndHangsUp() {
        auto r = makeRas("Work");
        r->Password = "secret";
        r->EnsureConnection();

        QVERIFY(r->FConnected);
        QVERIFY(r->FDialedHere);
        // The fake hands out 0x100 for the first dial of a test. The call log writes handles in
        // decimal, so the same handle appears as "RasHangUpA 256" below.
        QCOMPARE(r->FRasConn, ras::HRASCONN(0x100));
        QVERIFY(fake->isActive(0x100));
        QCOMPARE(fake->count("RasDialA Work secret"), 1);
        // The whole list is compared, so an additional, missing or reordered notification fails
        // the test as well as a wrong text.
        QCOMPARE(statuses,
                 (std::vector<std::string>{"Opening the port...", "Connecting to the device...",
                                           "Verifying user name and password...",
                                           "User name and password verified.", "Connected"}));

        r->Disconnect();
        QCOMPARE(fake->count("RasHangUpA 256"), 1);
        QVERIFY(!fake->isActive(0x100));
        QCOMPARE(disconnected, 1);
        QVERIFY(!r->FConnected);
        // The handle is reset after the hang-up, but the component still regards the link as its
        // own dial. That is why another Disconnect passes this value on, logged as 4294967295.
        QCOMPARE(r->FRasConn, ras::NO_RASCONN);

        // A second Disconnect hangs up "no connection" again and reports it again.
        r->Disconnect();
        QCOMPARE(fake->count("RasHangUpA 4294967295"), 1);
        QCOMPARE(disconnected, 2);
    }

    // A connection that is already up under the entry's name is used as it is. The component takes
    // over its handle but leaves FDialedHere false, and Disconnect then only drops the component's
    // own state: the link stays up for whoever opened it.
    void borrowedConnectionIsLeftUp() {
        fake->active = {{0x77, "Work", "10.1.1.1"}};
        auto r = makeRas("Work");
        r->EnsureConnection();
        QVERIFY(r->FConnected);
        QVERIFY(!r->FDialedHere);
        QCOMPARE(r->FRasConn, ras::HRASCONN(0x77));
        QVERIFY(!fake->called("RasDialA"));
        QVERIFY(statuses.empty());

        r->Disconnect();
        QVERIFY(!fake->called("RasHangUpA"));
        QVERIFY(fake->isActive(0x77));
        QCOMPARE(disconnected, 0);
        QVERIFY(!r->FConnected);
    }

    // The two name comparisons differ. The phone-book lookup ignores letter case, so "wORK" is
    // accepted and kept as typed, but the search among running connections is exact and does not
    // match "Work". The test also relies on ForceService being on by default, as otherwise the
    // running connection with its address would be borrowed.
    void serviceInOtherCaseDialsAnyway() {
        fake->active = {{0x77, "Work", "10.1.1.1"}};
        auto r = makeRas("wORK");
        QVERIFY(messages.empty());
        QCOMPARE(r->Service(), std::string("wORK"));
        r->EnsureConnection();
        QCOMPARE(fake->count("RasDialA wORK"), 1);
        QVERIFY(r->FDialedHere);
        QCOMPARE(r->FRasConn, ras::HRASCONN(0x100));
    }

    void forceService_data() {
        QTest::addColumn<bool>("force");
        QTest::addColumn<QByteArray>("otherIp");
        QTest::addColumn<bool>("dials");
        // Both rows that dial do so for different reasons: here an address is available but the
        // entry name does not match, while in the last row any name would do but neither
        // connection has an address.
        QTest::newRow("only the entry counts") << true << QByteArray("10.0.0.9") << true;
        QTest::newRow("any connection with an address") << false << QByteArray("10.0.0.9") << false;
        QTest::newRow("no connection has an address") << false << QByteArray() << true;
    }
    void forceService() {
        QFETCH(bool, force);
        QFETCH(QByteArray, otherIp);
        QFETCH(bool, dials);
        // The first connection never has an address, so the borrowing row also shows that the
        // search goes on past it and settles on 0x11 rather than on the first handle listed.
        fake->active = {{0x10, "Office", ""}, {0x11, "Office 2", otherIp.toStdString()}};
        auto r = makeRas("Work");
        r->ForceService = force;
        r->EnsureConnection();
        QVERIFY(r->FConnected);
        QCOMPARE(fake->called("RasDialA"), dials);
        // Addresses matter only when any connection will do. With ForceService on, the name
        // decides alone and the projection query is never made.
        QCOMPARE(fake->called("RasGetProjectionInfoA"), !force);
        if (!dials) {
            QCOMPARE(r->FRasConn, ras::HRASCONN(0x11));
            r->Disconnect();
            QVERIFY(fake->isActive(0x11));
            QVERIFY(!fake->called("RasHangUpA"));
        }
    }

    // The rows with an empty text are states that have no wording of their own. They still fire
    // OnStatusChange, once, with an empty string, so a handler must be ready for that.
    void statusText_data() {
        QTest::addColumn<uint>("state");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("open port")
            << uint(ras::RASCS_OpenPort) << QByteArray("Opening the port...");
        QTest::newRow("port opened") << uint(ras::RASCS_PortOpened) << QByteArray();
        QTest::newRow("connect device")
            << uint(ras::RASCS_ConnectDevice) << QByteArray("Connecting to the device...");
        QTest::newRow("device connected")
            << uint(ras::RASCS_DeviceConnected) << QByteArray("Connecting to the device...");
        QTest::newRow("all devices connected")
            << uint(ras::RASCS_AllDevicesConnected) << QByteArray("Connecting to the device...");
        QTest::newRow("authenticate")
            << uint(ras::RASCS_Authenticate) << QByteArray("Verifying user name and password...");
        QTest::newRow("start authentication") << uint(ras::RASCS_StartAuthentication)
                                              << QByteArray("Verifying user name and password...");
        QTest::newRow("authenticated")
            << uint(ras::RASCS_Authenticated) << QByteArray("User name and password verified.");
        QTest::newRow("logon network")
            << uint(ras::RASCS_LogonNetwork) << QByteArray("Logging on to the network...");
        QTest::newRow("connected") << uint(ras::RASCS_Connected) << QByteArray("Connected");
        QTest::newRow("auth callback") << uint(ras::RASCS_AuthCallback) << QByteArray();
        QTest::newRow("disconnected") << uint(ras::RASCS_Disconnected) << QByteArray();
    }
    void statusText() {
        QFETCH(uint, state);
        QFETCH(QByteArray, text);
        auto r = makeRas("Work");
        // The event goes straight to the component's notification window, with no dial in
        // progress. It is only queued there, so ProcessMessages has to run before the handler's
        // effects can be checked.
        QVERIFY(ras::postRasDialEvent(r->FNotifyWindow, state, 0));
        ProcessMessages();
        QCOMPARE(statuses, std::vector<std::string>{text.toStdString()});
        // Among the listed states, only RASCS_Connected sets the flag. RASCS_Authenticated, for
        // one, changes the text but does not count as connected.
        QCOMPARE(r->FConnected, state == ras::RASCS_Connected);
    }

    void timeOutGivesUpTheDial() {
        // The script ends after the first state, with neither success nor an error, so the wait
        // inside EnsureConnection can end only through the time-out.
        fake->dialScript = {{ras::RASCS_OpenPort, 0}}; // never gets further
        auto r = makeRas("Work");
        r->SetTimeOut(1);
        const auto message = raised<ETimedOutError>([&] { r->EnsureConnection(); });
        QCOMPARE(message, std::optional<std::string>("Operation timed out"));
        QCOMPARE(statuses, std::vector<std::string>{"Opening the port..."});
        // The abandoned dial is hung up at once, not left to connect on its own.
        QCOMPARE(fake->count("RasHangUpA 256"), 1);
        QCOMPARE(disconnected, 1);
        QVERIFY(!r->FConnected);
        QCOMPARE(r->FRasConn, ras::NO_RASCONN);
        // The flag records that the component started the dial, not that a link exists, so it
        // survives the time-out even though the handle is already reset.
        QVERIFY(r->FDialedHere);

        // The next dial starts afresh and connects.
        fake->dialScript = FakeRas::connectingScript();
        r->EnsureConnection();
        QVERIFY(r->FConnected);
        // The fake numbers its dials in sequence: the abandoned one had 0x100, so 0x101 proves
        // that a new dial was made and its handle kept.
        QCOMPARE(r->FRasConn, ras::HRASCONN(0x101));
    }

    void disconnectDuringDialCancels() {
        auto r = makeRas("Work");
        // This replaces the recording handler from makeRas and calls Disconnect from within the
        // notification, while EnsureConnection is still waiting further up the stack. The wait has
        // to notice the cancel and raise ECanceledError. The link is hung up and reported once,
        // not a second time as the exception unwinds.
        r->OnStatusChange = [&](QObject*, const std::string&) { r->Disconnect(); };
        const auto message = raised<ECanceledError>([&] { r->EnsureConnection(); });
        QCOMPARE(message, std::optional<std::string>("Operation has been canceled"));
        QCOMPARE(fake->count("RasHangUpA 256"), 1);
        QCOMPARE(disconnected, 1);
        QVERIFY(!r->FConnected);
        QVERIFY(r->FCancelRequested);
        QVERIFY(!fake->isActive(0x100));
    }

    // The component reads at most 25 phone-book entries. With 26 the listing fails with
    // ERROR_BUFFER_TOO_SMALL, and the component treats that like a missing RAS: same message, and
    // the service name is refused.
    void phoneBookSize_data() {
        QTest::addColumn<int>("entries");
        QTest::addColumn<bool>("detected");
        QTest::newRow("25 entries") << 25 << true;
        QTest::newRow("26 entries") << 26 << false;
    }
    void phoneBookSize() {
        QFETCH(int, entries);
        QFETCH(bool, detected);
        fake->phoneBook.clear();
        for (int i = 1; i <= entries; ++i)
            fake->phoneBook.push_back({"Entry " + std::to_string(i)});
        // The last entry is assigned, so the 25-entry row passes only if the list is read to its
        // end.
        auto r = makeRas("Entry " + std::to_string(entries));
        QCOMPARE(r->Service(), detected ? "Entry " + std::to_string(entries) : std::string());
        QCOMPARE(messages,
                 detected ? std::vector<std::string>{} : std::vector<std::string>{kNotDetected});
        QCOMPARE(r->FLastError, detected ? ras::DWORD(0) : ras::ERROR_BUFFER_TOO_SMALL);
    }

    // Ten running connections can be read at once. An eleventh makes the listing fail, and
    // EnsureConnection raises that error rather than dialling, although the wanted connection is
    // among those running.
    void connectionCount_data() {
        QTest::addColumn<int>("connections");
        QTest::addColumn<bool>("listed");
        QTest::newRow("10 connections") << 10 << true;
        QTest::newRow("11 connections") << 11 << false;
    }
    void connectionCount() {
        QFETCH(int, connections);
        QFETCH(bool, listed);
        // The last connection is the entry's own: found only when all of them are read.
        for (int i = 1; i < connections; ++i)
            fake->active.push_back({ras::HRASCONN(0x10 + i), "Other " + std::to_string(i), ""});
        // The loop above adds one connection fewer than the row asks for, and this one completes
        // the number: for 10 it adds handles 0x11 to 0x19, then comes 0x99. The others have
        // neither the entry's name nor an address.
        fake->active.push_back({0x99, "Work", "10.1.1.1"});
        auto r = makeRas("Work");
        const auto message = raised<ERASError>([&] { r->EnsureConnection(); });
        QVERIFY(!fake->called("RasDialA"));
        if (listed) {
            QCOMPARE(message, std::nullopt);
            QVERIFY(r->FConnected);
            QCOMPARE(r->FRasConn, ras::HRASCONN(0x99));
        } else {
            QCOMPARE(message, std::optional<std::string>("The buffer is too small."));
            QVERIFY(!r->FConnected);
        }
    }

    // A password stored with the entry takes precedence over the component's Password, and
    // RemovePassword does not touch it. Without a stored one, the supplied password is used for
    // the dial, and RemovePassword decides whether it is also kept with the entry: "remove" in the
    // logged call when it is on, "keep" when it is off.
    void passwordRules_data() {
        QTest::addColumn<bool>("storedBefore");
        QTest::addColumn<bool>("removePassword");
        QTest::addColumn<QByteArray>("setCall");
        QTest::addColumn<QByteArray>("dialPassword");
        QTest::addColumn<bool>("storedAfter");
        QTest::addColumn<QByteArray>("passwordAfter");
        QTest::newRow("stored password wins")
            << true << true << QByteArray() << QByteArray("old") << true << QByteArray("old");
        QTest::newRow("supplied one not kept")
            << false << true << QByteArray("RasSetEntryDialParamsA Work new remove")
            << QByteArray("new") << false << QByteArray();
        QTest::newRow("supplied one stored")
            << false << false << QByteArray("RasSetEntryDialParamsA Work new keep")
            << QByteArray("new") << true << QByteArray("new");
    }
    void passwordRules() {
        QFETCH(bool, storedBefore);
        QFETCH(bool, removePassword);
        QFETCH(QByteArray, setCall);
        QFETCH(QByteArray, dialPassword);
        QFETCH(bool, storedAfter);
        QFETCH(QByteArray, passwordAfter);
        fake->phoneBook = {{"Work", storedBefore, storedBefore ? "old" : ""}};
        auto r = makeRas("Work");
        r->Password = "new";
        r->RemovePassword = removePassword;
        r->EnsureConnection();

        // The first count uses the function name alone and the next one the full text. Together
        // they show that there was a single write and that it had the expected arguments.
        QCOMPARE(fake->count("RasSetEntryDialParamsA"), setCall.isEmpty() ? 0 : 1);
        if (!setCall.isEmpty()) QCOMPARE(fake->count(setCall.toStdString()), 1);
        // This is the password that reached the dial itself. The two checks after it look at what
        // is left in the phone book, which may differ: in the second row "new" is dialled but
        // nothing is stored.
        QCOMPARE(fake->lastDial.password, dialPassword.toStdString());
        QCOMPARE(fake->entry("Work")->passwordStored, storedAfter);
        QCOMPARE(fake->entry("Work")->password, passwordAfter.toStdString());
    }

    // The rows follow the order of the steps in EnsureConnection. FDialedHere turns true before
    // the dial parameters are read, so it is set even in rows where RasDialA is never reached. A
    // hang-up follows only when RasDialA was called.
    void failures_data() {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("dialled");
        QTest::addColumn<bool>("hungUp");
        QTest::addColumn<bool>("dialedHere");
        QTest::newRow("connections cannot be listed")
            << Setup([](FakeRas& f, ProbeRas&) { f.enumConnectionsResult = 600; })
            << QByteArray("An operation is pending.") << false << false << false;
        // ForceService has to be off, or the projection query would not be made at all. The error
        // belongs to this one connection, and it ends the search with an exception instead of
        // letting the component dial.
        QTest::newRow("projection query fails") << Setup([](FakeRas& f, ProbeRas& r) {
            r.ForceService = false;
            f.active = {{0x10, "Office", "10.0.0.9", 730}};
        }) << QByteArray("The network registration is not complete.")
                                                << false << false << false;
        QTest::newRow("dial parameters cannot be read")
            << Setup([](FakeRas& f, ProbeRas&) { f.getParamsResult = 623; })
            << QByteArray("The phone book entry was not found.") << false << false << true;
        QTest::newRow("dial parameters cannot be written")
            << Setup([](FakeRas& f, ProbeRas&) { f.setParamsResult = 610; })
            << QByteArray("The buffer is not valid.") << false << false << true;
        // A refused RasDialA can still leave a connection handle behind, so the component hangs up
        // 256 and fires OnDisconnected although the link never came up.
        QTest::newRow("dial refused")
            << Setup([](FakeRas& f, ProbeRas&) { f.dialResult = 633; })
            << QByteArray("The device is already in use or not set up for dialling out.") << true
            << true << true;
        // Here RasDialA itself succeeds and the error comes later, through a notification.
        // EnsureConnection is still waiting, so its caller gets the same ERASError as for an
        // immediate refusal.
        QTest::newRow("error notification during the dial") << Setup([](FakeRas& f, ProbeRas&) {
            f.dialScript = {{ras::RASCS_OpenPort, 0}, {ras::RASCS_ConnectDevice, 678}};
        }) << QByteArray("There is no answer.") << true << true
                                                            << true;
    }
    void failures() {
        QFETCH(Setup, setup);
        QFETCH(QByteArray, message);
        QFETCH(bool, dialled);
        QFETCH(bool, hungUp);
        QFETCH(bool, dialedHere);
        auto r = makeRas("Work");
        // Applied after makeRas, so the service name is already accepted and the scripted failure
        // meets EnsureConnection only.
        setup(*fake, *r);
        const auto raisedMessage = raised<ERASError>([&] { r->EnsureConnection(); });
        QCOMPARE(raisedMessage, std::optional<std::string>(message.toStdString()));
        QCOMPARE(fake->called("RasDialA"), dialled);
        QCOMPARE(fake->count("RasHangUpA 256"), hungUp ? 1 : 0);
        QCOMPARE(disconnected, hungUp ? 1 : 0);
        QCOMPARE(r->FDialedHere, dialedHere);
        QVERIFY(!r->FConnected);
        QVERIFY(!fake->isActive(0x100));
        if (hungUp) QCOMPARE(r->FRasConn, ras::NO_RASCONN);
    }

    // Dialling needs all three functions. If one is absent, EnsureConnection returns without an
    // exception and without trying the others, so the caller learns of it only from FConnected
    // being false.
    void missingDialExport_data() {
        QTest::addColumn<QByteArray>("missing");
        QTest::newRow("RasGetEntryDialParamsA") << QByteArray("RasGetEntryDialParamsA");
        QTest::newRow("RasSetEntryDialParamsA") << QByteArray("RasSetEntryDialParamsA");
        QTest::newRow("RasDialA") << QByteArray("RasDialA");
    }
    void missingDialExport() {
        QFETCH(QByteArray, missing);
        // Replaces the provider from init before the component exists. The same fake stays behind
        // it, so its call log can still be checked.
        ras::installRasProvider(fake, {missing.toStdString()});
        auto r = makeRas("Work");
        r->EnsureConnection();
        QVERIFY(!r->FConnected);
        QVERIFY(!r->FDialedHere);
        QVERIFY(!fake->called("RasGetEntryDialParamsA"));
        QVERIFY(!fake->called("RasDialA"));
    }

    void assigningService_data() {
        QTest::addColumn<bool>("connectFirst");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("service");
        // makeRas has already assigned "Work", so the empty result shows that a failed lookup
        // clears the old name. The refusal while connected, in the next row, keeps it.
        QTest::newRow("name not in the phone book")
            << false << QByteArray("Nowhere") << QByteArray("Invalid service name") << QByteArray();
        QTest::newRow("while connected")
            << true << QByteArray("Home") << QByteArray(kWhileConnected.c_str())
            << QByteArray("Work");
        QTest::newRow("other letter case")
            << false << QByteArray("hOME") << QByteArray() << QByteArray("hOME");
        // An empty name is accepted even while connected: it is tested before the connected check,
        // so no message appears and the phone book is not read.
        QTest::newRow("empty while connected")
            << true << QByteArray() << QByteArray() << QByteArray();
    }
    void assigningService() {
        QFETCH(bool, connectFirst);
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, service);
        fake->active = {{0x77, "Work", "10.1.1.1"}};
        auto r = makeRas("Work");
        if (connectFirst) r->EnsureConnection();
        // makeRas made its own assignment, which read the phone book. Clearing the log leaves only
        // the calls of the assignment under test for the last check.
        fake->calls.clear();
        r->SetService(value.toStdString());
        QCOMPARE(messages, message.isEmpty() ? std::vector<std::string>{}
                                             : std::vector<std::string>{message.toStdString()});
        QCOMPARE(r->Service(), service.toStdString());
        // Only a check that gets as far as the lookup reads the phone book again.
        QCOMPARE(fake->called("RasEnumEntriesA"), !connectFirst && !value.isEmpty());
    }

    // The text comes from the library when it has one for the code, and otherwise is built from
    // the number, as in "RAS error no 12345". Without the library the message is empty, so callers
    // cannot count on having text to show.
    void errorMessage_data() {
        QTest::addColumn<bool>("library");
        QTest::addColumn<uint>("code");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("described code")
            << true << 691u << QByteArray("Access denied: the user name or password is wrong.");
        QTest::newRow("code without a description")
            << true << 12345u << QByteArray("RAS error no 12345");
        QTest::newRow("library missing") << false << 691u << QByteArray();
    }
    void errorMessage() {
        QFETCH(bool, library);
        QFETCH(uint, code);
        QFETCH(QByteArray, message);
        if (!library) ras::removeRasProvider();
        QCOMPARE(ERASError(code).Message(), message.toStdString());
    }

    void errorAfterConnectedReachesTheHandler() {
        auto r = makeRas("Work");
        r->EnsureConnection();
        // EnsureConnection has already returned, so no caller is left to catch this error. It ends
        // up in the application's error handler instead. FConnected stays true: a late error is
        // recorded in FLastError but does not mark the link as down.
        QVERIFY(ras::postRasDialEvent(r->FNotifyWindow, ras::RASCS_Connected, 628));
        ProcessMessages();
        QCOMPARE(errorBoxes, std::vector<std::string>{"The connection was closed."});
        QVERIFY(r->FConnected);
        QCOMPARE(r->FLastError, ras::DWORD(628));
    }

    void minimizeAtConnect_data() {
        QTest::addColumn<bool>("borrowed");
        QTest::newRow("own dial") << false;
        QTest::newRow("borrowed connection") << true;
    }
    void minimizeAtConnect() {
        QFETCH(bool, borrowed);
        std::vector<std::pair<UINT, WPARAM>> received;
        // A real window takes the place of the system's connection dialog and records what it is
        // sent. #32770, checked below, is the window class that Windows gives its standard
        // dialogs.
        fake->dialogWindow = AllocateHWnd([&](UINT msg, WPARAM wParam, LPARAM) {
            received.emplace_back(msg, wParam);
            return LRESULT(0);
        });
        if (borrowed) fake->active = {{0x77, "Work", "10.1.1.1"}};
        auto r = makeRas("Work");
        r->MinimizeAtConnect = true;
        r->EnsureConnection();
        // Released before the checks, because a failing QCOMPARE leaves the function at once and
        // would otherwise leave behind a window whose handler refers to the local list.
        DeallocateHWnd(fake->dialogWindow);
        QCOMPARE(fake->count("FindWindowA #32770"), borrowed ? 0 : 1);
        const std::vector<std::pair<UINT, WPARAM>> minimized = {
            {ras::WM_SYSCOMMAND, ras::SC_MINIMIZE}};
        // A borrowed connection showed no dialog of its own, so the component neither searches for
        // a window nor minimises one, even with MinimizeAtConnect on.
        QCOMPARE(received, borrowed ? decltype(received){} : minimized);
    }
    // Each exchange over the link dials again: the close of the first one asked the link
    // to cancel, and the second dial must not take that for a cancel of its own.
    void secondDialAfterClose() {
        ScriptedPeer peer(ScriptedPeer::Script().readUntil("\r\n").send("No match\r\n").close());
        auto r = makeRas("Work");
        TagWhoIs whois;
        whois.SetWinsockLoaded(true);
        whois.Server = "127.0.0.1:" + std::to_string(peer.port());
        whois.SetRAS(r.get());
        for (const char* query : {"first.example", "second.example"}) {
            whois.Query = query;
            // Catching the base class Exception means that a cancel, a dial-up error or a socket
            // error alike is shown with its message when the comparison fails.
            QCOMPARE(raised<Exception>([&] { whois.Execute(); }), std::nullopt);
            QCOMPARE(whois.Reply().Data(), std::string("No match\r\n"));
        }
        QVERIFY(peer.waitFinished(2));
        // Connections are counted from zero, so index 1 is the second exchange. It shows that the
        // new query was sent rather than the first one repeated.
        QCOMPARE(peer.received(1), QByteArray("second.example\r\n"));
        QCOMPARE(fake->count("RasDialA Work"), 2);
        QCOMPARE(disconnected, 2);
    }

    void whoisThroughSocket_data() {
        QTest::addColumn<uint>("dialResult");
        QTest::addColumn<QByteArray>("error");
        QTest::newRow("link dialled and hung up") << 0u << QByteArray();
        QTest::newRow("dial refused") << 676u << QByteArray("The line is busy.");
    }
    void whoisThroughSocket() {
        QFETCH(uint, dialResult);
        QFETCH(QByteArray, error);
        fake->dialResult = dialResult;
        ScriptedPeer peer(
            ScriptedPeer::Script().readUntil("\r\n").send("No match for example.com\r\n").close());
        auto r = makeRas("Work");
        TagWhoIs whois;
        whois.SetWinsockLoaded(true);
        whois.Server = "127.0.0.1:" + std::to_string(peer.port());
        whois.Query = "example.com";
        whois.SetRAS(r.get());

        // The link is up before the socket opens, and hung up only after it has closed.
        std::vector<std::string> order;
        whois.OnOpen = [&](QObject*) {
            order.push_back(r->FConnected ? "open, link up" : "open, link down");
        };
        whois.OnClosed = [&](QObject*) {
            order.push_back(fake->called("RasHangUpA") ? "closed, hung up" : "closed, link up");
        };
        // Takes the place of the counting handler from makeRas, so disconnected stays at zero in
        // this test. The hang-up goes into the same list as the socket events, where its position
        // can be checked.
        r->OnDisconnected = [&](QObject*) { order.push_back("hung up"); };

        const auto message = raised<ERASError>([&] { whois.Execute(); });
        if (error.isEmpty()) {
            QCOMPARE(message, std::nullopt);
            QVERIFY(peer.waitFinished(1));
            QCOMPARE(peer.received(0), QByteArray("example.com\r\n"));
            QCOMPARE(whois.Reply().Data(), std::string("No match for example.com\r\n"));
            // OnClosed may fire more than once (end of the reply, then Close); the hang-up
            // comes once, after the last of them.
            QCOMPARE(order.front(), std::string("open, link up"));
            QCOMPARE(order.back(), std::string("hung up"));
            QVERIFY(std::count(order.begin(), order.end(), "closed, link up") >= 1);
            QCOMPARE(std::count(order.begin(), order.end(), "hung up"), 1);
            QCOMPARE(std::count(order.begin(), order.end(), "closed, hung up"), 0);
            QCOMPARE(fake->count("RasHangUpA 256"), 1);
            QVERIFY(!r->FConnected);
        } else {
            // The dial-up failure leaves Open as it is: no OnOpen, no connection to the server.
            QCOMPARE(message, std::optional<std::string>(error.toStdString()));
            // The refused dial is still hung up and reported, and that is the only event. The
            // ERASError passes out through Execute unchanged.
            QCOMPARE(order, std::vector<std::string>{"hung up"});
            QCOMPARE(peer.connections(), 0);
        }

        // The socket lets go of a dial-up component that is destroyed.
        r.reset();
        QCOMPARE(whois.RAS(), nullptr);
    }
};

// The guiless main gives the tests a QCoreApplication with its event loop but needs no display.
// The moc output is included below because a class with Q_OBJECT is defined in this .cpp rather
// than in a header.
QTEST_GUILESS_MAIN(TestDialUpComponent)
#include "tst_dialupcomponent.moc"
