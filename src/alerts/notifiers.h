// SPDX-License-Identifier: MIT
#pragma once

// Where an alert may go, as `watch add --notify` takes it, and its delivery:
//   desktop          a notification through the freedesktop notification service on the
//                    session bus (org.freedesktop.Notifications.Notify)
//   https://...      a POST of the JSON object {"text", "content", "alert"}: "text" is what
//                    Slack- and Mattermost-style incoming hooks show, "content" what
//                    Discord-style ones show, "alert" the fields for a program of one's own
//   text+https://... a POST of the text alone (text/plain) with the summary as its Title
//                    header: the form ntfy-style topic URLs take
//   mail:ADDRESS     a mail through the local sendmail interface (sendmail -t -oi); the
//                    address goes in the To header, never on sendmail's command line
// A URL's path and query are often its secret: messages and lists show scheme://host/…
// alone (shownTarget).

#include "alert.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace store {
class Store;
}

namespace alerts {

enum class Kind { Desktop, Webhook, TextWebhook, Mail };

struct Target {
    Kind kind = Kind::Desktop;
    QString value; // the URL (without "text+") or the address
};

// The target a --notify value names, in the form the store keeps (target.given); nothing
// and *error when it names none.
struct ParsedTarget {
    Target target;
    QString given; // "desktop", "mail:ADDRESS", the URL as given
};
std::optional<ParsedTarget> parseTarget(const QString& value, QString* error);

// A target as messages and lists show it: the URL without its userinfo, path and query.
QString shownTarget(const QString& given);

// A plain address local@domain: dot-atoms of the characters mail allows unquoted, a domain
// of letters, digits and hyphens; nothing that could become an option or a header.
bool isMailAddress(const QString& address);

struct DeliveryOptions {
    QString caCertFile;    // an extra trusted CA (PEM) for the webhooks
    int timeoutMs = 15000; // per delivery
    QString sendmail;      // the program; empty: sendmail on PATH, else /usr/sbin/sendmail
};

// Delivers one alert: the failure, or empty. The failure never holds a URL's secret.
QString deliver(const Target& target, const AlertText& alert, const DeliveryOptions& options);

struct DeliveryReport {
    int delivered = 0;
    int failed = 0;
    // One line for each target that failed in this run, to say once:
    // "alert to WHERE failed: WHY; it will be retried on the next run".
    QStringList failures;
    QString storeError; // the store could not be read or marked; empty: it could
};

// Delivers the store's pending alerts, oldest first, and marks each delivered or failed.
// After a target fails, its later alerts wait for the next run without a try: they would
// fail the same way, each after its time-out.
DeliveryReport deliverPending(store::Store& db, const DeliveryOptions& options);

} // namespace alerts
