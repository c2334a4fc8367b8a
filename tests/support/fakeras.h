// SPDX-License-Identifier: MIT
#pragma once

// A scripted dial-up service behind "rasapi32.dll" for tests: a phone book with stored
// passwords, active connections with their IP addresses, a dial that reports its states
// through the event loop, an error code for each step, and a log of the calls made.
//
//   auto fake = std::make_shared<FakeRas>();
//   fake->phoneBook = {{"Work"}};
//   ras::installRasProvider(fake);      // ... ras::removeRasProvider() afterwards
//
// Calls are logged as "RasDialA Work secret", "RasHangUpA 256", ... (see each function).

#include "dialupapi.h"

#include <QObject>

#include <memory>
#include <string>
#include <utility>
#include <vector>

class FakeRas : public ras::RasProvider {
  public:
    struct Entry {
        Entry(std::string entryName, bool stored = false, std::string storedPassword = {})
            : name(std::move(entryName)), passwordStored(stored),
              password(std::move(storedPassword)) {}
        std::string name;
        bool passwordStored = false;
        std::string password; // meaningful when passwordStored
        std::string userName = "user";
        std::string phoneNumber = "5550100";
    };
    struct Connection {
        Connection(ras::HRASCONN h, std::string entry, std::string ip, ras::DWORD projection = 0)
            : handle(h), entryName(std::move(entry)), ipAddress(std::move(ip)),
              projectionResult(projection) {}
        ras::HRASCONN handle = 0;
        std::string entryName;
        std::string ipAddress;           // empty: the connection has no IP address
        ras::DWORD projectionResult = 0; // non-zero: the projection query fails with it
    };
    struct Step {
        ras::RASCONNSTATE state;
        ras::DWORD error;
    };

    FakeRas();
    ~FakeRas() override;

    // The script. Phone-book names are found without regard to case, as the service does.
    std::vector<Entry> phoneBook;
    std::vector<Connection> active;
    // The notifications of a dial, posted one per event-loop pass (after stepDelayMs each).
    // A step with RASCS_Connected and no error adds the dial to the active connections.
    std::vector<Step> dialScript;
    int stepDelayMs = 0;
    std::string dialedIpAddress = "10.0.0.2";
    ras::HRASCONN nextHandle = 0x100;
    // The top-level window FindWindowA reports (0: none).
    HWND dialogWindow = 0;

    // Results of the calls; non-zero makes that call fail with the code.
    ras::DWORD enumEntriesResult = 0;
    ras::DWORD enumConnectionsResult = 0;
    ras::DWORD getParamsResult = 0;
    ras::DWORD setParamsResult = 0;
    ras::DWORD dialResult = 0; // a refused dial still hands out a handle
    ras::DWORD hangUpResult = 0;

    // What was asked of the service.
    std::vector<std::string> calls;
    ras::RasDialParameters lastDial;
    int count(const std::string& prefix) const; // log lines that start with prefix
    bool called(const std::string& prefix) const { return count(prefix) > 0; }
    const Entry* entry(const std::string& name) const;
    bool isActive(ras::HRASCONN handle) const;

    // The steps every dial reports by default, ending connected.
    static std::vector<Step> connectingScript();

    ras::DWORD entries(std::vector<std::string>& names) override;
    ras::DWORD connections(std::vector<ras::RasConnectionInfo>& list) override;
    ras::DWORD projectionIp(ras::HRASCONN connection, std::string& ipAddress,
                            ras::DWORD& error) override;
    ras::DWORD getDialParams(const std::string& entryName, ras::RasDialParameters& params,
                             bool& passwordStored) override;
    ras::DWORD setDialParams(const ras::RasDialParameters& params, bool removePassword) override;
    ras::DWORD dial(const ras::RasDialParameters& params, HWND notifier,
                    ras::HRASCONN& connection) override;
    ras::DWORD hangUp(ras::HRASCONN connection) override;
    HWND findWindow(const char* className, const char* windowName) override;

  private:
    Entry* findEntry(const std::string& name);
    void postStep(ras::HRASCONN handle, HWND notifier, std::string entryName, std::size_t index);

    std::vector<ras::HRASCONN> FDialling;   // dials whose script still runs
    std::unique_ptr<QObject> FTimerContext; // pending steps die with the provider
};
