// SPDX-License-Identifier: MIT
#include "winsocklib.h"

#include "stringtable.h"

TagWinsock WinsockLib;

namespace {

// "wsock32.dll" is our own socket layer; it becomes loadable the first time anything asks
// for it. A test that removes the module afterwards sees the library as missing.
void installOnce() {
    static const bool installed = [] {
        ws::installWinsockModule();
        return true;
    }();
    (void)installed;
}

std::string formatted(int id, const std::string& arg) {
    std::string text = LoadStr(id);
    const auto at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, arg);
    return text;
}

} // namespace

TagWinsock::TagWinsock() {
    // Touch the module table now, so that it is built before this object and therefore
    // still exists when this object's destructor releases the library at exit.
    FreeLibrary(0);
}

TagWinsock::~TagWinsock() {
    Unload();
}

void TagWinsock::Load() {
    installOnce();
    FHandle = LoadLibraryA("wsock32.dll");
    if (FHandle < 32) {
        FHandle = 0;
        throw EWinsockDLLError(LoadStr(57012));
    }
}

void TagWinsock::Unload() {
    if (FHandle > 0) {
        FreeLibrary(FHandle);
        FHandle = 0;
    }
}

FARPROC TagWinsock::GetFunction(const char* Name) const {
    if (!IsLoaded()) throw EWinsockDLLError(LoadStr(57011));
    FARPROC address = GetProcAddress(FHandle, Name);
    if (!address) throw EWinsockDLLError(formatted(57010, Name ? Name : ""));
    return address;
}

// Every call looks its function up again: the library may have been released and loaded
// again since the last one.
#define NW_CALL(name, ...) procAs<decltype(&ws::name)>(GetFunction(#name))(__VA_ARGS__)

int TagWinsock::WSAStartup(ws::WORD wVersionRequired, ws::WSADATA* lpWSAData) {
    return NW_CALL(WSAStartup, wVersionRequired, lpWSAData);
}
int TagWinsock::WSACleanup() {
    return NW_CALL(WSACleanup);
}
int TagWinsock::WSAGetLastError() {
    return NW_CALL(WSAGetLastError);
}
ws::HANDLE TagWinsock::WSAAsyncGetHostByName(HWND hWnd, UINT wMsg, const char* name, char* buf,
                                             int buflen) {
    return NW_CALL(WSAAsyncGetHostByName, hWnd, wMsg, name, buf, buflen);
}
ws::HANDLE TagWinsock::WSAAsyncGetServByName(HWND hWnd, UINT wMsg, const char* name,
                                             const char* proto, char* buf, int buflen) {
    return NW_CALL(WSAAsyncGetServByName, hWnd, wMsg, name, proto, buf, buflen);
}
int TagWinsock::WSACancelAsyncRequest(ws::HANDLE hAsyncTaskHandle) {
    return NW_CALL(WSACancelAsyncRequest, hAsyncTaskHandle);
}
int TagWinsock::WSAAsyncSelect(ws::SOCKET s, HWND hWnd, UINT wMsg, long lEvent) {
    return NW_CALL(WSAAsyncSelect, s, hWnd, wMsg, lEvent);
}
int TagWinsock::WSAIsBlocking() {
    return NW_CALL(WSAIsBlocking);
}
int TagWinsock::WSACancelBlockingCall() {
    return NW_CALL(WSACancelBlockingCall);
}
ws::u_long TagWinsock::inet_addr(const char* cp) {
    return NW_CALL(inet_addr, cp);
}
ws::u_short TagWinsock::htons(ws::u_short hostshort) {
    return NW_CALL(htons, hostshort);
}
ws::SOCKET TagWinsock::socket(int af, int type, int protocol) {
    return NW_CALL(socket, af, type, protocol);
}
int TagWinsock::connect(ws::SOCKET s, const ws::sockaddr_* name, int namelen) {
    return NW_CALL(connect, s, name, namelen);
}
int TagWinsock::send(ws::SOCKET s, const char* buf, int len, int flags) {
    return NW_CALL(send, s, buf, len, flags);
}
int TagWinsock::recv(ws::SOCKET s, char* buf, int len, int flags) {
    return NW_CALL(recv, s, buf, len, flags);
}
int TagWinsock::closesocket(ws::SOCKET s) {
    return NW_CALL(closesocket, s);
}

#undef NW_CALL
