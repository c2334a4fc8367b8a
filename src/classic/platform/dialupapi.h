// SPDX-License-Identifier: MIT
#pragma once

// The remote-access layer exported as the built-in module "rasapi32.dll": the dial-up calls
// the dial-up component makes, with the records in their fixed sizes. This system has no
// dial-up service of its own, so the module exists only while a provider is installed; the
// exports check and fill the records and leave the phone book, the connections and the dial
// to the provider. Dial progress reaches the notifier window as posted messages.

#include "modules.h"
#include "msgwindow.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace ras {

using DWORD = std::uint32_t;
using BOOL = std::int32_t;
using HRASCONN = std::uint32_t; // 32-bit connection handle

constexpr HRASCONN NO_RASCONN = 0xFFFFFFFFu; // "none" as the component keeps it (-1)

constexpr int RAS_MaxEntryName = 256;
constexpr int RAS_MaxDeviceType = 16;
constexpr int RAS_MaxDeviceName = 128;
constexpr int RAS_MaxPhoneNumber = 128;
constexpr int RAS_MaxCallbackNumber = 128;
constexpr int UNLEN = 256;
constexpr int PWLEN = 256;
constexpr int DNLEN = 15;
constexpr int RAS_MaxIpAddress = 15;

// The records. Their layout gives the sizes that their dwSize member announces; the
// dial-up component relies on them to size its buffers.
struct RASENTRYNAME {
    DWORD dwSize;
    char szEntryName[RAS_MaxEntryName + 1];
};
struct RASCONN {
    DWORD dwSize;
    HRASCONN hrasconn;
    char szEntryName[RAS_MaxEntryName + 1];
    char szDeviceType[RAS_MaxDeviceType + 1];
    char szDeviceName[RAS_MaxDeviceName + 1];
};
struct RASDIALPARAMS {
    DWORD dwSize;
    char szEntryName[RAS_MaxEntryName + 1];
    char szPhoneNumber[RAS_MaxPhoneNumber + 1];
    char szCallbackNumber[RAS_MaxCallbackNumber + 1];
    char szUserName[UNLEN + 1];
    char szPassword[PWLEN + 1];
    char szDomain[DNLEN + 1];
};
struct RASPPPIP {
    DWORD dwSize;
    DWORD dwError;
    char szIpAddress[RAS_MaxIpAddress + 1];
};
static_assert(sizeof(RASENTRYNAME) == 264);
static_assert(sizeof(RASCONN) == 412);
static_assert(sizeof(RASDIALPARAMS) == 1052);
static_assert(sizeof(RASPPPIP) == 24);

using RASPROJECTION = DWORD;
constexpr RASPROJECTION RASP_PppIp = 0x8021;

// Notifier type: the notifier is a window that receives RASDIALEVENT messages.
constexpr DWORD NOTIFIER_WINDOW = 0xFFFFFFFFu;

// Connection states as a dial reports them (wParam of the RASDIALEVENT message).
using RASCONNSTATE = DWORD;
constexpr RASCONNSTATE RASCS_OpenPort = 0;
constexpr RASCONNSTATE RASCS_PortOpened = 1;
constexpr RASCONNSTATE RASCS_ConnectDevice = 2;
constexpr RASCONNSTATE RASCS_DeviceConnected = 3;
constexpr RASCONNSTATE RASCS_AllDevicesConnected = 4;
constexpr RASCONNSTATE RASCS_Authenticate = 5;
constexpr RASCONNSTATE RASCS_AuthNotify = 6;
constexpr RASCONNSTATE RASCS_AuthRetry = 7;
constexpr RASCONNSTATE RASCS_AuthCallback = 8;
constexpr RASCONNSTATE RASCS_AuthChangePassword = 9;
constexpr RASCONNSTATE RASCS_AuthProject = 10;
constexpr RASCONNSTATE RASCS_AuthLinkSpeed = 11;
constexpr RASCONNSTATE RASCS_AuthAck = 12;
constexpr RASCONNSTATE RASCS_ReAuthenticate = 13;
constexpr RASCONNSTATE RASCS_Authenticated = 14;
constexpr RASCONNSTATE RASCS_PrepareForCallback = 15;
constexpr RASCONNSTATE RASCS_WaitForModemReset = 16;
constexpr RASCONNSTATE RASCS_WaitForCallback = 17;
constexpr RASCONNSTATE RASCS_Projected = 18;
constexpr RASCONNSTATE RASCS_StartAuthentication = 19;
constexpr RASCONNSTATE RASCS_CallbackComplete = 20;
constexpr RASCONNSTATE RASCS_LogonNetwork = 21;
constexpr RASCONNSTATE RASCS_Connected = 0x2000;
constexpr RASCONNSTATE RASCS_Disconnected = 0x2001;

// Error codes the layer itself returns; providers return these or any other code.
constexpr DWORD SUCCESS = 0;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_BUFFER_TOO_SMALL = 603;
constexpr DWORD ERROR_CANNOT_OPEN_PHONEBOOK = 621;
constexpr DWORD ERROR_CANNOT_FIND_PHONEBOOK_ENTRY = 623;
constexpr DWORD ERROR_INVALID_SIZE = 632;
constexpr DWORD ERROR_LINE_BUSY = 676;
constexpr DWORD ERROR_NO_ANSWER = 678;
constexpr DWORD ERROR_AUTHENTICATION_FAILURE = 691;
constexpr DWORD ERROR_PROJECTION_NOT_COMPLETE = 730;

// The exports, each with the meaning the dial-up component relies on. Only the default
// phone book exists: a phone-book path other than null fails with ERROR_CANNOT_OPEN_PHONEBOOK.
// The enumerations fail with ERROR_BUFFER_TOO_SMALL, and report the size needed in *lpcb,
// when the buffer cannot hold every record.
DWORD RasEnumEntriesA(const char* reserved, const char* lpszPhonebook, RASENTRYNAME* lpRasEntryName,
                      DWORD* lpcb, DWORD* lpcEntries);
DWORD RasEnumConnectionsA(RASCONN* lprasconn, DWORD* lpcb, DWORD* lpcConnections);
DWORD RasGetProjectionInfoA(HRASCONN hrasconn, RASPROJECTION rasprojection, void* lpprojection,
                            DWORD* lpcb);
// *lpfPassword tells whether the phone book holds a password for the entry.
DWORD RasGetEntryDialParamsA(const char* lpszPhonebook, RASDIALPARAMS* lprasdialparams,
                             BOOL* lpfPassword);
// fRemovePassword non-zero stores the parameters without a password.
DWORD RasSetEntryDialParamsA(const char* lpszPhonebook, RASDIALPARAMS* lprasdialparams,
                             BOOL fRemovePassword);
// Starts a dial and returns at once; only the window notifier (NOTIFIER_WINDOW) is supported.
// *lphRasConn receives the new connection's handle, also when the dial is refused.
DWORD RasDialA(void* lpRasDialExtensions, const char* lpszPhonebook, RASDIALPARAMS* lpRasDialParams,
               DWORD dwNotifierType, HWND hwndNotifier, HRASCONN* lphRasConn);
DWORD RasHangUpA(HRASCONN hrasconn);
// 0 when lpszString received the description; non-zero for a code without one.
DWORD RasGetErrorStringA(UINT uErrorValue, char* lpszString, DWORD cBufSize);

// Function types of the exports, for binding them through GetProcAddress.
using RasEnumEntriesAFn = decltype(&RasEnumEntriesA);
using RasEnumConnectionsAFn = decltype(&RasEnumConnectionsA);
using RasGetProjectionInfoAFn = decltype(&RasGetProjectionInfoA);
using RasGetEntryDialParamsAFn = decltype(&RasGetEntryDialParamsA);
using RasSetEntryDialParamsAFn = decltype(&RasSetEntryDialParamsA);
using RasDialAFn = decltype(&RasDialA);
using RasHangUpAFn = decltype(&RasHangUpA);
using RasGetErrorStringAFn = decltype(&RasGetErrorStringA);

// The string resource of the module (LoadStringA on it): the texts of the connection states,
// numbers 120 to 131. Empty for another number, or for a handle that is not the loaded module.
std::string RasLoadString(HMODULE module, int id);

// The message number of the dial notifications: RegisterWindowMessageA("RASDIALEVENT").
UINT rasDialEventMessage();
// Posts one dial notification (wParam = state, lParam = error); false when the window is gone.
bool postRasDialEvent(HWND notifier, RASCONNSTATE state, DWORD error);

// The system dialog window lookup (FindWindowA). There are no system dialogs here, so only a
// provider can report one; without a provider, or by default, nothing is found (0).
HWND FindWindowA(const char* lpClassName, const char* lpWindowName);
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr WPARAM SC_MINIMIZE = 0xF020;

// Dial parameters in plain form, as the records carry them.
struct RasDialParameters {
    std::string entryName;
    std::string phoneNumber;
    std::string callbackNumber;
    std::string userName;
    std::string password;
    std::string domain;
};

struct RasConnectionInfo {
    HRASCONN handle = 0;
    std::string entryName;
    std::string deviceType;
    std::string deviceName;
};

// What stands behind the module: the default phone book, the active connections and the
// dials. Every call returns 0 or an error code, which the export hands on unchanged.
class RasProvider {
  public:
    virtual ~RasProvider() = default;

    virtual DWORD entries(std::vector<std::string>& names) = 0;
    virtual DWORD connections(std::vector<RasConnectionInfo>& active) = 0;
    // The IP address the connection obtained (empty when none) and the projection's own error.
    virtual DWORD projectionIp(HRASCONN connection, std::string& ipAddress, DWORD& error) = 0;
    virtual DWORD getDialParams(const std::string& entryName, RasDialParameters& params,
                                bool& passwordStored) = 0;
    virtual DWORD setDialParams(const RasDialParameters& params, bool removePassword) = 0;
    // Starts a dial that reports through postRasDialEvent to notifier; returns at once.
    virtual DWORD dial(const RasDialParameters& params, HWND notifier, HRASCONN& connection) = 0;
    virtual DWORD hangUp(HRASCONN connection) = 0;
    virtual HWND findWindow(const char* className, const char* windowName) {
        (void)className;
        (void)windowName;
        return 0;
    }
};

// Makes "rasapi32.dll" loadable with its exports forwarding to the provider, replacing an
// earlier one. Exports named in withoutExports are left out, as an older library lacks some.
void installRasProvider(std::shared_ptr<RasProvider> provider,
                        const std::set<std::string>& withoutExports = {});
// Removes the module: loading it fails again and handles already loaded find no exports.
void removeRasProvider();

} // namespace ras
