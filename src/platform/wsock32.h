// SPDX-License-Identifier: MIT
#pragma once

// The socket layer exported as the built-in module "wsock32.dll": the Winsock 1.1 calls the
// socket component makes, over non-blocking POSIX sockets. Completions and socket events are
// posted as window messages (msgwindow.h).

#include "msgwindow.h"

#include <cstdint>

namespace ws {

using WORD = std::uint16_t;
using u_short = std::uint16_t;
using u_long = std::uint32_t;
using SOCKET = std::uint32_t;         // 32-bit socket handle
using HANDLE = std::uint32_t;         // asynchronous task handle; 0 when none could start

constexpr SOCKET INVALID_SOCKET = 0xFFFFFFFFu;
constexpr int SOCKET_ERROR = -1;
constexpr u_long NONE_ADDRESS = 0xFFFFFFFFu; // INADDR_NONE
constexpr int AF_INET_ = 2;
constexpr int SOCK_STREAM_ = 1;

constexpr long FD_READ = 1;
constexpr long FD_WRITE = 2;
constexpr long FD_CONNECT = 16;
constexpr long FD_CLOSE = 32;

constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAHOST_NOT_FOUND = 11001;
constexpr int WSATRY_AGAIN = 11002;
constexpr int WSANO_RECOVERY = 11003;
constexpr int WSANO_DATA = 11004;

constexpr int MAXGETHOSTSTRUCT = 1024;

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
HANDLE WSAAsyncGetServByName(HWND hWnd, UINT wMsg, const char* name, const char* proto,
                             char* buf, int buflen);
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

// Makes "wsock32.dll" loadable (LoadLibraryA) with the exports above. Called once at start
// and by tests that removed the module.
void installWinsockModule();

} // namespace ws
