// SPDX-License-Identifier: MIT
#include "socketcomponent.h"

#include "stringtable.h"
#include "winsocklib.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>

ETimedOutError::ETimedOutError() : Exception(LoadStr(57000)) {}
ECanceledError::ECanceledError() : Exception(LoadStr(57001)) {}

namespace {

constexpr int kBlockBytes = 8192;
constexpr long kAllEvents = ws::FD_READ | ws::FD_WRITE | ws::FD_CONNECT | ws::FD_CLOSE; // 51

// The whole text as a decimal integer (an optional sign, then digits only).
bool toInt(std::string_view text, int& value) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// position * 100 / count, rounded to the nearest integer, an exact half to the even one.
int percentOf(std::size_t position, int count) {
    const auto num = static_cast<long long>(position) * 100;
    const long long den = count;
    long long q = num / den;
    const long long twice = (num % den) * 2;
    if (twice > den || (twice == den && q % 2 != 0)) ++q;
    return static_cast<int>(q);
}

} // namespace

// --- TTimeCounter ---------------------------------------------------------------------------

TTimeCounter::TTimeCounter() {
    FTimer.setInterval(1000);
    FTimer.setSingleShot(false);
    QObject::connect(&FTimer, &QTimer::timeout, &FTimer, [this] { guarded([this] { Tick(); }); });
}

void TTimeCounter::Start() {
    FRemaining = FLimit;
    FTimer.start();
}

void TTimeCounter::Stop() {
    FTimer.stop();
}

void TTimeCounter::Tick() {
    // Any limit counts down without wrapping: the most negative one has expired already.
    if (FRemaining > INT_MIN) --FRemaining;
    if (FRemaining <= 0) FExpired = true;
}

// --- TagSocket: life cycle ------------------------------------------------------------------

TagSocket::TagSocket(QObject* AOwner) : QObject(AOwner) {
    FWindowHandle = AllocateHWnd(
        [this](UINT msg, WPARAM wParam, LPARAM lParam) { return WndProc(msg, wParam, lParam); });
    // A component created while others hold sockets must not pull the library away from
    // under them, so a loaded library stays loaded.
    FExchangeDeadline.setSingleShot(true);
    QObject::connect(&FExchangeDeadline, &QTimer::timeout, this,
                     [this] { FTimeCounter.FExpired = true; });
}

TagSocket::~TagSocket() {
    DeallocateHWnd(FWindowHandle);
    try {
        // A lookup still running writes into this object's buffers: stop it first.
        if (FAsyncRequest != 0 && WinsockLib.IsLoaded())
            WinsockLib.WSACancelAsyncRequest(FAsyncRequest);
        FAsyncRequest = 0;
        for (; FStartupCount > 0; --FStartupCount)
            WinsockLib.WSACleanup();
    } catch (const Exception&) {
        // The library was released under us; there is nothing left to balance.
    }
}

bool TagSocket::WinsockLoaded() const {
    return WinsockLib.IsLoaded();
}

void TagSocket::SetWinsockLoaded(bool value) {
    if (value) {
        if (!WinsockLib.IsLoaded()) WinsockLib.Load();
    } else {
        WinsockLib.Unload();
    }
}

void TagSocket::Reset() {
    FCanceled = false;
    FTimeCounter.FExpired = false;
    FAsyncRequest = 0;
    FErrorSet = false;
    FHostDone = false;
    FServiceDone = false;
    FConnectDone = false;
    FReadReady = false;
    FCloseSeen = false;
    FConnectFailed = false;
    FConnectError = 0;
    FReceivedBytes = 0;
    const long long seconds = std::max<long long>(
        kExchangeDeadlineFloorSeconds, static_cast<long long>(kExchangeDeadlineFactor) * TimeOut());
    FExchangeDeadline.start(static_cast<int>(std::min<long long>(seconds * 1000, INT_MAX)));
}

int TagSocket::ReplyCode(const std::string& Line) {
    int code = 0;
    return toInt(std::string_view(Line).substr(0, 3), code) ? code : -1;
}

std::string TagSocket::ServerHost() const {
    return Server.substr(0, Server.find(':'));
}

int TagSocket::ServerPort() const {
    const auto colon = Server.find(':');
    int port = 0;
    if (colon == std::string::npos || !toInt(std::string_view(Server).substr(colon + 1), port))
        return 0;
    return port;
}

// --- Notifications ------------------------------------------------------------------------

LRESULT TagSocket::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_HOSTLOOKUP:
    case WM_SERVICELOOKUP:
        // wParam is the task handle: the completion of an abandoned lookup changes nothing.
        if (FAsyncRequest == 0 || wParam != FAsyncRequest) return 0;
        (msg == WM_HOSTLOOKUP ? FHostDone : FServiceDone) = true;
        FErrorCode = TagWinsock::AsyncError(lParam);
        FErrorSet = FErrorCode != 0;
        return 0;
    case WM_SOCKETNOTIFY: {
        // wParam is the socket: a message still queued for a closed socket is dropped.
        if (!HasSocket() || wParam != FSocket) return 0;
        FErrorCode = TagWinsock::AsyncError(lParam);
        FErrorSet = FErrorCode != 0;
        const Word event = TagWinsock::SelectEvent(lParam);
        if (!FErrorSet) {
            if (event == ws::FD_READ)
                FReadReady = true;
            else if (event == ws::FD_CONNECT)
                FConnectDone = true;
            else if (event == ws::FD_CLOSE)
                FCloseSeen = true;
        } else if (event == ws::FD_CONNECT) {
            FConnectFailed = true;
            FConnectError = FErrorCode;
        }
        return 0;
    }
    default:
        return DefWindowProc(FWindowHandle, msg, wParam, lParam);
    }
}

// --- Errors -------------------------------------------------------------------------------

void TagSocket::RaiseSocketError(Word Code) {
    if (Code == 0) return;
    RaiseSocketErrorText(LoadStr(Code));
}

void TagSocket::RaiseSocketErrorText(std::string Msg) {
    FTimeCounter.Stop();
    if (OnError) OnError(this, Msg);
    throw ESocketError(Msg);
}

void TagSocket::RaiseTimedOut() {
    FTimeCounter.Stop();
    std::string Msg = LoadStr(57000);
    if (OnError) OnError(this, Msg);
    if (FAsyncRequest != 0) {
        WinsockLib.WSACancelAsyncRequest(FAsyncRequest);
        FAsyncRequest = 0;
    }
    if (WinsockLib.WSAIsBlocking() != 0) WinsockLib.WSACancelBlockingCall();
    Close();
    throw ETimedOutError();
}

void TagSocket::RaiseCanceled() {
    FTimeCounter.Stop();
    std::string Msg = LoadStr(57001);
    if (OnError) OnError(this, Msg);
    throw ECanceledError();
}

// --- Close and cancel ---------------------------------------------------------------------

void TagSocket::Close() {
    FExchangeDeadline.stop();
    if (HasSocket()) {
        fire(OnClosing);
        WinsockLib.closesocket(FSocket);
        FSocket = ws::INVALID_SOCKET;
        fire(OnClosed);
    }
    if (FRAS) FRAS->Disconnect();
}

void TagSocket::Cancel() {
    FCanceled = true;
    fire(OnCancel);
    if (FAsyncRequest != 0) {
        WinsockLib.WSACancelAsyncRequest(FAsyncRequest);
        FAsyncRequest = 0;
    }
    Close();
}

// --- Open ---------------------------------------------------------------------------------

void TagSocket::Open() {
    if (FRAS) FRAS->EnsureConnection();
    fire(OnOpen);
    if (Server.empty()) RaiseSocketError(57002);
    if (WinsockLib.WSAStartup(0x0101, &FWSAData) != 0) RaiseSocketError(57003);
    ++FStartupCount;
    ResolveHost();
    ResolvePort();
    CreateSocket();
}

void TagSocket::ResolveHost() {
    const std::string host = ServerHost();
    if (host.size() > kMaxHostNameLength) RaiseSocketErrorText("Host name is too long");
    char name[kMaxHostNameLength + 1] = {};
    std::memcpy(name, host.data(), host.size());

    FRemoteAddr = WinsockLib.inet_addr(name);
    if (FRemoteAddr != ws::NONE_ADDRESS) return; // a dotted address needs no lookup

    FAsyncRequest = WinsockLib.WSAAsyncGetHostByName(FWindowHandle, WM_HOSTLOOKUP, name, FHostEntry,
                                                     sizeof FHostEntry);
    if (FAsyncRequest == 0) RaiseSocketError(static_cast<Word>(WinsockLib.WSAGetLastError()));

    FTimeCounter.Start();
    waitUntil([this] { return FHostDone || FTimeCounter.FExpired || FCanceled; });
    FTimeCounter.Stop();

    if (FHostDone) FAsyncRequest = 0;
    if (FErrorSet) RaiseSocketError(FErrorCode);
    if (FTimeCounter.FExpired) RaiseTimedOut();
    if (FCanceled) RaiseCanceled();

    // The first address of the entry's list.
    ws::hostent_ entry;
    std::memcpy(&entry, FHostEntry, sizeof entry);
    char* first = nullptr;
    if (entry.h_addr_list) std::memcpy(&first, entry.h_addr_list, sizeof first);
    if (!first) RaiseSocketError(57004);
    unsigned char a[4];
    std::memcpy(a, first, 4);
    FRemoteIP = std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) +
                "." + std::to_string(a[3]);
    FRemoteAddr = WinsockLib.inet_addr(FRemoteIP.c_str());
    if (FRemoteAddr == ws::NONE_ADDRESS) RaiseSocketError(57004);
}

void TagSocket::ResolvePort() {
    const auto fromServer = static_cast<Word>(ServerPort()); // modulo 65536
    if (fromServer != 0) {
        FRemotePort = fromServer;
        return;
    }
    if (ServiceName.empty()) RaiseSocketError(57005);
    if (FCanceled) RaiseCanceled();
    if (ServiceName.size() > kMaxServiceNameLength)
        RaiseSocketErrorText("Service name is too long");
    char name[kMaxServiceNameLength + 1] = {};
    std::memcpy(name, ServiceName.data(), ServiceName.size());

    FAsyncRequest = WinsockLib.WSAAsyncGetServByName(FWindowHandle, WM_SERVICELOOKUP, name, "tcp",
                                                     FServEntry, sizeof FServEntry);
    if (FAsyncRequest == 0) {
        FRemotePort = DefaultPort;
        return;
    }

    FTimeCounter.Start();
    waitUntil([this] { return FServiceDone || FCanceled || FTimeCounter.FExpired; });
    FTimeCounter.Stop();

    if (FServiceDone) FAsyncRequest = 0;
    if (FErrorSet || FTimeCounter.FExpired) {
        // No port from the database; an expiry stays recorded and ends the next wait.
        if (FAsyncRequest != 0) {
            WinsockLib.WSACancelAsyncRequest(FAsyncRequest);
            FAsyncRequest = 0;
        }
        FRemotePort = DefaultPort;
    } else if (FCanceled) {
        RaiseCanceled();
    } else {
        ws::servent_ entry;
        std::memcpy(&entry, FServEntry, sizeof entry);
        FRemotePort = WinsockLib.htons(static_cast<ws::u_short>(entry.s_port));
    }
}

void TagSocket::CreateSocket() {
    FSocket = WinsockLib.socket(ws::AF_INET_, ws::SOCK_STREAM_, 0);
    if (FSocket == ws::INVALID_SOCKET)
        RaiseSocketError(static_cast<Word>(WinsockLib.WSAGetLastError()));
}

// --- Connect and transfer -----------------------------------------------------------------

void TagSocket::Connect() {
    if (FCanceled) RaiseCanceled();
    ws::sockaddr_in_ address{};
    address.sin_family = ws::AF_INET_;
    address.sin_port = WinsockLib.htons(FRemotePort);
    address.sin_addr = FRemoteAddr;
    if (WinsockLib.WSAAsyncSelect(FSocket, FWindowHandle, WM_SOCKETNOTIFY, kAllEvents) ==
        ws::SOCKET_ERROR)
        RaiseSocketError(static_cast<Word>(WinsockLib.WSAGetLastError()));

    FTimeCounter.Start();
    ws::sockaddr_ name;
    std::memcpy(&name, &address, sizeof name);
    if (WinsockLib.connect(FSocket, &name, sizeof name) == ws::SOCKET_ERROR) {
        const int code = WinsockLib.WSAGetLastError();
        if (code != ws::WSAEWOULDBLOCK) RaiseSocketError(static_cast<Word>(code));
    }

    // A refused or unreachable connection ends the wait as soon as its FD_CONNECT says so.
    waitUntil(
        [this] { return FConnectDone || FConnectFailed || FCanceled || FTimeCounter.FExpired; });
    FTimeCounter.Stop();

    if (FCanceled) RaiseCanceled();
    if (FTimeCounter.FExpired) RaiseTimedOut();
    if (FConnectFailed) RaiseSocketError(FConnectError);
}

void TagSocket::SendLine(const std::string& Text) {
    if (!HasSocket()) RaiseSocketError(57008);
    const std::string buffer = Text + "\r\n";
    FTimeCounter.Start();
    std::size_t next = 0;
    // Every pass pumps once, after its send: the pump at the end of one pass (or the wait
    // after it) stands for the one at the start of the next, as two pumps back to back
    // deliver the same events.
    ProcessMessages();
    do {
        ++FWaitPasses;
        bool blocked = false;
        const int n = WinsockLib.send(FSocket, buffer.data() + next,
                                      static_cast<int>(buffer.size() - next), 0);
        if (n == ws::SOCKET_ERROR) {
            const int code = WinsockLib.WSAGetLastError();
            if (code == ws::WSAEWOULDBLOCK)
                blocked = true;
            else if (!FCanceled)
                RaiseSocketError(static_cast<Word>(code));
        } else {
            next += static_cast<std::size_t>(n);
        }
        ProcessMessages();
        // A full send buffer: sleep until FD_WRITE (or a tick, a cancel) instead of spinning.
        if (blocked && next < buffer.size() && !FTimeCounter.FExpired && !FCanceled) WaitMessage();
    } while (next < buffer.size() && !FTimeCounter.FExpired && !FCanceled);
    FTimeCounter.Stop();
    if (FTimeCounter.FExpired) RaiseTimedOut();
    if (FCanceled) RaiseCanceled();
}

// The first wait of both receiving operations. A peer that has already closed ends it
// too: no FD_READ follows an FD_CLOSE, and waiting out the time-out would report a close
// as "Operation timed out".
void TagSocket::WaitForData() {
    FTimeCounter.Start();
    waitUntil([this] {
        return FReadReady || FCloseSeen || FCanceled || FTimeCounter.FExpired || FErrorSet;
    });
    FTimeCounter.Stop();
    if (FCanceled) RaiseCanceled();
    if (FTimeCounter.FExpired) RaiseTimedOut();
    if (FErrorSet) RaiseSocketError(FErrorCode);
}

void TagSocket::CountReceived(std::size_t bytes) {
    if (bytes > kMaxReplyBytes - FReceivedBytes)
        RaiseSocketErrorText("Reply exceeds the size limit of " +
                             std::to_string(kMaxReplyBytes / (1024 * 1024)) + " MiB");
    FReceivedBytes += bytes;
}

int TagSocket::ReadLine(std::string& Line) {
    int result = -1;
    if (!HasSocket()) RaiseSocketError(57008);

    WaitForData();

    FTimeCounter.Start();
    FReadReady = false;
    ProcessMessages();

    // One byte per recv, so that nothing behind the LF is taken from the socket: the
    // caller may go on with ReceiveToStream.
    std::string buffer;
    bool found = false;
    int r = -1;
    do { // pumped once per pass, after its recv (see SendLine)
        ++FWaitPasses;
        char byte = 0;
        bool idle = false;
        r = WinsockLib.recv(FSocket, &byte, 1, 0);
        if (r == ws::SOCKET_ERROR) {
            const int code = WinsockLib.WSAGetLastError();
            if (code == ws::WSAEWOULDBLOCK)
                idle = true;
            else if (!FCanceled)
                RaiseSocketError(static_cast<Word>(code));
        } else if (r == 0) {
            idle = !FCloseSeen; // the FD_CLOSE for this end of data is on its way
        } else {
            CountReceived(1);
            if (byte == '\0') RaiseSocketErrorText("Line contains a zero byte");
            buffer += byte;
            found = byte == '\n';
            if (!found && static_cast<int>(buffer.size()) >= kMaxLineBytes)
                RaiseSocketErrorText("Line too long");
        }
        ProcessMessages();
        if (idle && !found && !FCanceled && !FTimeCounter.FExpired && !(FCloseSeen && r == 0))
            WaitMessage();
    } while (!found && !FCanceled && !FTimeCounter.FExpired && !(FCloseSeen && r == 0));
    FTimeCounter.Stop();

    if (found) {
        Line = buffer;
        while (!Line.empty() && (Line.back() == '\r' || Line.back() == '\n'))
            Line.pop_back();
        result = ReplyCode(Line);
    } else {
        Line.clear(); // the peer closed inside the line: the partial line is dropped
    }
    if (FTimeCounter.FExpired) RaiseTimedOut();
    if (FCanceled) RaiseCanceled();
    return result;
}

void TagSocket::ReceiveToStream(TMemoryStream& Stream, int Count) {
    if (OnProgress) OnProgress(this, 0, 0);

    WaitForData();
    FReadReady = false;

    int total = 0;
    bool done = false;
    char block[kBlockBytes];
    FTimeCounter.Start();
    ProcessMessages(); // then once per pass, after its recv (see SendLine)
    do {
        ++FWaitPasses;
        int size = Count <= -1 ? kBlockBytes : std::min(Count - total, kBlockBytes);
        // Never take more than the exchange has room for; once it is full, one byte more
        // tells that the reply is too large.
        const std::size_t room = kMaxReplyBytes - FReceivedBytes;
        if (static_cast<std::size_t>(size) > room) size = room == 0 ? 1 : static_cast<int>(room);
        bool idle = false;
        const int r = WinsockLib.recv(FSocket, block, size, 0);
        if (r == ws::SOCKET_ERROR) {
            const int code = WinsockLib.WSAGetLastError();
            if (code == ws::WSAEWOULDBLOCK)
                idle = true;
            else if (!FCanceled)
                RaiseSocketError(static_cast<Word>(code));
        } else {
            CountReceived(static_cast<std::size_t>(r));
            total += r;
            Stream.Write(block, static_cast<std::size_t>(r));
            if (OnProgress)
                OnProgress(this, Count <= 0 ? -1 : percentOf(Stream.Position(), Count), total);
            if (r > 0)
                FTimeCounter.Start();
            else
                idle = !FCloseSeen && total != Count; // waiting for the FD_CLOSE of this end
        }
        ProcessMessages();
        done = (FCloseSeen && r == 0) || total == Count;
        if (idle && !done && !FCanceled && !FTimeCounter.FExpired) WaitMessage();
    } while (!done && !FCanceled && !FTimeCounter.FExpired);
    FTimeCounter.Stop();

    if (done) {
        fire(OnClosed);
        return;
    }
    if (FCanceled) RaiseCanceled();
    if (FTimeCounter.FExpired) RaiseTimedOut();
}
