// SPDX-License-Identifier: MIT
#pragma once

// The base client-socket component: one outgoing TCP connection at a time, with operations
// that look blocking to their caller but keep the event loop running while they wait.

#include "exception.h"
#include "memorystream.h"
#include "msgwindow.h"
#include "socketapi.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <string>

using Word = std::uint16_t;

// Events: fire only when assigned; Sender is the component itself.
using TNotifyEvent = std::function<void(QObject* Sender)>;
using TmsProgressEvent = std::function<void(QObject* Sender, int Perc, int Transferred)>;
using TmsErrorEvent = std::function<void(QObject* Sender, std::string& Msg)>;

class ESocketError : public Exception {
    using Exception::Exception;
};
class ETimedOutError : public Exception {
  public:
    ETimedOutError(); // "Operation timed out"
};
class ECanceledError : public Exception {
  public:
    ECanceledError(); // "Operation has been canceled"
};

constexpr UINT WM_HOSTLOOKUP = WM_USER + 148;    // 1172
constexpr UINT WM_SERVICELOOKUP = WM_USER + 149; // 1173
constexpr UINT WM_SOCKETNOTIFY = WM_USER + 150;  // 1174

// The largest reply kept in memory: a server that sends more fails the exchange instead
// of exhausting memory. It matches the capacity of the information window.
// Every byte an exchange receives counts, the status and header lines and the chunk
// framing of an HTTP reply too, so a peer cannot stream without end in small pieces.
constexpr std::size_t kMaxReplyBytes = 4u * 1024u * 1024u;

// The silence rule alone lets a peer that sends a byte now and then hold an exchange for
// ever, so every exchange also ends this many times TimeOut after its Reset, reported as
// "Operation timed out"; never sooner than the floor, so that a short time-out still
// leaves a large reply the time it needs.
constexpr int kExchangeDeadlineFactor = 4;
constexpr int kExchangeDeadlineFloorSeconds = 5;

// The longest line ReadLine takes, its line end included; a longer one, or one holding a
// zero byte, fails with ESocketError "Line too long" / "Line contains a zero byte". Real
// web gateways send Set-Cookie and Content-Security-Policy lines of several kilobytes.
constexpr int kMaxLineBytes = 8 * 1024;
// The longest host and service names the lookups take; longer ones fail with ESocketError
// "Host name is too long" / "Service name is too long" instead of being cut.
constexpr std::size_t kMaxHostNameLength = 127;
constexpr std::size_t kMaxServiceNameLength = 63;

// The dial-up link a socket component brings up before it connects and hangs up after it
// closes. The dial-up component implements it; holding it through a QPointer clears the
// reference when that component is destroyed.
class TDialUpLink : public QObject {
  public:
    using QObject::QObject;
    virtual void EnsureConnection() = 0;
    virtual void Disconnect() = 0;
};

// The time-out countdown in whole seconds, ticking through the event loop.
class TTimeCounter {
  public:
    TTimeCounter();
    void Start(); // reloads FRemaining from FLimit and runs the timer; keeps FExpired
    void Stop();
    void Tick();

    QTimer FTimer;
    int FRemaining = 0;
    int FLimit = 60;
    bool FExpired = false;
};

// The socket library is shared by all components: set WinsockLoaded to true once (the main
// window does it for both of its components) before the first exchange. Creating a
// component leaves a library that is already loaded alone.
class TagSocket : public QObject {
  public:
    explicit TagSocket(QObject* AOwner = nullptr);
    ~TagSocket() override;

    // Process-wide state of the socket library; shared by every component.
    bool WinsockLoaded() const;
    void SetWinsockLoaded(bool value);

    int TimeOut() const { return FTimeCounter.FLimit; }
    // Any int is taken: 0 or less ends the first wait at its first tick.
    void SetTimeOut(int value) { FTimeCounter.FLimit = value; }

    TDialUpLink* RAS() const { return FRAS.data(); }
    void SetRAS(TDialUpLink* value) { FRAS = value; }

    virtual void Reset();
    virtual int ReplyCode(const std::string& Line);
    virtual void Open();
    virtual void Close();
    virtual void Cancel();

    void Connect();
    void SendLine(const std::string& Text);
    int ReadLine(std::string& Line);
    // Count -1 receives until the peer closes; bounded by kMaxReplyBytes.
    void ReceiveToStream(TMemoryStream& Stream, int Count);

    bool HasSocket() const { return FSocket != ws::INVALID_SOCKET; }
    std::string ServerHost() const;
    int ServerPort() const;

    [[noreturn]] void RaiseTimedOut();
    [[noreturn]] void RaiseCanceled();
    // Reports an error number (string-table id); returns without effect for 0.
    void RaiseSocketError(Word Code);
    // Reports a message of its own through OnError, then raises ESocketError.
    [[noreturn]] void RaiseSocketErrorText(std::string Msg);

    // Passes made so far by the waits and transfer loops of this component. A wait that
    // blocks makes a pass per event; one that spins makes thousands a second, which is
    // how the tests tell the two apart.
    std::uint64_t WaitPasses() const { return FWaitPasses; }

    std::string Server;
    Word DefaultPort = 0;
    std::string ServiceName;

    TNotifyEvent OnOpen;
    TNotifyEvent OnClosing;
    TNotifyEvent OnClosed;
    TNotifyEvent OnCancel;
    TmsProgressEvent OnProgress;
    TmsErrorEvent OnError;

  protected:
    void ResolveHost();
    void ResolvePort();
    void CreateSocket();
    void WaitForData();
    // Counts bytes just received against kMaxReplyBytes; raises ESocketError "Reply
    // exceeds the size limit of 4 MiB" when they pass it.
    void CountReceived(std::size_t bytes);
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam);
    void fire(const TNotifyEvent& event) {
        if (event) event(this);
    }
    // One wait: pump, test, and block for the next event while nothing has ended it (the
    // blocking pass delivers what arrived, so no second pump follows it).
    template <class Done> void waitUntil(Done done) {
        ProcessMessages();
        while (!done()) {
            ++FWaitPasses;
            WaitMessage();
        }
    }

    QPointer<TDialUpLink> FRAS;
    HWND FWindowHandle = 0;
    ws::WSADATA FWSAData{};
    ws::SOCKET FSocket = ws::INVALID_SOCKET;
    ws::HANDLE FAsyncRequest = 0;
    TTimeCounter FTimeCounter;
    QTimer FExchangeDeadline;       // single shot, started by Reset; sets FTimeCounter.FExpired
    std::size_t FReceivedBytes = 0; // in this exchange
    ws::u_long FRemoteAddr = 0;
    std::string FRemoteIP;
    Word FRemotePort = 0;
    int FStartupCount = 0;
    bool FCanceled = false;
    bool FHostDone = false;
    bool FServiceDone = false;
    bool FConnectDone = false;
    bool FReadReady = false;
    bool FCloseSeen = false;
    bool FErrorSet = false;
    Word FErrorCode = 0;
    // The socket's own FD_CONNECT carried an error: the connect wait ends with it at once.
    // Kept apart from FErrorSet, which a failed service lookup may have left set.
    bool FConnectFailed = false;
    Word FConnectError = 0;
    std::uint64_t FWaitPasses = 0;
    // The lookups write their entries here while the component waits.
    alignas(ws::hostent_) char FHostEntry[ws::MAXGETHOSTSTRUCT] = {};
    alignas(ws::servent_) char FServEntry[ws::MAXGETHOSTSTRUCT] = {};
};
