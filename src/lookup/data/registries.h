// SPDX-License-Identifier: MIT
#pragma once

// The automatic lookup: the values its front ends see. Nothing in this library throws; a
// failure is a verdict of "unknown" with a reason, or an error text.

#include <QByteArray>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <optional>

namespace registries {

enum class Verdict { Available, OnHold, Reserved, Unknown };
// "available", "on hold", "reserved", "unknown"
QString verdictText(Verdict verdict);

// Which services a run may ask: Auto is RDAP where a server is known, else WHOIS.
enum class Method { Auto, Rdap, Whois };
// Input: results leave in input order; Decided: each as soon as it is known.
enum class Order { Input, Decided };

// How a domain is asked, or was: None when no service is known or nothing was sent; Rules
// when the registry's published rules rule it out, so that no one is asked.
enum class Via { None, Dns, Rdap, Whois, Rules };

// "", "dns", "rdap", "whois", "rules": as results print it; viaNamed reads it back (nothing for a
// text that names none).
QString viaText(Via via);
std::optional<Via> viaNamed(const QString& text);

struct Result {
    quint64 index = 0; // input position, 0-based
    QString candidate; // as given
    QString ace;       // lower-case A-label form; empty when not a valid name
    Verdict verdict = Verdict::Unknown;
    QString reason; // short, e.g. "not found (404)", "rate limited by whois.nic.uk"
    Via via = Via::None;
    QString server; // host (WHOIS) or base URL (RDAP) asked
    int httpStatus = 0;
    QString matchedLine;    // the WHOIS reply line the verdict rests on, if any
    QStringList rdapStatus; // the domain object's status values
    QByteArray reply;       // the WHOIS reply, or the RDAP body (capped)
    // From the registry's answer, when it gave them: "yyyy-MM-ddTHH:mm:ssZ".
    QString expires;
    QString registrar;
    QMap<QString, QString> events; // "registration", "expiration", "last changed", "deletion"
    // Where the name is in its life, from the answer's status values and dates (lifestage.h):
    // "registered", "expired", "redemption", "pending delete", "released", "reserved"; empty
    // when the answer does not tell.
    QString stage;
    // The earliest time the name can be registered again: "yyyy-MM-dd", or
    // "yyyy-MM-ddTHH:mm:ssZ" where the registry releases at a time of day; empty when the
    // registry's lifecycle allows no prediction. releaseCertainty: "exact" where the registry
    // publishes it, "estimated" from its rules; empty with no date.
    QString releases;
    QString releaseCertainty;
    // The run was cancelled before an answer came: unknown, and no lookup's result (not
    // recorded, not counted as checked).
    bool interrupted = false;
};

struct Progress {
    quint64 done = 0;
    quint64 total = 0; // 0: not known
    quint64 available = 0;
    quint64 onHold = 0;
    quint64 reserved = 0;
    quint64 unknown = 0;
    quint64 viaDns = 0;     // of the reserved: told by DNS, without asking the registry
    double perSecond = 0;   // candidates decided a second (handed on or held), recently
    qint64 retryWaitMs = 0; // the longest a waiting retry still waits for its server
    // Input order: results decided but held until an earlier candidate is; and, once they
    // have waited a while, the candidate they wait for (empty: none).
    quint64 held = 0;
    QString waitingFor = {};
};

// Lookups in flight at once by default: as many as the open-file limit leaves room for (one
// descriptor each, less a reserve), so every registry of a run gets its per-server share.
int defaultJobs();

// The one place of the defaults: the Registries page's spin boxes and `check --help`
// start from Options{}.
struct Options {
    int jobs = defaultJobs(); // lookups in flight at once
    int perServer = 2;        // lookups in flight per server, unless the table says fewer
    int timeoutMs = 15000;    // per attempt
    // Auto: RDAP where a server is known; the TLD's WHOIS server where none is, or when RDAP
    // leaves a name without an answer.
    Method method = Method::Auto;
    QString caCertFile;   // an extra trusted CA (PEM) for RDAP over HTTPS
    QString proxy;        // "host:port" of an HTTP proxy for RDAP; empty: none
    int retries = 3;      // further attempts after a rate limit or a time-out
    int backoffMs = 2000; // first wait before a retry; doubles with each attempt
    // The longest one candidate's attempts may take together, from its first start; 0:
    // deadlineFactor times the time-out.
    int deadlineMs = 0;
    static constexpr int deadlineFactor = 4;
    int effectiveDeadlineMs() const {
        return deadlineMs > 0 ? deadlineMs
                              : int(qMin(qint64(timeoutMs) * deadlineFactor, qint64(INT_MAX)));
    }
    // Candidates read but not yet handed on, at most: the look-ahead that lets every
    // registry work while results keep their order, and what bounds the memory it costs.
    int maxWaiting = 20000;
    Order order = Order::Input;
    // Ask the TLD's DNS servers first: a delegated name is reserved without asking the
    // registry. Off unless a front end turns it on.
    bool dns = false;
    QString dnsServer;  // "addr[:port]": every DNS query to this recursive resolver instead
    double dnsRate = 0; // queries a second to one DNS server; 0: the table's, else 50
};

// Where the registry data comes from; empty fields take the defaults.
struct DataSources {
    QString registriesFile; // --registries; empty:
                            // ${XDG_CONFIG_HOME:-~/.config}/namewick/registries.json if present
    QString bootstrapFile;  // --bootstrap; empty: the cached copy when newer, else the bundled one
};

// Makes Result and Progress usable in queued connections; call once before connecting.
void registerMetaTypes();

} // namespace registries

Q_DECLARE_METATYPE(registries::Result)
Q_DECLARE_METATYPE(registries::Progress)
