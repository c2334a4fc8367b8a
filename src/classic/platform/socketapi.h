// SPDX-License-Identifier: MIT
#pragma once

// The socket layer exported as the built-in module "wsock32.dll": the Winsock 1.1 calls the
// socket component makes, over non-blocking POSIX sockets. Completions and socket events are
// posted as window messages (msgwindow.h).

#include "modules.h"
#include "msgwindow.h"

#include <cstdint>

// The C library may define htons as a macro when optimising; it would rewrite the export below.
#ifdef htons
#undef htons
#endif

namespace ws {

using WORD = std::uint16_t;
using u_short = std::uint16_t;
using u_long = std::uint32_t;
using SOCKET = std::uint32_t; // 32-bit socket handle
using HANDLE = std::uint32_t; // asynchronous task handle; 0 when none could start

constexpr SOCKET INVALID_SOCKET = 0xFFFFFFFFu;
constexpr int SOCKET_ERROR = -1;
constexpr u_long NONE_ADDRESS = 0xFFFFFFFFu; // INADDR_NONE
constexpr int AF_INET_ = 2;
constexpr int SOCK_STREAM_ = 1;

constexpr long FD_READ = 1;
constexpr long FD_WRITE = 2;
constexpr long FD_CONNECT = 16;
constexpr long FD_CLOSE = 32;

constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOBUFS = 10055;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSASYSNOTREADY = 10091;
constexpr int WSAVERNOTSUPPORTED = 10092;
constexpr int WSANOTINITIALISED = 10093;
constexpr int WSAHOST_NOT_FOUND = 11001;
constexpr int WSATRY_AGAIN = 11002;
constexpr int WSANO_RECOVERY = 11003;
constexpr int WSANO_DATA = 11004;

constexpr int MAXGETHOSTSTRUCT = 1024;

// The lParam of a completion or socket message: the low word carries the event (or the
// length of the entry laid out in the caller's buffer), the high word the error code.
constexpr LPARAM makeSelectLParam(unsigned low, unsigned high) {
    return static_cast<LPARAM>(((high & 0xFFFFu) << 16) | (low & 0xFFFFu));
}

struct WSADATA {
    WORD wVersion;
    WORD wHighVersion;
    char szDescription[257];
    char szSystemStatus[129];
    unsigned short iMaxSockets;
    unsigned short iMaxUdpDg;
    char* lpVendorInfo;
};

struct sockaddr_ {
    u_short sa_family;
    char sa_data[14];
};

struct sockaddr_in_ { // 16 bytes, port and address in network byte order
    std::int16_t sin_family;
    u_short sin_port;
    u_long sin_addr;
    char sin_zero[8];
};
static_assert(sizeof(sockaddr_in_) == 16);

struct hostent_ {
    char* h_name;
    char** h_aliases;
    short h_addrtype;
    short h_length;
    char** h_addr_list;
};

struct servent_ {
    char* s_name;
    char** s_aliases;
    short s_port; // network byte order
    char* s_proto;
};

// The exports, each with its Winsock 1.1 meaning.
int WSAStartup(WORD wVersionRequired, WSADATA* lpWSAData);
int WSACleanup();
int WSAGetLastError();
HANDLE WSAAsyncGetHostByName(HWND hWnd, UINT wMsg, const char* name, char* buf, int buflen);
HANDLE WSAAsyncGetServByName(HWND hWnd, UINT wMsg, const char* name, const char* proto, char* buf,
                             int buflen);
int WSACancelAsyncRequest(HANDLE hAsyncTaskHandle);
int WSAAsyncSelect(SOCKET s, HWND hWnd, UINT wMsg, long lEvent);
int WSAIsBlocking();
int WSACancelBlockingCall();
u_long inet_addr(const char* cp);
u_short htons(u_short hostshort);
SOCKET socket(int af, int type, int protocol);
int connect(SOCKET s, const sockaddr_* name, int namelen);
int send(SOCKET s, const char* buf, int len, int flags);
int recv(SOCKET s, char* buf, int len, int flags);
int closesocket(SOCKET s);

// Meaning of the calls over POSIX sockets, where it is not plain Winsock 1.1:
// - Everything but WSAGetLastError (kept per thread) is for the main thread, which must run
//   a Qt event loop: socket events come from QSocketNotifier, host lookups from QHostInfo.
// - WSAStartup accepts version 1.1 (0x0101) only; others give WSAVERNOTSUPPORTED.
// - Socket handles are numbers of this layer, never reused while the process runs, so a
//   message still queued for a closed socket cannot be taken for a newer one.
// - Lookup completions carry the task handle in wParam. After WSACancelAsyncRequest nothing
//   is posted for the request and its buffer is not touched any more.
// - Host lookups give IPv4 addresses only (WSANO_DATA when a name has none).
// - inet_addr accepts four dotted decimal numbers only; anything else gives INADDR_NONE.
// - WSAAsyncSelect makes the socket non-blocking. FD_CONNECT is posted once when a connect
//   completes, with the error in the high word when it failed; FD_WRITE after the connect
//   and again only after a send that would block; FD_READ when data waits, again only after
//   a recv; FD_CLOSE once when the peer has closed (after all data was read) or reset.
// - The last WSACleanup closes the sockets still open and cancels pending lookups.

// The exports above by name; a test may install the module with some of them replaced.
ModuleExports winsockExports();

// Makes "wsock32.dll" loadable (LoadLibraryA) with the exports above. Called once at start
// and by tests that removed the module.
void installWinsockModule();

} // namespace ws
