// SPDX-License-Identifier: MIT
#pragma once

// The socket library bound at run time: "wsock32.dll" is loaded on request and every
// function is looked up by name at the moment it is called, so the library may be
// released and loaded again between two socket operations.

#include "exception.h"
#include "modules.h"
#include "socketapi.h"

#include <string>

// The C library may define htons as a macro when optimising; it would rewrite the wrapper.
#ifdef htons
#undef htons
#endif

class EWinsockDLLError : public Exception {
    using Exception::Exception;
};

class TagWinsock {
  public:
    TagWinsock();
    ~TagWinsock(); // unloads
    TagWinsock(const TagWinsock&) = delete;
    TagWinsock& operator=(const TagWinsock&) = delete;

    void Load();   // EWinsockDLLError "Winsock not found"
    void Unload(); // does not call WSACleanup: balancing WSAStartup is the component's task
    bool IsLoaded() const { return FHandle > 32; }
    // EWinsockDLLError "Winsock is not loaded" or "Function <Name> not found".
    FARPROC GetFunction(const char* Name) const;

    // One wrapper per function, with the function's own arguments and result.
    int WSAStartup(ws::WORD wVersionRequired, ws::WSADATA* lpWSAData);
    int WSACleanup();
    int WSAGetLastError();
    ws::HANDLE WSAAsyncGetHostByName(HWND hWnd, UINT wMsg, const char* name, char* buf, int buflen);
    ws::HANDLE WSAAsyncGetServByName(HWND hWnd, UINT wMsg, const char* name, const char* proto,
                                     char* buf, int buflen);
    int WSACancelAsyncRequest(ws::HANDLE hAsyncTaskHandle);
    int WSAAsyncSelect(ws::SOCKET s, HWND hWnd, UINT wMsg, long lEvent);
    int WSAIsBlocking();
    int WSACancelBlockingCall();
    ws::u_long inet_addr(const char* cp);
    ws::u_short htons(ws::u_short hostshort);
    ws::SOCKET socket(int af, int type, int protocol);
    int connect(ws::SOCKET s, const ws::sockaddr_* name, int namelen);
    int send(ws::SOCKET s, const char* buf, int len, int flags);
    int recv(ws::SOCKET s, char* buf, int len, int flags);
    int closesocket(ws::SOCKET s);

    // The two halves of a notification's lParam.
    static ws::WORD AsyncError(LPARAM lParam) {
        return static_cast<ws::WORD>((static_cast<std::uintptr_t>(lParam) >> 16) & 0xFFFFu);
    }
    static ws::WORD SelectEvent(LPARAM lParam) {
        return static_cast<ws::WORD>(static_cast<std::uintptr_t>(lParam) & 0xFFFFu);
    }

  private:
    HMODULE FHandle = 0;
};

// The one process-wide binding, shared by every socket component.
extern TagWinsock WinsockLib;
