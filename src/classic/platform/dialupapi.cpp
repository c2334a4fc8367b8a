// SPDX-License-Identifier: MIT
#include "dialupapi.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

namespace ras {

namespace {

const char kModuleName[] = "rasapi32.dll";

std::shared_ptr<RasProvider>& installed() {
    static std::shared_ptr<RasProvider> provider;
    return provider;
}

// A copy, so that a provider removed while one of its calls runs lives until it returns.
std::shared_ptr<RasProvider> provider() {
    return installed();
}

// Fields are filled and read within their size whatever the strings hold: a text that does
// not fit is cut, and a field without a terminating zero ends at its last character.
template <std::size_t N> void putField(char (&field)[N], const std::string& text) {
    const std::size_t n = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, N - n);
}

template <std::size_t N> std::string getField(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

RasDialParameters fromRecord(const RASDIALPARAMS& record) {
    RasDialParameters p;
    p.entryName = getField(record.szEntryName);
    p.phoneNumber = getField(record.szPhoneNumber);
    p.callbackNumber = getField(record.szCallbackNumber);
    p.userName = getField(record.szUserName);
    p.password = getField(record.szPassword);
    p.domain = getField(record.szDomain);
    return p;
}

void toRecord(const RasDialParameters& p, RASDIALPARAMS& record) {
    putField(record.szEntryName, p.entryName);
    putField(record.szPhoneNumber, p.phoneNumber);
    putField(record.szCallbackNumber, p.callbackNumber);
    putField(record.szUserName, p.userName);
    putField(record.szPassword, p.password);
    putField(record.szDomain, p.domain);
}

// The module's string resource: the texts of the connection states.
const std::map<int, std::string>& stateTexts() {
    static const std::map<int, std::string> texts = {
        {120, "Opening the port..."},
        {121, "The port is open."},
        {122, "Connecting to the device..."},
        {123, "The device is connected."},
        {124, "Verifying user name and password..."},
        {125, "Waiting for the call back..."},
        {126, "Registering the computer on the network..."},
        {127, "Checking the link..."},
        {128, "Logging on to the network..."},
        {129, "Connected"},
        {130, "Disconnected"},
        {131, "User name and password verified."},
    };
    return texts;
}

// Short descriptions of the dial-up error codes this layer knows.
const std::map<UINT, std::string>& errorTexts() {
    static const std::map<UINT, std::string> texts = {
        {600, "An operation is pending."},
        {601, "The port handle is not valid."},
        {602, "The port is already open."},
        {603, "The buffer is too small."},
        {604, "The information given is wrong."},
        {606, "The port is not connected."},
        {608, "The device does not exist."},
        {610, "The buffer is not valid."},
        {615, "The port was not found."},
        {617, "The port or device is already disconnecting."},
        {619, "The port has been disconnected."},
        {621, "The phone book cannot be opened."},
        {623, "The phone book entry was not found."},
        {625, "The phone book entry is not valid."},
        {628, "The connection was closed."},
        {629, "The connection was closed by the remote computer."},
        {631, "The connection was closed by the user."},
        {632, "The record size is wrong."},
        {633, "The device is already in use or not set up for dialling out."},
        {638, "The request timed out."},
        {645, "Internal authentication error."},
        {650, "The remote server does not respond."},
        {676, "The line is busy."},
        {678, "There is no answer."},
        {680, "There is no dial tone."},
        {691, "Access denied: the user name or password is wrong."},
        {718, "The remote computer did not respond in time."},
        {720, "No network protocol could be agreed with the remote computer."},
        {730, "The network registration is not complete."},
        {731, "The protocol is not set up."},
        {800, "The connection could not be established."},
    };
    return texts;
}

bool isDefaultPhonebook(const char* path) {
    return path == nullptr;
}

} // namespace

DWORD RasEnumEntriesA(const char* reserved, const char* lpszPhonebook, RASENTRYNAME* lpRasEntryName,
                      DWORD* lpcb, DWORD* lpcEntries) {
    const auto p = provider();
    if (!p || reserved || !lpcb || !lpcEntries) return ERROR_INVALID_PARAMETER;
    if (!isDefaultPhonebook(lpszPhonebook)) return ERROR_CANNOT_OPEN_PHONEBOOK;
    if (lpRasEntryName && lpRasEntryName->dwSize != sizeof(RASENTRYNAME)) return ERROR_INVALID_SIZE;
    std::vector<std::string> names;
    if (const DWORD error = p->entries(names)) return error;
    const auto needed = static_cast<DWORD>(names.size() * sizeof(RASENTRYNAME));
    *lpcEntries = static_cast<DWORD>(names.size());
    if (!lpRasEntryName || *lpcb < needed) {
        *lpcb = needed;
        return ERROR_BUFFER_TOO_SMALL;
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        lpRasEntryName[i].dwSize = sizeof(RASENTRYNAME);
        putField(lpRasEntryName[i].szEntryName, names[i]);
    }
    *lpcb = needed;
    return SUCCESS;
}

DWORD RasEnumConnectionsA(RASCONN* lprasconn, DWORD* lpcb, DWORD* lpcConnections) {
    const auto p = provider();
    if (!p || !lpcb || !lpcConnections) return ERROR_INVALID_PARAMETER;
    if (lprasconn && lprasconn->dwSize != sizeof(RASCONN)) return ERROR_INVALID_SIZE;
    std::vector<RasConnectionInfo> active;
    if (const DWORD error = p->connections(active)) return error;
    const auto needed = static_cast<DWORD>(active.size() * sizeof(RASCONN));
    *lpcConnections = static_cast<DWORD>(active.size());
    if (!lprasconn || *lpcb < needed) {
        *lpcb = needed;
        return ERROR_BUFFER_TOO_SMALL;
    }
    for (std::size_t i = 0; i < active.size(); ++i) {
        RASCONN& record = lprasconn[i];
        record.dwSize = sizeof(RASCONN);
        record.hrasconn = active[i].handle;
        putField(record.szEntryName, active[i].entryName);
        putField(record.szDeviceType, active[i].deviceType);
        putField(record.szDeviceName, active[i].deviceName);
    }
    *lpcb = needed;
    return SUCCESS;
}

DWORD RasGetProjectionInfoA(HRASCONN hrasconn, RASPROJECTION rasprojection, void* lpprojection,
                            DWORD* lpcb) {
    const auto p = provider();
    if (!p || !lpprojection || !lpcb || rasprojection != RASP_PppIp) return ERROR_INVALID_PARAMETER;
    if (*lpcb < sizeof(RASPPPIP)) {
        *lpcb = sizeof(RASPPPIP);
        return ERROR_BUFFER_TOO_SMALL;
    }
    auto* record = static_cast<RASPPPIP*>(lpprojection);
    if (record->dwSize != sizeof(RASPPPIP)) return ERROR_INVALID_SIZE;
    std::string ip;
    DWORD projectionError = 0;
    if (const DWORD error = p->projectionIp(hrasconn, ip, projectionError)) return error;
    record->dwError = projectionError;
    putField(record->szIpAddress, ip);
    return SUCCESS;
}

DWORD RasGetEntryDialParamsA(const char* lpszPhonebook, RASDIALPARAMS* lprasdialparams,
                             BOOL* lpfPassword) {
    const auto p = provider();
    if (!p || !lprasdialparams || !lpfPassword) return ERROR_INVALID_PARAMETER;
    if (!isDefaultPhonebook(lpszPhonebook)) return ERROR_CANNOT_OPEN_PHONEBOOK;
    if (lprasdialparams->dwSize != sizeof(RASDIALPARAMS)) return ERROR_INVALID_SIZE;
    RasDialParameters params;
    bool stored = false;
    if (const DWORD error =
            p->getDialParams(getField(lprasdialparams->szEntryName), params, stored))
        return error;
    toRecord(params, *lprasdialparams);
    *lpfPassword = stored ? 1 : 0;
    return SUCCESS;
}

DWORD RasSetEntryDialParamsA(const char* lpszPhonebook, RASDIALPARAMS* lprasdialparams,
                             BOOL fRemovePassword) {
    const auto p = provider();
    if (!p || !lprasdialparams) return ERROR_INVALID_PARAMETER;
    if (!isDefaultPhonebook(lpszPhonebook)) return ERROR_CANNOT_OPEN_PHONEBOOK;
    if (lprasdialparams->dwSize != sizeof(RASDIALPARAMS)) return ERROR_INVALID_SIZE;
    return p->setDialParams(fromRecord(*lprasdialparams), fRemovePassword != 0);
}

DWORD RasDialA(void* lpRasDialExtensions, const char* lpszPhonebook, RASDIALPARAMS* lpRasDialParams,
               DWORD dwNotifierType, HWND hwndNotifier, HRASCONN* lphRasConn) {
    const auto p = provider();
    // Dial extensions and the other notifier kinds have no meaning here.
    if (!p || lpRasDialExtensions || !lpRasDialParams || !lphRasConn ||
        dwNotifierType != NOTIFIER_WINDOW || hwndNotifier == 0)
        return ERROR_INVALID_PARAMETER;
    if (!isDefaultPhonebook(lpszPhonebook)) return ERROR_CANNOT_OPEN_PHONEBOOK;
    if (lpRasDialParams->dwSize != sizeof(RASDIALPARAMS)) return ERROR_INVALID_SIZE;
    return p->dial(fromRecord(*lpRasDialParams), hwndNotifier, *lphRasConn);
}

DWORD RasHangUpA(HRASCONN hrasconn) {
    const auto p = provider();
    return p ? p->hangUp(hrasconn) : ERROR_INVALID_HANDLE;
}

DWORD RasGetErrorStringA(UINT uErrorValue, char* lpszString, DWORD cBufSize) {
    if (!lpszString || cBufSize == 0) return ERROR_INVALID_PARAMETER;
    const auto it = errorTexts().find(uErrorValue);
    if (it == errorTexts().end()) return ERROR_INVALID_PARAMETER;
    if (it->second.size() + 1 > cBufSize) return ERROR_INSUFFICIENT_BUFFER;
    std::memcpy(lpszString, it->second.c_str(), it->second.size() + 1);
    return SUCCESS;
}

std::string RasLoadString(HMODULE module, int id) {
    if (module == 0) return {};
    // The texts belong to the module: the handle must be that of the loaded "rasapi32.dll".
    const HMODULE own = LoadLibraryA(kModuleName);
    if (own == 0) return {};
    FreeLibrary(own);
    if (own != module) return {};
    const auto it = stateTexts().find(id);
    return it == stateTexts().end() ? std::string() : it->second;
}

UINT rasDialEventMessage() {
    return RegisterWindowMessageA("RASDIALEVENT");
}

bool postRasDialEvent(HWND notifier, RASCONNSTATE state, DWORD error) {
    return PostMessage(notifier, rasDialEventMessage(), static_cast<WPARAM>(state),
                       static_cast<LPARAM>(error));
}

HWND FindWindowA(const char* lpClassName, const char* lpWindowName) {
    const auto p = provider();
    return p ? p->findWindow(lpClassName, lpWindowName) : 0;
}

void installRasProvider(std::shared_ptr<RasProvider> source,
                        const std::set<std::string>& withoutExports) {
    installed() = std::move(source);
    ModuleExports exports = {
        {"RasEnumEntriesA", asProc(&RasEnumEntriesA)},
        {"RasEnumConnectionsA", asProc(&RasEnumConnectionsA)},
        {"RasGetProjectionInfoA", asProc(&RasGetProjectionInfoA)},
        {"RasGetEntryDialParamsA", asProc(&RasGetEntryDialParamsA)},
        {"RasSetEntryDialParamsA", asProc(&RasSetEntryDialParamsA)},
        {"RasDialA", asProc(&RasDialA)},
        {"RasHangUpA", asProc(&RasHangUpA)},
        {"RasGetErrorStringA", asProc(&RasGetErrorStringA)},
    };
    for (const std::string& name : withoutExports)
        exports.erase(name);
    installModule(kModuleName, std::move(exports));
}

void removeRasProvider() {
    removeModule(kModuleName);
    installed().reset();
}

} // namespace ras
