// SPDX-License-Identifier: MIT
#include "explaincommand.h"

#include "candidatesource.h"
#include "commandoptions.h"
#include "ianareferral.h"
#include "normalise.h"
#include "recordedrun.h"
#include "resultformat.h"
#include "storeaccess.h"
#include "verdicts.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace {

using registries::IanaReferral;
using registries::Route;
using registries::Verdict;
using registries::Via;

// The help text below states this number too, as it does the 2 of usageError(), the 1 of failure()
// and the 128 plus signal of runExplain(); a change has to be made in both places.
constexpr int kExitUnknown = 3;
// Has to be at least as wide as the longest label, "verdict" with 7 letters, because padding never
// shortens a longer one and the columns would shift.
constexpr qsizetype kLabelWidth = 8;

const char* const kDescription =
    "Checks one domain name now, as 'namewick check' would, and shows how it was decided:\n"
    "the route (the RDAP server or WHOIS server of its TLD, and where that came from), each\n"
    "query made, the registry's reply (control characters escaped; '>' marks the line the\n"
    "verdict rests on), the verdict with its reason, and the rule or table text that decided\n"
    "it. With --store, the replies kept from earlier runs of the name follow, newest first\n"
    "(check --store keeps each name's last few). Nothing is recorded.\n"
    "\n"
    "Exit status: 0 the name got available, on hold or reserved; 3 unknown; 2 usage error;\n"
    "1 any other failure; 130 interrupted by Ctrl+C, 143 by SIGTERM.";

// The option readers keep references to these fields, so the object has to stay in place until
// parseCommand() has returned. An unset store means that no earlier replies are shown.
struct ExplainSetup {
    registries::Options options;
    registries::DataSources sources;
    std::optional<QString> store;
};

CommandOptions explainOptions(ExplainSetup& s) {
    // The order here is the order in --help and also the order in which the values are read.
    return dataOptions(s.sources) +
           CommandOptions{
               methodOption(s.options.method), timeoutOption(s.options.timeoutMs),
               noDnsOption(s.options.dns),     caCertOption(s.options.caCertFile),
               storeOption(s.store),
           };
}

// The text the explanation is made of: a label column, then its lines.
class Explanation {
  public:
    // Each line escaped as results are: servers, origins and stored values come from files
    // and replies anyone may have written (escaping twice changes nothing).
    void add(const QString& label, const QString& text) {
        // Only the text is escaped; the label and the line end are the program's own.
        out += label.leftJustified(kLabelWidth) + u' ' + printableText(text) + u'\n';
    }
    // Another line of the last label.
    void more(const QString& text) {
        // One column more than the label, for the space add() puts after it, so the texts line up.
        out += QString(kLabelWidth + 1, u' ') + printableText(text) + u'\n';
    }
    void line(const QString& text) { out += printableText(text) + u'\n'; }

    // The reply line by line, each escaped as results are, after indent and a mark: '>' for
    // the line the verdict rests on, '|' for the others.
    void reply(const QByteArray& body, const QString& matchedLine, const QString& indent) {
        // A view into matchedLine, which outlives this call. Both sides are trimmed before
        // comparing, so indentation or a stray carriage return does not hide the line.
        const QStringView matched = QStringView(matchedLine).trimmed();
        registries::forEachWhoisLine(registries::whoisText(body), [&](QStringView text) {
            // Without the isEmpty() test an empty matchedLine would mark every blank line of the
            // reply. A line that occurs twice in the reply is marked both times.
            const bool decided = !matched.isEmpty() && text.trimmed() == matched;
            out += indent + (decided ? QStringLiteral("> ") : QStringLiteral("| ")) +
                   printableText(text) + u'\n';
        });
    }

    // Writes what has been added so far to stdout.
    void print() {
        const QByteArray bytes = out.toUtf8();
        std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
        // The flush puts the text on the screen before the wait for the network, even when stdout
        // is a pipe.
        std::fflush(stdout);
        // Emptied so that the next print() writes only what was added since.
        out.clear();
    }

  private:
    QString out;
};

QString serviceName(Via via) {
    // Has no default branch, so a compiler can warn when a Via is added and not named here.
    // Via::None gives an empty text, which callers have to deal with.
    switch (via) {
    case Via::Dns:
        return QStringLiteral("DNS");
    case Via::Rdap:
        return QStringLiteral("RDAP");
    case Via::Whois:
        return QStringLiteral("WHOIS");
    case Via::Rules:
        return QStringLiteral("the registry rules");
    case Via::None:
        break;
    }
    return {};
}

QString originText(const QString& origin) {
    if (origin == u"bundled") return QStringLiteral("the bundled table");
    if (origin == u"bootstrap") return QStringLiteral("the RDAP bootstrap");
    // Any other origin is shown as it stands.
    return origin;
}

// The WHOIS server as results name it: with its port when not 43.
QString whoisServer(const Route& route) {
    if (route.port == 43) return route.server;
    // An IPv6 address has colons of its own, so it is bracketed to keep the port apart:
    // 2001:db8::1 with port 4343 becomes [2001:db8::1]:4343.
    const QString host = route.server.contains(u':') ? u'[' + route.server + u']' : route.server;
    return QStringLiteral("%1:%2").arg(host).arg(route.port);
}

QString routeText(const Route& route) {
    // Whatever is not RDAP is worded as WHOIS, so a route with Via::None must not get here;
    // addRoute() returns before that.
    if (route.via == Via::Rdap)
        return QStringLiteral("RDAP %1 (from %2)").arg(route.server, originText(route.origin));
    return QStringLiteral("WHOIS %1, query line \"%2\" (from %3)")
        .arg(whoisServer(route), printableText(route.query), originText(route.origin));
}

// How the name is asked, before it is asked.
void addRoute(Explanation& text, const registries::RegistryData& data, const QString& ace,
              registries::Method method) {
    // A forecast from the registry data alone, made with the same method the run will use; nothing
    // has been sent yet.
    const Route chosen = data.route(ace, method);
    // When there is no IANA server to ask, control falls through, and a route without a service is
    // then reported as "none".
    if (const QString iana = IanaReferral::server(); chosen.askIana && !iana.isEmpty()) {
        text.add(QStringLiteral("route"),
                 QStringLiteral("no source knows .%1: IANA's WHOIS server %2 is asked for its "
                                "WHOIS server first")
                     .arg(chosen.tld, iana));
        return;
    }
    if (chosen.via == Via::None) {
        text.add(QStringLiteral("route"),
                 QStringLiteral("none: no %1 known for .%2")
                     .arg(method == registries::Method::Rdap ? QStringLiteral("RDAP service")
                          : method == registries::Method::Whois
                              ? QStringLiteral("WHOIS server")
                              : QStringLiteral("registry service"),
                          chosen.tld));
        return;
    }
    text.add(QStringLiteral("route"), routeText(chosen));
    // The entry can be filed under another key than the TLD, and the user needs that key to find
    // it in the table.
    if (chosen.key != chosen.tld)
        text.more(QStringLiteral("the table entry of .%1").arg(chosen.key));
    // A method chosen by the user has no second service to fall back on, so the lines below would
    // be wrong for it.
    if (method != registries::Method::Auto) return;
    // Looked up again with WHOIS forced, because the first route names only the service tried
    // first. This shows whether there is one to fall back on.
    const Route whois = data.route(ace, registries::Method::Whois);
    if (chosen.via == Via::Rdap && whois.via == Via::Whois)
        text.more(QStringLiteral("then ") + routeText(whois) +
                  QStringLiteral(", when RDAP leaves the name without an answer"));
    else if (chosen.via == Via::Whois)
        text.more(QStringLiteral("no RDAP server known for .%1").arg(chosen.tld));
}

// The queries made, as the result tells them: the DNS stage, an RDAP attempt WHOIS took
// over from, the registry's last answer.
void addQueries(Explanation& text, const registries::RegistryData& data,
                const registries::Result& r, const registries::Options& options) {
    // Collected first because the first line carries the label and the others go below it. Each
    // branch of the DNS part adds a line, so takeFirst() at the end never meets an empty list.
    QStringList asked;
    if (r.via == Via::Rules) {
        // Nothing was sent: the rules decided before DNS and the registry.
        text.add(QStringLiteral("asked"),
                 QStringLiteral("no one: %1; neither DNS nor the registry was asked")
                     .arg(printableText(r.reason)));
        return;
    }
    // --no-dns is tested first: without that stage the result says nothing about DNS, and the last
    // branch would claim an answer nobody gave.
    if (!options.dns)
        asked << QStringLiteral("DNS: not asked (--no-dns)");
    else if (r.via == Via::Dns)
        asked << QStringLiteral("DNS %1: %2; the registry was not asked")
                     .arg(r.server, printableText(r.reason));
    else
        asked << QStringLiteral("DNS: the TLD's servers showed no delegation (no evidence "
                                "either way)");
    // A verdict from DNS ended the lookup, so there is no registry query to tell of.
    if (r.via != Via::Dns) {
        QString reason = r.reason;
        Via via = r.via;
        // An RDAP failure before WHOIS took over is carried at the end of the reason. In "timed
        // out (RDAP: HTTP 500)" the mark is found at 9, and its 8 characters and the last bracket
        // are cut away to leave "HTTP 500". The last occurrence is used, so the same words earlier
        // in the WHOIS part do no harm.
        const qsizetype rdapAt = reason.lastIndexOf(QStringLiteral(" (RDAP: "));
        if (rdapAt >= 0 && reason.endsWith(u')')) {
            // RDAP left the name without an answer; the TLD's WHOIS server was asked then.
            const Route rdap = data.route(r.ace, registries::Method::Rdap);
            // The result names only the server asked last, so the RDAP server comes from the
            // registry data instead.
            asked << QStringLiteral("RDAP %1domain/%2: %3")
                         .arg(rdap.server, r.ace,
                              printableText(QStringView(reason).sliced(rdapAt + 8).chopped(1)));
            // What remains is the WHOIS part, "timed out" in the example, and it belongs to WHOIS
            // even when the result names no service.
            reason.truncate(rdapAt);
            via = Via::Whois;
        }
        // A result may name no service although a server was asked; the route for the chosen
        // method then tells which kind it was.
        if (via == Via::None) via = data.route(r.ace, options.method).via;
        // An empty server means that the lookup ended before any registry was contacted, so the
        // reason stands alone.
        if (r.server.isEmpty())
            asked << QStringLiteral("no registry asked: ") + printableText(reason);
        else if (via == Via::Rdap)
            asked << QStringLiteral("RDAP %1domain/%2: %3")
                         .arg(r.server, r.ace, printableText(reason));
        else
            asked << QStringLiteral("%1 %2: %3")
                         .arg(serviceName(via), r.server, printableText(reason));
    }
    text.add(QStringLiteral("asked"), asked.takeFirst());
    for (const QString& line : asked)
        text.more(line);
}

// Folded as the verdicts compare texts, near enough to name the text that matched: case
// and runs of white space left aside.
QString folded(const QString& text) {
    // "  No   Match " becomes "no match". Both the reply line and the table text have to pass
    // through here before they are compared.
    return text.simplified().toCaseFolded();
}

// Copies for display: text is as the table has it, with <name> not filled in, while origin is
// already put into words.
struct TableText {
    QString kind; // "not-found text", ...
    QString text;
    QString origin;
};

// The table text that matches the line the verdict rests on, when one does.
std::optional<TableText> matchingText(const registries::TldEntry& entry,
                                      const registries::Result& r) {
    // Serves twice: it picks the list of texts in listOf() and is the key under which an entry
    // records where that list came from.
    const char* field = nullptr;
    QString kind;
    bool anywhere = false; // limit and refusal texts match anywhere in a line
    // The result does not say which text matched, so the verdict, or for an unknown one the start
    // of the reason, tells which list to search. Verdict::Reserved goes with the registered texts.
    if (r.verdict == Verdict::Available) {
        field = "notFound";
        kind = QStringLiteral("not-found text");
    } else if (r.verdict == Verdict::OnHold) {
        field = "onHold";
        kind = QStringLiteral("on-hold text");
    } else if (r.verdict == Verdict::Reserved) {
        field = "registered";
        kind = QStringLiteral("registered text");
    } else if (r.reason.startsWith(u"rate limited")) {
        field = "limit";
        kind = QStringLiteral("limit text");
        anywhere = true;
    } else if (r.reason.startsWith(u"refused")) {
        field = "refusal";
        kind = QStringLiteral("refusal text");
        anywhere = true;
    } else {
        // Other unknown results rest on no table text, so there is none to name.
        return std::nullopt;
    }
    // Returns a reference into the entry, so no list is copied. A name other than the first four
    // ends at the refusal texts, so a new field needs a branch of its own.
    const auto listOf = [field](const registries::TldEntry& e) -> const QStringList& {
        const QLatin1StringView name(field);
        return name == u"notFound"     ? e.notFound
               : name == u"onHold"     ? e.onHold
               : name == u"registered" ? e.registered
               : name == u"limit"      ? e.limit
                                       : e.refusal;
    };
    const QString line = folded(r.matchedLine);
    // The TLD's own entry is searched before the one for every TLD, so when both have a fitting
    // text the more specific one is named.
    std::vector<std::pair<const registries::TldEntry*, QString>> entries{{&entry, QString()}};
    if (entry.generic) entries.emplace_back(entry.generic, QStringLiteral(", every TLD"));
    for (const auto& [e, scope] : entries)
        for (const QString& t : listOf(*e)) {
            // The placeholder is filled in before folding: "<name> is free" becomes "example.com
            // is free" for that name. replace() changes its string, hence the copy of t.
            const QString wanted = folded(QString(t).replace(QStringLiteral("<name>"), r.ace));
            // Verdict texts have to start the line, so "No match for example.com" fits "no match",
            // but "Status: no match" does not. The first fitting text in table order is returned.
            if (anywhere ? line.contains(wanted) : line.startsWith(wanted))
                return TableText{kind, t,
                                 originText(e->origins.value(QLatin1String(field))) + scope};
        }
    return std::nullopt;
}

// The rule that decided, in words.
QString ruleText(const registries::Result& r, const registries::TldEntry& entry,
                 const std::optional<TableText>& text) {
    // Tested before the general unknown case, which would advise asking again later; that is
    // useless for a registry that is never asked.
    if (r.verdict == Verdict::Unknown && r.reason.startsWith(u"not asked: "))
        return QStringLiteral("the registry table says no answer of this registry tells either "
                              "way, so it is not asked: look the name up by hand");
    // Settles every unknown result whatever its service, so the branches below can take a decided
    // verdict for granted.
    if (r.verdict == Verdict::Unknown)
        return QStringLiteral("no whole, clear answer, so the name stays unknown: ask again "
                              "later or look it up by hand");
    if (r.via == Via::Dns)
        return QStringLiteral("the TLD's own DNS servers delegate the name, as only a registered "
                              "name is");
    if (r.via == Via::Rules)
        return QStringLiteral("the registry's published rules do not let the name be registered");
    if (r.via == Via::Rdap) {
        // Left empty when the server sent no status, so no empty brackets appear after the
        // sentence.
        const QString status =
            r.rdapStatus.isEmpty()
                ? QString()
                : QStringLiteral(" (status: %1)")
                      .arg(printableText(r.rdapStatus.join(QStringLiteral(", "))));
        if (r.verdict == Verdict::Available)
            return QStringLiteral("the TLD's own RDAP server answered 404: it holds no such name");
        if (r.verdict == Verdict::OnHold)
            return QStringLiteral("the domain object has an on-hold status") + status;
        // A 404 normally means a free name, but that verdict has been handled above; here the same
        // code came with words that keep the name from being registered.
        if (r.httpStatus == 404)
            return QStringLiteral("the RDAP server's 404 names the name reserved or blocked");
        // 401 and 403 usually say nothing about a name, so this wording needs the table entry to
        // declare them a sign of registration.
        if ((r.httpStatus == 401 || r.httpStatus == 403) && entry.rdap401Registered)
            return QStringLiteral("the table says this RDAP server answers %1 for a registered "
                                  "name")
                .arg(r.httpStatus);
        return QStringLiteral("the RDAP server returned the name's domain object") + status;
    }
    // DNS, the rules and RDAP have returned by now, so the rest explains a WHOIS reply and the
    // line marked in it.
    if (r.verdict == Verdict::Available)
        return QStringLiteral("a not-found text starts the line marked '>', and nothing else in "
                              "the reply speaks of a record");
    if (r.verdict == Verdict::OnHold)
        return QStringLiteral("an on-hold text starts the line marked '>'");
    // Available and on hold are dealt with above, so a table text that is still here can only be a
    // registered one.
    if (text) return QStringLiteral("a registered text starts the line marked '>'");
    // No table text matched, so the reply was judged by its shape as a record. How that was done
    // depends on whether the entry lists not-found texts whose absence counts as evidence.
    return entry.notFound.isEmpty()
               ? QStringLiteral("the line marked '>' begins a record of the name, with fields "
                                "of a record and no word of a free name in the reply")
               : QStringLiteral("the line marked '>' begins a record of the name, and no "
                                "not-found text of the table is in the reply");
}

void addDecision(Explanation& text, const registries::RegistryData& data,
                 const registries::Result& r) {
    // Looked up by the service that answered, not by the method the user chose, because in auto
    // mode WHOIS may have decided after RDAP was tried.
    const Route route = data.route(r.ace, r.via == Via::Rdap ? registries::Method::Rdap
                                                             : registries::Method::Whois);
    text.add(QStringLiteral("verdict"), registries::verdictText(r.verdict));
    text.add(QStringLiteral("reason"), printableText(r.reason));
    // Table texts are compared with WHOIS lines only, so an RDAP, DNS or rules result gets no
    // "text" line.
    const std::optional<TableText> table =
        r.via == Via::Whois && !r.matchedLine.isEmpty() && route.entry
            ? matchingText(*route.entry, r)
            : std::nullopt;
    text.add(QStringLiteral("rule"), ruleText(r, *route.entry, table));
    if (table)
        text.add(QStringLiteral("text"),
                 QStringLiteral("the %1 \"%2\" (from %3)")
                     .arg(table->kind, printableText(table->text), table->origin));
    // Repeated here, although the reply marks it too, because a long reply can push the mark far
    // down.
    if (!r.matchedLine.isEmpty()) text.add(QStringLiteral("line"), printableText(r.matchedLine));
}

QString replyHeading(const QByteArray& reply, const QString& from) {
    // An empty reply gets "none" without naming a server, even when one was asked.
    if (reply.isEmpty()) return QStringLiteral("none");
    QString heading = QStringLiteral("%1 bytes").arg(reply.size());
    if (!from.isEmpty()) heading += QStringLiteral(" from ") + from;
    // A reply cut at the limit has just that size, hence >= and not >.
    if (reply.size() >= store::maxReplyBytes)
        heading += QStringLiteral(" (the first %1 bytes are kept)").arg(store::maxReplyBytes);
    return heading;
}

void addReply(Explanation& text, const registries::Result& r) {
    // Three cases: nothing without a server, the server alone when the result names no service,
    // else both, as in "WHOIS whois.example".
    const QString from =
        r.server.isEmpty()
            ? QString()
            : (r.via == Via::None ? QString() : serviceName(r.via) + u' ') + r.server;
    text.add(QStringLiteral("reply"), replyHeading(r.reply, from));
    text.reply(r.reply, r.matchedLine, QStringLiteral("  "));
}

// The replies the store kept of earlier runs, newest first.
bool addStored(Explanation& text, store::Store& db, const QString& ace) {
    // No value means the store failed, and false is returned with nothing added to the text; the
    // caller then reads the store's errorString(). An empty list is a success with its own line.
    const std::optional<QList<store::Record>> kept = db.replies(ace, store::repliesPerName);
    if (!kept) return false;
    if (kept->isEmpty()) {
        text.add(QStringLiteral("stored"),
                 QStringLiteral("no reply of %1 kept in %2").arg(ace, db.name()));
        return true;
    }
    text.add(
        QStringLiteral("stored"),
        QStringLiteral("%1 repl%2 of %3 kept in %4, newest first (at most %5 a name)")
            .arg(kept->size())
            .arg(kept->size() == 1 ? QStringLiteral("y") : QStringLiteral("ies"), ace, db.name())
            .arg(store::repliesPerName));
    for (const store::Record& record : *kept) {
        // The time is converted to UTC first, because the Z in the format is a quoted letter and
        // would otherwise label a local time as UTC.
        text.line(QStringLiteral("  %1  %2  %3 %4  %5")
                      .arg(record.checked.toUTC().toString(u"yyyy-MM-ddTHH:mm:ss'Z'"),
                           record.verdict, record.via, printableText(record.server),
                           printableText(record.reason)));
        // Indented by four, two more than its heading line, so that each reply stands visibly
        // under its own record.
        text.reply(record.reply, record.matchedLine, QStringLiteral("    "));
    }
    return true;
}

} // namespace

int runExplain(const QStringList& arguments) {
    const QString command = QStringLiteral("explain");
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(kDescription));
    parser.addPositionalArgument(QStringLiteral("NAME"), QStringLiteral("the domain name"));
    ExplainSetup setup;
    setup.options.dns = true; // unless --no-dns, as check
    if (const QString error = parseCommand(parser, command, explainOptions(setup), arguments);
        !error.isEmpty())
        return usageError(command, error);
    // Exactly one name: none and several are both usage errors, unlike a command that takes a
    // list.
    if (parser.positionalArguments().size() != 1)
        return usageError(command, QStringLiteral("give one NAME"));
    const QString given = parser.positionalArguments().constFirst();
    const registries::NormalisedName name = registries::normalise(given);
    // An empty ACE form means the name was refused, and error says why. Checking here makes a
    // malformed name a usage error, exit status 2, before any file or server is touched.
    if (name.ace.isEmpty())
        return usageError(command, QStringLiteral("%1: %2").arg(given, name.error));
    // Options that were read well but cannot be used end with status 1, not with the 2 of a usage
    // error.
    if (const QString problem = registries::Checker::optionsError(setup.options);
        !problem.isEmpty())
        return failure(problem);
    const std::optional<registries::RegistryData> data = loadRegistryData(setup.sources);
    // loadRegistryData() has already printed the reason.
    if (!data) return 1;
    // Opened before anything is asked: a store that cannot be read ends the command first.
    std::unique_ptr<store::Store> db;
    if (setup.store) {
        db = openStore(*setup.store);
        if (!db) return 1;
    }

    Explanation text;
    text.add(QStringLiteral("name"),
             name.ace == given
                 ? name.ace
                 : QStringLiteral("%1 (asked as %2)").arg(printableText(given), name.ace));
    addRoute(text, *data, name.ace, setup.options.method);
    text.print(); // while the registry is asked

    RecordedRun::Setup runSetup;
    // Only the options are passed on, not setup.store: the store is read later by addStored(), and
    // the run is not told of it.
    runSetup.options = setup.options;
    runSetup.stopOnInterrupt = true;
    RecordedRun run(runSetup);
    std::optional<registries::Result> result;
    // Connected before start(), because the run may already be over when start() returns. The
    // result is copied out of the signal's argument, which need not live on after the slot.
    QObject::connect(&run, &RecordedRun::resultReady,
                     [&result](const RunResult& line) { result = line.result; });
    QObject::connect(&run, &RecordedRun::finished, [] { QCoreApplication::quit(); });
    run.start(*data, std::make_unique<registries::ListSource>(QStringList{given}));
    // quit() has no effect before the event loop runs, so if the run finished inside start(),
    // exec() would wait forever; hence the test.
    if (run.isRunning()) QCoreApplication::exec();
    // A signal wins even when a result came in. SIGINT is 2 and SIGTERM 15, which gives 130 and
    // 143; no result and no signal gives 1.
    if (const int signal = run.signalTaken(); signal || !result) {
        text.add(QStringLiteral("asked"), QStringLiteral("interrupted before an answer came"));
        text.print();
        return signal ? 128 + signal : 1;
    }
    addQueries(text, *data, *result, setup.options);
    addDecision(text, *data, *result);
    addReply(text, *result);
    if (db && !addStored(text, *db, name.ace)) {
        // The answer is already known, so it is printed before the store's error is reported and
        // the status becomes 1.
        text.print();
        return failure(db->errorString());
    }
    text.print();
    // Every decided verdict gives 0, a taken name as well as a free one, so a script cannot tell
    // them apart by the status.
    return result->verdict == Verdict::Unknown ? kExitUnknown : 0;
}
