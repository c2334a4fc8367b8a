// SPDX-License-Identifier: MIT
#include "whoisclient.h"

TagWhoIs::TagWhoIs(QObject* AOwner) : TagSocket(AOwner) {
    DefaultPort = 43;
    ServiceName = "whois";
}

TagWhoIs::~TagWhoIs() = default;

void TagWhoIs::Execute() {
    Reset();
    Open(); // a failure here leaves no socket, so there is nothing to close
    try {
        Connect();
        fire(OnSendingQuery);
        SendLine(Query);
        ReceiveReply();
    } catch (...) {
        Close();
        throw;
    }
    Close();
}

void TagWhoIs::ReceiveReply() {
    FReply.Clear();
    ReceiveToStream(FReply, -1);
    FReply.SetPosition(0);
}
