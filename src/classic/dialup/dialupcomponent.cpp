// SPDX-License-Identifier: MIT
#include "dialupcomponent.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

namespace {

const char kRasLibrary[] = "rasapi32.dll";
constexpr std::size_t kMaxEntries = 25;     // phone-book entries read at once
constexpr std::size_t kMaxConnections = 10; // active connections searched
constexpr std::size_t kErrorBufferSize = 256;

RasMessagePresenter& messagePresenter() {
    static RasMessagePresenter current;
    return current;
}

void showMessage(const std::string& text) {
    if (messagePresenter())
        messagePresenter()(text);
    else
        std::fprintf(stderr, "%s\n", text.c_str());
}

// A text field of a record, read within its size even when it lacks its terminating zero.
template <std::size_t N> std::string fieldText(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

// Copies text into a record's field, cut to fit with room for the terminating zero.
template <std::size_t N> void setField(char (&field)[N], const std::string& text) {
    const std::size_t n = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, N - n);
}

bool sameTextIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The library is loaded for the message alone, so an error raised after a component has
// gone still gets its text.
std::string rasErrorMessage(ras::DWORD code) {
    char buffer[kErrorBufferSize] = {};
    if (const HMODULE lib = LoadLibraryA(kRasLibrary)) {
        const auto errorString =
            procAs<ras::RasGetErrorStringAFn>(GetProcAddress(lib, "RasGetErrorStringA"));
        if (errorString && errorString(code, buffer, static_cast<ras::DWORD>(sizeof buffer)) != 0)
            std::snprintf(buffer, sizeof buffer, "RAS error no %u", static_cast<unsigned>(code));
        FreeLibrary(lib);
    }
    return std::string(buffer, strnlen(buffer, sizeof buffer));
}

} // namespace

ERASError::ERASError(ras::DWORD code) : Exception(rasErrorMessage(code)) {}

void setRasMessagePresenter(RasMessagePresenter presenter) {
    messagePresenter() = std::move(presenter);
}

TagRas::TagRas(QObject* AOwner) : TDialUpLink(AOwner) {
    // There is no form designer here, so the notification window is always made.
    FNotifyWindow = AllocateHWnd(
        [this](UINT Msg, WPARAM wParam, LPARAM lParam) { return WndProc(Msg, wParam, lParam); });
    FDialEventMsg = RegisterWindowMessageA("RASDIALEVENT");
    FRasConn = ras::NO_RASCONN;
    FConnected = false;
    FCancelRequested = false;
    FDialedHere = false;
    SetTimeOut(120);
    MinimizeAtConnect = false;
    RemovePassword = true;
    ForceService = true;
    FRasLib = LoadLibraryA(kRasLibrary);
    // The phone book is read once here; only an accepted Service assignment reads it again.
    RefreshEntries();
}

TagRas::~TagRas() {
    // The window goes first, so that no notification still queued reaches a dead component.
    // Destroying does not hang up: a connection left up stays for whoever uses it.
    if (FNotifyWindow) DeallocateHWnd(FNotifyWindow);
    if (FRasLib) FreeLibrary(FRasLib);
}

void TagRas::SetService(const std::string& Value) {
    if (Value.empty()) {
        FService.clear();
        return;
    }
    // The list is tested as read at creation: without entries then, nothing is accepted.
    if (!RasDetected()) {
        showMessage("TagRas component was unable to detect\rRAS on your system.");
        return;
    }
    if (FConnected) {
        showMessage("This property can be set only before\restablishing the connection");
        return;
    }
    const TStringList& entries = RefreshEntries();
    const bool found =
        std::any_of(entries.Strings.begin(), entries.Strings.end(),
                    [&](const std::string& e) { return sameTextIgnoringCase(e, Value); });
    if (!found) {
        showMessage("Invalid service name");
        FService.clear();
        return;
    }
    // Kept as assigned; the search for a running connection later compares it exactly.
    FService = Value;
}

const TStringList& TagRas::RefreshEntries() {
    FEntries.Clear();
    if (FRasLib == 0) return FEntries;
    const auto enumEntries = rasProc<ras::RasEnumEntriesAFn>("RasEnumEntriesA");
    if (!enumEntries) return FEntries;
    std::vector<ras::RASENTRYNAME> buffer(kMaxEntries);
    buffer[0].dwSize = sizeof(ras::RASENTRYNAME);
    auto bytes = static_cast<ras::DWORD>(buffer.size() * sizeof(ras::RASENTRYNAME));
    ras::DWORD count = 0;
    // A phone book larger than the buffer fails here and counts as no RAS at all.
    FLastError = enumEntries(nullptr, nullptr, buffer.data(), &bytes, &count);
    if (FLastError != 0) return FEntries;
    const std::size_t n = std::min<std::size_t>(count, buffer.size());
    for (std::size_t i = 0; i < n; ++i)
        FEntries.Add(fieldText(buffer[i].szEntryName));
    return FEntries;
}

bool TagRas::FindConnection() {
    const auto enumConnections = rasProc<ras::RasEnumConnectionsAFn>("RasEnumConnectionsA");
    if (!enumConnections) return false;
    std::vector<ras::RASCONN> connections(kMaxConnections);
    connections[0].dwSize = sizeof(ras::RASCONN);
    auto bytes = static_cast<ras::DWORD>(connections.size() * sizeof(ras::RASCONN));
    ras::DWORD count = 0;
    FLastError = enumConnections(connections.data(), &bytes, &count);
    if (FLastError != 0) throw ERASError(FLastError);
    const std::size_t n = std::min<std::size_t>(count, connections.size());

    // Exact comparison, and never the handle already held: a dial abandoned earlier is not
    // taken for a connection of someone else.
    for (std::size_t i = 0; i < n; ++i) {
        if (fieldText(connections[i].szEntryName) == FService &&
            connections[i].hrasconn != FRasConn) {
            FRasConn = connections[i].hrasconn;
            return true;
        }
    }

    if (ForceService) return false;
    const auto projectionInfo = rasProc<ras::RasGetProjectionInfoAFn>("RasGetProjectionInfoA");
    if (!projectionInfo) return false;
    for (std::size_t i = 0; i < n; ++i) {
        ras::RASPPPIP ip{};
        ip.dwSize = sizeof(ras::RASPPPIP);
        auto ipBytes = static_cast<ras::DWORD>(sizeof ip);
        FLastError = projectionInfo(connections[i].hrasconn, ras::RASP_PppIp, &ip, &ipBytes);
        if (FLastError != 0) throw ERASError(FLastError);
        if (!fieldText(ip.szIpAddress).empty()) {
            FRasConn = connections[i].hrasconn;
            return true;
        }
    }
    return false;
}

void TagRas::EnsureConnection() {
    if (FindConnection() || FService.empty()) {
        FConnected = true;
        FDialedHere = false;
        return;
    }

    const auto getParams = rasProc<ras::RasGetEntryDialParamsAFn>("RasGetEntryDialParamsA");
    const auto setParams = rasProc<ras::RasSetEntryDialParamsAFn>("RasSetEntryDialParamsA");
    const auto dial = rasProc<ras::RasDialAFn>("RasDialA");
    if (!getParams || !setParams || !dial) return;

    FDialedHere = true;
    ResetDialState();

    ras::RASDIALPARAMS params{};
    setField(params.szEntryName, FService);
    params.dwSize = sizeof(ras::RASDIALPARAMS);

    ras::BOOL passwordStored = 0;
    FLastError = getParams(nullptr, &params, &passwordStored);
    if (FLastError != 0) throw ERASError(FLastError);

    // A stored password wins; otherwise ours serves, and is kept in the phone book only when
    // RemovePassword is false.
    if (!passwordStored) {
        setField(params.szPassword, Password);
        FLastError = setParams(nullptr, &params, RemovePassword ? ras::BOOL(-1) : ras::BOOL(0));
        if (FLastError != 0) throw ERASError(FLastError);
    }

    FRasConn = 0;
    FLastError = dial(nullptr, nullptr, &params, ras::NOTIFIER_WINDOW, FNotifyWindow, &FRasConn);
    if (FLastError != 0) {
        const ras::DWORD code = FLastError;
        HangUp();
        throw ERASError(code);
    }

    FTimeCounter.Start();
    // Every flag tested here is changed by a handler run from the event loop (notification,
    // tick, a Cancel click), so a pass without news blocks until the next event.
    ProcessMessages();
    while (!FConnected && FLastError == 0 && !FCancelRequested && !FTimeCounter.FExpired)
        WaitMessage();
    FTimeCounter.Stop();

    if (FLastError != 0) {
        const ras::DWORD code = FLastError;
        HangUp();
        throw ERASError(code);
    }
    if (FCancelRequested) throw ECanceledError();
    if (FTimeCounter.FExpired) {
        // The dial still running is given up here rather than left to connect on its own:
        // nobody would use that connection, and the next dial would lose its handle.
        HangUp();
        throw ETimedOutError();
    }
    if (MinimizeAtConnect) MinimizeDialWindow();
}

void TagRas::HangUp() {
    const auto hangUp = rasProc<ras::RasHangUpAFn>("RasHangUpA");
    if (!hangUp) return;
    if (RasDetected() && FDialedHere) {
        hangUp(FRasConn); // does not wait for the line to drop; the result tells nothing useful
        DoDisconnected(this);
    }
    FConnected = false;
    FRasConn = ras::NO_RASCONN;
}

void TagRas::Disconnect() {
    HangUp();
    FCancelRequested = true;
}

void TagRas::ResetDialState() {
    FRasConn = ras::NO_RASCONN;
    FConnected = false;
    FCancelRequested = false;
    FTimeCounter.FExpired = false;
}

LRESULT TagRas::WndProc(UINT Msg, WPARAM wParam, LPARAM lParam) {
    if (Msg != FDialEventMsg) return DefWindowProc(FNotifyWindow, Msg, wParam, lParam);
    const auto state = static_cast<ras::RASCONNSTATE>(wParam);
    const auto error = static_cast<ras::DWORD>(lParam);
    if (OnStatusChange) OnStatusChange(this, StatusText(state));
    if (!FConnected) FConnected = state == ras::RASCS_Connected;
    if (error != 0) {
        FLastError = error;
        // A fault on a link already up has no waiting caller to take it: it goes to the
        // application's error handler through the message window's guard.
        if (FConnected) throw ERASError(error);
    }
    return 0;
}

std::string TagRas::StatusText(ras::RASCONNSTATE State) const {
    int id = 0;
    switch (State) {
    case ras::RASCS_OpenPort:
        id = 120;
        break;
    case ras::RASCS_ConnectDevice:
    case ras::RASCS_DeviceConnected:
    case ras::RASCS_AllDevicesConnected:
        id = 122;
        break;
    case ras::RASCS_Authenticate:
    case ras::RASCS_StartAuthentication:
        id = 124;
        break;
    case ras::RASCS_Authenticated:
        id = 131;
        break;
    case ras::RASCS_LogonNetwork:
        id = 128;
        break;
    case ras::RASCS_Connected:
        id = 129;
        break;
    default:
        return {};
    }
    std::string text = ras::RasLoadString(FRasLib, id);
    if (text.size() > 255) // the buffer the text is read into
        text.resize(255);
    return text;
}

void TagRas::MinimizeDialWindow() {
    // Blocks on purpose, without events: the system shows its dialog a moment after connecting.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    if (const HWND dialog = ras::FindWindowA("#32770", nullptr))
        SendMessage(dialog, ras::WM_SYSCOMMAND, ras::SC_MINIMIZE, 0);
}

void TagRas::DoDisconnected(QObject* Sender) {
    if (OnDisconnected) OnDisconnected(Sender);
}
