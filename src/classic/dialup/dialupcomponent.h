// SPDX-License-Identifier: MIT
#pragma once

// The dial-up component: brings a dial-up connection up before a socket component opens its
// socket, and hangs it up after the socket closes if it dialled the connection itself. Where
// the remote-access library is missing it stays inert.

#include "dialupapi.h"
#include "modules.h"
#include "msgwindow.h"
#include "socketcomponent.h"
#include "stringlist.h"

#include <QObject>

#include <functional>
#include <string>

// A remote-access error; the message is the library's description of the code.
class ERASError : public Exception {
  public:
    explicit ERASError(ras::DWORD code);
};

using TRASNotifyEvent = std::function<void(QObject* Sender, const std::string& RASStatusStr)>;

// Shows a refused assignment of Service to the user, as a modal box with one OK button in
// the GUI. The default writes the text to stderr, since no layer here may show a widget.
using RasMessagePresenter = std::function<void(const std::string& text)>;
void setRasMessagePresenter(RasMessagePresenter presenter);

class TagRas : public TDialUpLink {
  public:
    explicit TagRas(QObject* AOwner = nullptr);
    ~TagRas() override;

    const std::string& Service() const { return FService; }
    // Checked every time, with a message for each refusal (see the presenter above).
    void SetService(const std::string& Value);

    int TimeOut() const { return FTimeCounter.FLimit; }
    void SetTimeOut(int Value) { FTimeCounter.FLimit = Value; }

    bool ForceService = true;
    bool MinimizeAtConnect = false;
    std::string Password;
    bool RemovePassword = true;
    TRASNotifyEvent OnStatusChange;
    TNotifyEvent OnDisconnected;

    // Returns when a connection is up or none is needed; raises ERASError, ECanceledError or
    // ETimedOutError. Waits in the event loop while its own dial runs.
    void EnsureConnection() override;
    // Hangs up the own connection and ends a waiting EnsureConnection with ECanceledError.
    void Disconnect() override;

  protected:
    void HangUp();
    bool FindConnection();
    const TStringList& RefreshEntries();
    bool RasDetected() const { return FEntries.Count() > 0; }
    void ResetDialState();
    LRESULT WndProc(UINT Msg, WPARAM wParam, LPARAM lParam);
    std::string StatusText(ras::RASCONNSTATE State) const;
    void MinimizeDialWindow();
    void DoDisconnected(QObject* Sender);

    // An export of the loaded library, looked up at the moment it is needed; nullptr when
    // the library or the export is missing.
    template <class Fn> Fn rasProc(const char* name) const {
        return procAs<Fn>(GetProcAddress(FRasLib, name));
    }

    TStringList FEntries;
    std::string FService;
    ras::HRASCONN FRasConn = ras::NO_RASCONN;
    UINT FDialEventMsg = 0;
    HWND FNotifyWindow = 0;
    bool FDialedHere = false;
    HMODULE FRasLib = 0;
    ras::DWORD FLastError = 0;
    TTimeCounter FTimeCounter;
    bool FCancelRequested = false;
    bool FConnected = false;
};
