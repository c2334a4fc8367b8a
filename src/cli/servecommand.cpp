// SPDX-License-Identifier: MIT
#include "servecommand.h"

#include "commandoptions.h"
#include "exploreoptions.h"
#include "httpserver.h"
#include "interruptwatcher.h"
#include "namepattern.h"
#include "service.h"
#include "stdioserver.h"
#include "storeaccess.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

// Runs Namewick as a long-lived server, over stdin and stdout or over HTTP. Each command parses
// its arguments into a ServeOptions, has startService build the Service from it, puts its
// transport on top and stays in Qt's event loop until something quits it. expanderFor supplies the
// callback by which the Service turns a client's request into candidates. Arguments are checked
// before any data is loaded, and the Service must outlive the transport that refers to it.
struct ServeOptions {
    registries::DataSources sources;
    registries::Options options;
    std::optional<QString> store;
    int maxCandidates = int(kDefaultMaxCandidates);
    QString listen;
    QString tokenFile;
    QString origins;
};

// The entries write into s while the command line is parsed, so s must still exist then and is
// read only afterwards.
CommandOptions sharedOptions(ServeOptions& s) {
    // A fresh Options, so that the help shows the built-in default whatever s already holds.
    const registries::Options defaults;
    return dataOptions(s.sources) +
           CommandOptions{
               storeOption(s.store),
               {"max-candidates",
                QStringLiteral("The most candidates one call may check (default %1); a call "
                               "that would make more is refused.")
                    .arg(kDefaultMaxCandidates),
                "N", reader::wholeNumber(s.maxCandidates, 1)},
               {"per-server",
                QStringLiteral("Lookups in flight at once on one server, for all clients "
                               "together (default %1).")
                    .arg(defaults.perServer),
                "N", reader::wholeNumber(s.options.perServer, 1)},
               timeoutOption(s.options.timeoutMs),
               methodOption(s.options.method),
               caCertOption(s.options.caCertFile),
               noDnsOption(s.options.dns),
           };
}

// The command line's own expansion of names: patterns, TLD sets, prefixes and suffixes
// mean the same to a client as to `namewick check`.
Expander expanderFor(const ServeOptions& s, const registries::RegistryData& data) {
    // Captures copies: the function is called long after startService has returned and its own
    // data is gone.
    return [sources = s.sources, data](const CheckRequest& request,
                                       QString* error) -> std::optional<Expansion> {
        ExploreSetup explore;
        std::unique_ptr<registries::CandidateSource> names;
        // A pattern takes precedence: when the request has one, its names are not looked at.
        if (!request.pattern.isEmpty()) {
            PatternError problem;
            explore.pattern = NamePattern::parse(request.pattern, &problem);
            if (!explore.pattern) {
                *error = QStringLiteral("pattern, column %1: %2")
                             .arg(problem.column)
                             .arg(problem.message);
                return std::nullopt;
            }
            names = std::make_unique<PatternSource>(*explore.pattern);
        } else {
            // Blank names are dropped here, so a request of blanks alone goes on as an empty list
            // and is not refused at this point.
            QStringList trimmed;
            for (const QString& name : request.names)
                if (!name.trimmed().isEmpty()) trimmed << name.trimmed();
            names = std::make_unique<registries::ListSource>(trimmed);
        }
        // Joined by commas, the form the command line takes such lists in: ["com", "net"] becomes
        // "com,net".
        explore.tlds = request.tlds.join(u',');
        // exploreCandidates needs this argument, but it is not read here: whatever the kind of
        // failure, the client gets the text in *error. The empty callback likewise drops what it
        // is told.
        bool usage = true;
        auto made = exploreCandidates(
            std::move(names), request.prefixes.join(u','), request.suffixes.join(u','), explore,
            sources, data, [](const QString&) {}, *error, usage);
        if (!made) return std::nullopt;
        // The command line would send such a TLD to IANA; a client more likely misspelt a
        // set's name, and is told so.
        for (const QString& tld : made->tlds)
            if (!data.knowsTld(tld)) {
                *error = QStringLiteral("\"%1\" is neither a TLD set nor a TLD any source "
                                        "knows (namewick registry --sets lists the sets)")
                             .arg(tld);
                return std::nullopt;
            }
        return Expansion{std::move(made->source), made->count};
    };
}

// The order of the members matters. The service holds a plain pointer to the store, and members
// are destroyed last to first, so the service goes before the store it uses.
struct Started {
    std::unique_ptr<store::Store> store;
    std::unique_ptr<Service> service;
};

// The service both transports serve, or nothing after printing why.
std::optional<Started> startService(ServeOptions& s) {
    // Checked first, so that bad options are reported without waiting for the data to load or a
    // store to open.
    if (const QString error = registries::Checker::optionsError(s.options); !error.isEmpty()) {
        failure(error);
        return std::nullopt;
    }
    auto data = loadRegistryData(s.sources);
    if (!data) return std::nullopt;
    Started started;
    // Without --store the pointer stays null and the service gets no store. A store that was asked
    // for but cannot be opened stops the start; the server does not run on without it.
    if (s.store) {
        started.store = openStore(*s.store);
        if (!started.store) return std::nullopt;
    }
    registries::registerMetaTypes();
    ServiceSetup setup;
    setup.data = *data;
    setup.sources = s.sources;
    setup.options = s.options;
    // Ownership stays with started. Returning it moves the unique_ptr and not the store, so this
    // address remains valid.
    setup.store = started.store.get();
    setup.maxCandidates = quint64(s.maxCandidates);
    setup.expand = expanderFor(s, *data);
    started.service = std::make_unique<Service>(std::move(setup));
    return started;
}

QString lookupDescription() {
    return QStringLiteral("Every check asks each TLD's own registry, as `namewick check` does.");
}

} // namespace

// Ends with status 1 when the service cannot start, otherwise with the event loop's own status,
// which is 0 after quit().
int runMcpCommand(const QStringList& arguments) {
    const QString command = QStringLiteral("mcp");
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Serves the Model Context Protocol on stdin and stdout, for an "
                       "assistant that starts Namewick as its tool: check_domains, "
                       "registry_info, and with --store history and changes. ") +
        lookupDescription());
    ServeOptions s;
    s.options.dns = true; // unless --no-dns
    if (const QString error = parseCommand(parser, command, sharedOptions(s), arguments);
        !error.isEmpty())
        return usageError(command, error);
    if (!parser.positionalArguments().isEmpty())
        return usageError(command, QStringLiteral("takes no arguments"));
    auto started = startService(s);
    if (!started) return 1;
    // From here on stdout carries protocol messages, so anything else printed there would break
    // the stream for the client. Declared after started, the server is destroyed before the
    // service it refers to.
    StdioServer server(*started->service, STDIN_FILENO, STDOUT_FILENO);
    QObject::connect(&server, &StdioServer::ended, [] { QCoreApplication::quit(); });
    return QCoreApplication::exec();
}

// Checks the address, token and origins in turn, then starts the service, and listens last.
// Nothing is bound until all the options have passed and the service is ready.
int runServeCommand(const QStringList& arguments) {
    const QString command = QStringLiteral("serve");
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Serves the same tools over HTTP: the Model Context Protocol's "
                       "streamable HTTP at /mcp, and a JSON API: POST /v1/check (results as "
                       "NDJSON lines as they are decided, or one JSON array with "
                       "?format=array), GET /v1/registry/TLD, GET /v1/history/NAME, GET "
                       "/v1/health. ") +
        lookupDescription());
    ServeOptions s;
    s.options.dns = true;
    const CommandOptions options =
        CommandOptions{
            {"listen",
             QStringLiteral("The address and port to listen on: 127.0.0.1:8080, [::1]:8080; "
                            "port 0 takes a free one. Beyond loopback --token-file is "
                            "required."),
             "ADDR:PORT", reader::text(s.listen)},
            {"token-file",
             QStringLiteral("A file whose first line is the bearer token every request must "
                            "carry (Authorization: Bearer TOKEN); others get 401."),
             "FILE", reader::text(s.tokenFile)},
            {"allow-origin",
             QStringLiteral("Comma-separated origins (https://app.example) whose pages may call "
                            "the server, besides loopback ones; others get 403."),
             "LIST", reader::text(s.origins)},
        } +
        sharedOptions(s);
    if (const QString error = parseCommand(parser, command, options, arguments); !error.isEmpty())
        return usageError(command, error);
    if (!parser.positionalArguments().isEmpty())
        return usageError(command, QStringLiteral("takes no arguments"));
    if (s.listen.isEmpty()) return usageError(command, QStringLiteral("give --listen ADDR:PORT"));
    HttpSetup http;
    // The last colon, since an IPv6 address has its own: "[::1]:8080" splits into "[::1]" and
    // "8080". With no colon, or nothing before it as in ":8080", portOk stays false and the check
    // below refuses the value.
    const qsizetype colon = s.listen.lastIndexOf(u':');
    bool portOk = false;
    const uint port = colon > 0 ? s.listen.mid(colon + 1).toUInt(&portOk) : 0;
    QString host = colon > 0 ? s.listen.left(colon) : QString();
    // The brackets only set the address apart from the port; QHostAddress parses the bare "::1".
    if (host.startsWith(u'[') && host.endsWith(u']')) host = host.mid(1, host.size() - 2);
    // setAddress reads numeric addresses only, so "localhost" is refused and not looked up. The
    // upper limit keeps the cast below from wrapping: 65536 would turn into 0, which asks for a
    // free port.
    if (!portOk || port > 65535 || !http.address.setAddress(host))
        return usageError(command, QStringLiteral("--listen takes ADDR:PORT with a numeric address "
                                                  "(127.0.0.1:8080, [::1]:8080), not \"%1\"")
                                       .arg(s.listen));
    http.port = quint16(port);
    if (!s.tokenFile.isEmpty()) {
        QFile file(s.tokenFile);
        if (!file.open(QIODevice::ReadOnly))
            return failure(
                QStringLiteral("cannot read %1: %2").arg(s.tokenFile, file.errorString()));
        // Reads at most 4096 bytes of the first line; trimming removes the line end, which would
        // otherwise count as part of the token.
        http.token = file.readLine(4096).trimmed();
        // An error on loopback too: whoever names a token file must not end up with an empty
        // token.
        if (http.token.isEmpty())
            return failure(QStringLiteral("%1: the first line holds no token").arg(s.tokenFile));
    } else if (!http.address.isLoopback()) {
        return usageError(command, QStringLiteral("listening on %1 beyond loopback needs "
                                                  "--token-file")
                                       .arg(http.address.toString()));
    }
    // Spaces around the commas are allowed, and empty parts, as in "a,,b", are skipped.
    for (const QString& origin : s.origins.split(u',', Qt::SkipEmptyParts))
        http.allowedOrigins << origin.trimmed();
    auto started = startService(s);
    if (!started) return 1;
    HttpServer server(*started->service, http);
    QString error;
    // A port already in use, for one, shows up only here, after the service has started; returning
    // destroys the server and then the service.
    if (!server.listen(&error))
        return failure(QStringLiteral("cannot listen on %1: %2").arg(s.listen, error));
    // A URL needs the brackets around an IPv6 address again, which toString() leaves out.
    const QString shown = http.address.protocol() == QAbstractSocket::IPv6Protocol
                              ? u'[' + http.address.toString() + u']'
                              : http.address.toString();
    // Shows the port from the server and not the one asked for, as with port 0 the real number is
    // known only after listening.
    printLine(stderr, QStringLiteral("namewick: listening on http://%1:%2/ (MCP at /mcp, JSON "
                                     "API at /v1)")
                          .arg(shown)
                          .arg(server.port()));
    // An interrupt quits the event loop and does not end the process on the spot, so exec()
    // returns and the locals are destroyed in reverse order: watcher, server, then the service and
    // its store.
    InterruptWatcher interrupt;
    QObject::connect(&interrupt, &InterruptWatcher::interrupted, [] { QCoreApplication::quit(); });
    return QCoreApplication::exec();
}
