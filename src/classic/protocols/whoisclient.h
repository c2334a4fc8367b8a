// SPDX-License-Identifier: MIT
#pragma once

// The WHOIS client: connects, sends the query line, and keeps everything the server sends
// until it closes the connection.

#include "socketcomponent.h"

#include <string>

class TagWhoIs : public TagSocket {
  public:
    explicit TagWhoIs(QObject* AOwner = nullptr);
    ~TagWhoIs() override;

    // One whole query: Reset, Open, then Connect, OnSendingQuery, the query line and the
    // reply, with Close however they end. On return Reply() holds the reply at position 0.
    void Execute();

    // The last reply; emptied when the next Execute starts receiving.
    TMemoryStream& Reply() { return FReply; }

    std::string Query;           // sent exactly as held, followed by CR LF
    TNotifyEvent OnSendingQuery; // after the connection is made, before the query is sent

  protected:
    void ReceiveReply();

  private:
    TMemoryStream FReply;
};
