// SPDX-License-Identifier: MIT
#include "fakeras.h"

#include <QTimer>

#include <algorithm>
#include <cctype>
#include <utility>

namespace {

bool sameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The casts matter: tolower is undefined for a negative char other than EOF.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

FakeRas::FakeRas() : dialScript(connectingScript()), FTimerContext(std::make_unique<QObject>()) {}

FakeRas::~FakeRas() = default;

std::vector<FakeRas::Step> FakeRas::connectingScript() {
    return {{ras::RASCS_OpenPort, 0},
            {ras::RASCS_ConnectDevice, 0},
            {ras::RASCS_Authenticate, 0},
            {ras::RASCS_Authenticated, 0},
            {ras::RASCS_Connected, 0}};
}

// A plain prefix match: "RasDialA Work" also counts a dial of "Workshop", and an empty prefix
// counts every call.
int FakeRas::count(const std::string& prefix) const {
    return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const std::string& c) {
        return c.compare(0, prefix.size(), prefix) == 0;
    }));
}

FakeRas::Entry* FakeRas::findEntry(const std::string& name) {
    // With two entries of the same name the first wins. The pointer holds only until phoneBook
    // gains or loses entries.
    const auto it = std::find_if(phoneBook.begin(), phoneBook.end(),
                                 [&](const Entry& e) { return sameName(e.name, name); });
    return it == phoneBook.end() ? nullptr : &*it;
}

const FakeRas::Entry* FakeRas::entry(const std::string& name) const {
    return const_cast<FakeRas*>(this)->findEntry(name);
}

bool FakeRas::isActive(ras::HRASCONN handle) const {
    return std::any_of(active.begin(), active.end(),
                       [&](const Connection& c) { return c.handle == handle; });
}

ras::DWORD FakeRas::entries(std::vector<std::string>& names) {
    // Logged before the scripted result is looked at, as in the other service calls, so tests see
    // refused calls too.
    calls.push_back("RasEnumEntriesA");
    if (enumEntriesResult) return enumEntriesResult;
    for (const Entry& e : phoneBook)
        names.push_back(e.name);
    return 0;
}

ras::DWORD FakeRas::connections(std::vector<ras::RasConnectionInfo>& list) {
    calls.push_back("RasEnumConnectionsA");
    if (enumConnectionsResult) return enumConnectionsResult;
    for (const Connection& c : active)
        list.push_back({c.handle, c.entryName, "modem", "Line 1"});
    return 0;
}

ras::DWORD FakeRas::projectionIp(ras::HRASCONN connection, std::string& ipAddress,
                                 ras::DWORD& error) {
    calls.push_back("RasGetProjectionInfoA " + std::to_string(connection));
    const auto it = std::find_if(active.begin(), active.end(),
                                 [&](const Connection& c) { return c.handle == connection; });
    // Only active is searched, so a handle still dialling is invalid here.
    if (it == active.end()) return ras::ERROR_INVALID_HANDLE;
    if (it->projectionResult) return it->projectionResult;
    ipAddress = it->ipAddress;
    error = 0;
    return 0;
}

ras::DWORD FakeRas::getDialParams(const std::string& entryName, ras::RasDialParameters& params,
                                  bool& passwordStored) {
    calls.push_back("RasGetEntryDialParamsA " + entryName);
    if (getParamsResult) return getParamsResult;
    const Entry* e = findEntry(entryName);
    if (!e) return ras::ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
    // Cleared first so that no old value of the caller's is left; entryName then goes back as the
    // caller spelled it, not as the phone book does.
    params = {};
    params.entryName = entryName;
    params.phoneNumber = e->phoneNumber;
    params.userName = e->userName;
    params.password = e->passwordStored ? e->password : std::string();
    passwordStored = e->passwordStored;
    return 0;
}

ras::DWORD FakeRas::setDialParams(const ras::RasDialParameters& params, bool removePassword) {
    calls.push_back("RasSetEntryDialParamsA " + params.entryName + " " + params.password + " " +
                    (removePassword ? "remove" : "keep"));
    if (setParamsResult) return setParamsResult;
    Entry* e = findEntry(params.entryName);
    if (!e) return ras::ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
    // Only the password is kept; a changed user name or phone number in params is not stored. An
    // empty password with removePassword false still counts as stored.
    e->passwordStored = !removePassword;
    e->password = removePassword ? std::string() : params.password;
    return 0;
}

ras::DWORD FakeRas::dial(const ras::RasDialParameters& params, HWND notifier,
                         ras::HRASCONN& connection) {
    calls.push_back("RasDialA " + params.entryName + " " + params.password);
    lastDial = params;
    // Taken before the refusals below, which use it up: the first two dials get 256 and 257 even
    // when the first is refused.
    connection = nextHandle++;
    if (dialResult) return dialResult;
    const Entry* e = findEntry(params.entryName);
    if (!e) return ras::ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
    FDialling.push_back(connection);
    // The phone book's spelling is passed on, so a dial of "work" shows up as "Work" in
    // connections().
    postStep(connection, notifier, e->name, 0);
    return 0;
}

void FakeRas::postStep(ras::HRASCONN handle, HWND notifier, std::string entryName,
                       std::size_t index) {
    // The script has ended: nothing more is posted, and handle stays in FDialling until hangUp.
    if (index >= dialScript.size()) return;
    // Even a delay of 0 waits for the event loop, so dial() returns its handle before the first
    // state is reported. The lambda uses this, hence the context object: once FTimerContext is
    // destroyed, the timer calls nothing.
    QTimer::singleShot(stepDelayMs, FTimerContext.get(),
                       [this, handle, notifier, entryName = std::move(entryName), index] {
                           // A hung-up dial reports nothing more.
                           if (std::find(FDialling.begin(), FDialling.end(), handle) ==
                               FDialling.end())
                               return;
                           const Step step = dialScript[index];
                           // Listed before the notification goes out, so that a receiver asking
                           // connections() or projectionIp() finds the handle.
                           if (step.state == ras::RASCS_Connected && step.error == 0)
                               active.push_back({handle, entryName, dialedIpAddress, 0});
                           ras::postRasDialEvent(notifier, step.state, step.error);
                           // One step posts the next, so an error ends the dial: at index 2 of
                           // five steps, 3 and 4 are not reported.
                           if (step.error == 0) postStep(handle, notifier, entryName, index + 1);
                       });
}

ras::DWORD FakeRas::hangUp(ras::HRASCONN connection) {
    calls.push_back("RasHangUpA " + std::to_string(connection));
    // Taken from both lists, so this ends a dial under way as well as a connected one; an unknown
    // handle changes nothing. It happens even when hangUpResult reports a failure.
    FDialling.erase(std::remove(FDialling.begin(), FDialling.end(), connection), FDialling.end());
    active.erase(std::remove_if(active.begin(), active.end(),
                                [&](const Connection& c) { return c.handle == connection; }),
                 active.end());
    return hangUpResult;
}

HWND FakeRas::findWindow(const char* className, const char* windowName) {
    // Either name may be null and then adds nothing to the log line. The window returned does not
    // depend on them.
    calls.push_back(std::string("FindWindowA ") + (className ? className : "") +
                    (windowName ? std::string(" ") + windowName : std::string()));
    return dialogWindow;
}
