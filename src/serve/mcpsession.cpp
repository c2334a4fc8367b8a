// SPDX-License-Identifier: MIT
#include "mcpsession.h"

#include "resultformat.h"
#include "service.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

// JSON-RPC's error codes.
constexpr int kParseError = -32700;
// For text that parsed as JSON but cannot be taken as a message; receive() returns it at once in
// Received::reply. The two codes below answer requests that were accepted, so they leave later
// through outgoing.
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
// Covers a tool name callTool() does not know and "arguments" that are no object. Trouble inside a
// known tool goes through toolError() instead.
constexpr int kInvalidParams = -32602;

QJsonObject stringType() {
    return {{"type", "string"}};
}
QJsonObject stringList(const QString& description) {
    return {{"type", "array"}, {"items", stringType()}, {"description", description}};
}
// Lets a field be present with null as its value, which a plain string type would refuse.
QJsonObject nullableString() {
    return {{"type", QJsonArray{"string", "null"}}};
}

// One result as both check_domains and history return it. Only the five required fields can be
// counted on. Where null is allowed beside an enum it must stand in both "type" and "enum", since
// a value has to satisfy the two together; hence the QJsonValue() at the end of those lists.
QJsonObject resultSchema() {
    return {
        {"type", "object"},
        {"properties",
         QJsonObject{
             {"candidate", stringType()},
             {"ace", stringType()},
             {"verdict",
              QJsonObject{{"type", "string"},
                          {"enum", QJsonArray{"available", "on hold", "reserved", "unknown"}}}},
             {"reason", stringType()},
             {"via", stringType()},
             {"server", stringType()},
             {"expires", nullableString()},
             {"registrar", nullableString()},
             {"events", QJsonObject{{"type", "object"}, {"additionalProperties", stringType()}}},
             {"stage", QJsonObject{{"type", QJsonArray{"string", "null"}},
                                   {"enum", QJsonArray{"registered", "expired", "redemption",
                                                       "pending delete", "released", "reserved",
                                                       QJsonValue()}}}},
             {"releases", nullableString()},
             {"release_certainty",
              QJsonObject{{"type", QJsonArray{"string", "null"}},
                          {"enum", QJsonArray{"exact", "estimated", QJsonValue()}}}},
             {"stored", stringType()},
         }},
        {"required", QJsonArray{"candidate", "ace", "verdict", "reason", "via"}},
    };
}

// The keys are left open, so a new kind of count needs no change here; only the values are held to
// integers.
QJsonObject countsSchema() {
    return {{"type", "object"}, {"additionalProperties", QJsonObject{{"type", "integer"}}}};
}

// What tools/list answers: two tools without a store, four with one. The names must match those
// compared in callTool(), and the arguments described must match what is read there, because
// nothing ties the two together at compile time.
QJsonArray toolList(bool withStore) {
    // For check_domains alone, whose lookups go out to registries. The other tools write their own
    // annotations with openWorldHint false.
    const QJsonObject readOnly{{"readOnlyHint", true}, {"openWorldHint", true}};
    QJsonArray tools{
        QJsonObject{
            {"name", "check_domains"},
            {"title", "Check domain names"},
            {"description",
             "Asks each TLD's own registry (DNS first, then RDAP or WHOIS) whether domain names "
             "are free. A verdict is \"available\" only when the registry clearly said so; "
             "\"unknown\" is never a guess either way. Give names (with or without a TLD) or a "
             "pattern ([a-z] one letter, \\d a digit, ? a letter or digit, {m,n} repeats), and "
             "TLDs or named TLD sets to put behind each."},
            {"inputSchema",
             QJsonObject{
                 {"type", "object"},
                 {"properties",
                  QJsonObject{
                      {"names", stringList("Names to check: \"example.com\", or \"example\" with "
                                           "tlds")},
                      {"pattern", QJsonObject{{"type", "string"},
                                              {"description", "Names made from a pattern, for "
                                                              "example \"get[a-z]{2}\""}}},
                      {"tlds", stringList("TLDs (\"com\", \".dev\") or named TLD sets put "
                                          "behind every name")},
                      {"prefixes", stringList("Texts put in front of every name")},
                      {"suffixes", stringList("Texts put behind every name, before the TLD")},
                      {"only",
                       QJsonObject{
                           {"type", "array"},
                           {"items", QJsonObject{{"type", "string"},
                                                 {"enum", QJsonArray{"available", "on hold",
                                                                     "reserved", "unknown"}}}},
                           {"description", "Return only results with these verdicts"}}},
                  }},
             }},
            {"outputSchema",
             QJsonObject{
                 {"type", "object"},
                 {"properties", QJsonObject{{"results", QJsonObject{{"type", "array"},
                                                                    {"items", resultSchema()}}},
                                            {"checked", QJsonObject{{"type", "integer"}}},
                                            {"counts", countsSchema()},
                                            {"cancelled", QJsonObject{{"type", "boolean"}}}}},
                 {"required", QJsonArray{"results", "checked", "counts"}},
             }},
            {"annotations", readOnly},
        },
        QJsonObject{
            {"name", "registry_info"},
            {"title", "How a TLD is asked"},
            {"description", "How Namewick asks about names under a TLD and decides their verdict: "
                            "RDAP base, WHOIS server, politeness, the texts that decide, and where "
                            "each came from."},
            {"inputSchema",
             QJsonObject{{"type", "object"},
                         {"properties",
                          QJsonObject{{"tld", QJsonObject{{"type", "string"},
                                                          {"description", "a TLD (de, .de) or a "
                                                                          "domain name"}}}}},
                         {"required", QJsonArray{"tld"}}}},
            {"outputSchema", QJsonObject{{"type", "object"},
                                         {"properties", QJsonObject{{"tld", stringType()},
                                                                    {"name", nullableString()},
                                                                    {"description", stringType()}}},
                                         {"required", QJsonArray{"tld", "description"}}}},
            {"annotations", QJsonObject{{"readOnlyHint", true}, {"openWorldHint", false}}},
        },
    };
    // callTool() tests hasStore() for the same two tools, so one left out here is also refused
    // there when a client calls it anyway.
    if (!withStore) return tools;
    tools.append(QJsonObject{
        {"name", "history"},
        {"title", "Stored results of names"},
        {"description", "Every stored result of the names, oldest first, each with when it was "
                        "checked (\"stored\")."},
        {"inputSchema", QJsonObject{{"type", "object"},
                                    {"properties", QJsonObject{{"names", stringList("domain "
                                                                                    "names")}}},
                                    {"required", QJsonArray{"names"}}}},
        {"outputSchema",
         QJsonObject{
             {"type", "object"},
             {"properties",
              QJsonObject{{"results", QJsonObject{{"type", "array"}, {"items", resultSchema()}}}}},
             {"required", QJsonArray{"results"}}}},
        {"annotations", QJsonObject{{"readOnlyHint", true}, {"openWorldHint", false}}},
    });
    // "before" and "expires" are not required and may also be null, so a client has to cope with
    // both forms.
    const QJsonObject change{
        {"type", "object"},
        {"properties",
         QJsonObject{{"kind", QJsonObject{{"type", "string"},
                                          {"enum", QJsonArray{"changed", "on hold", "expiring"}}}},
                     {"name", stringType()},
                     {"verdict", stringType()},
                     {"checked", stringType()},
                     {"before", nullableString()},
                     {"expires", nullableString()}}},
        {"required", QJsonArray{"kind", "name", "verdict", "checked"}}};
    // The minimum of 0 keeps both day counts clear of -1, which callTool() passes on when an
    // argument was not given.
    tools.append(QJsonObject{
        {"name", "changes"},
        {"title", "Changed verdicts"},
        {"description", "Names in the store whose verdict changed or that went on hold (since "
                        "sinceDays days ago, by default since the run before the last), and "
                        "with expiringDays the names that expire within that many days."},
        {"inputSchema",
         QJsonObject{
             {"type", "object"},
             {"properties",
              QJsonObject{{"sinceDays", QJsonObject{{"type", "integer"}, {"minimum", 0}}},
                          {"expiringDays", QJsonObject{{"type", "integer"}, {"minimum", 0}}}}}}},
        {"outputSchema",
         QJsonObject{{"type", "object"},
                     {"properties",
                      QJsonObject{{"changes", QJsonObject{{"type", "array"}, {"items", change}}}}},
                     {"required", QJsonArray{"changes"}}}},
        {"annotations", QJsonObject{{"readOnlyHint", true}, {"openWorldHint", false}}},
    });
    return tools;
}

} // namespace

// The order counts: handle() takes the first entry as its fallback, so a new revision belongs at
// the front.
QStringList mcpProtocolVersions() {
    return {QStringLiteral("2025-11-25"), QStringLiteral("2025-06-18")};
}

// The version starts empty, so initialized() stays false until handle() has seen an initialize.
McpSession::McpSession(Service& s, QObject* parent) : QObject(parent), service(s) {}

// Running jobs are cancelled while the session's members still exist. Messages that post() queued
// but that have not left yet are discarded by Qt together with the object.
McpSession::~McpSession() {
    dropAll();
}

// The text under which a call is kept in calls. QJsonDocument takes an array or an object, so the
// id is wrapped in an array. The JSON form keeps types apart: the number 1 gives [1] and the
// string "1" gives ["1"], two different calls. A missing id gives [null], which matches no call
// because receive() refuses null ids.
QString McpSession::key(const QJsonValue& id) {
    return QString::fromUtf8(QJsonDocument(QJsonArray{id}).toJson(QJsonDocument::Compact));
}

// Checks the envelope step by step and passes only a sound message to handle(). Refusals come back
// directly in reply, since there may be no usable id to route them by; everything else is answered
// through post().
McpSession::Received McpSession::receive(const QByteArray& bytes) {
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    // The id defaults to null, JSON-RPC's form for an error whose request could not be identified.
    const auto invalid = [](int code, const QString& text, const QJsonValue& id = QJsonValue()) {
        Received r;
        r.kind = Received::Invalid;
        r.reply =
            QJsonDocument(QJsonObject{{"jsonrpc", "2.0"},
                                      {"id", id},
                                      {"error", QJsonObject{{"code", code}, {"message", text}}}})
                .toJson(QJsonDocument::Compact);
        return r;
    };
    if (parseError.error != QJsonParseError::NoError)
        return invalid(kParseError, QStringLiteral("not JSON: %1").arg(parseError.errorString()));
    if (!document.isObject())
        return invalid(kInvalidRequest, QStringLiteral("a message is one JSON object (batches "
                                                       "are not part of this protocol)"));
    const QJsonObject message = document.object();
    const QJsonValue id = message.value("id");
    // Presence is asked apart from the value: a message with no id is a notification, while "id":
    // null is a request with a bad id and is refused below.
    const bool hasId = message.contains("id");
    // An absent id reads as undefined, and putting that into a QJsonObject drops the key. Null is
    // passed instead, so that the error still carries an "id".
    if (message.value("jsonrpc") != QJsonValue("2.0"))
        return invalid(kInvalidRequest, QStringLiteral("\"jsonrpc\" must be \"2.0\""),
                       hasId ? id : QJsonValue());
    if (!message.contains("method")) return {}; // a response to us: we send no requests
    if (!message.value("method").isString())
        return invalid(kInvalidRequest, QStringLiteral("\"method\" must be a string"),
                       hasId ? id : QJsonValue());
    // The offending id is not echoed; the error goes out with a null one.
    if (hasId && !id.isString() && !id.isDouble())
        return invalid(kInvalidRequest, QStringLiteral("\"id\" must be a string or a number"));
    // Only check_domains calls stay in calls, the other methods being answered within handle(). A
    // second insert under the same key would replace the first call's entry, and both jobs would
    // then collect their results into one list.
    if (hasId && calls.contains(key(id)))
        return invalid(kInvalidRequest, QStringLiteral("a request with this id is running"), id);
    // The answer may already be made in here, yet the caller gets the id first: post() queues, so
    // the transport can note which connection the id belongs to before outgoing fires.
    handle(message);
    Received r;
    r.kind = hasId ? Received::Request : Received::Other;
    r.id = id;
    return r;
}

// Sorts a checked message by method. Missing params, or params that are not an object, read as an
// empty object, so each branch sees absent values rather than failing here.
void McpSession::handle(const QJsonObject& message) {
    const QString method = message.value("method").toString();
    const QJsonValue id = message.value("id");
    const bool request = message.contains("id");
    const QJsonObject params = message.value("params").toObject();
    if (!request) {
        if (method == u"notifications/cancelled") {
            const QJsonValue which = params.value("requestId");
            // The id must come back in the type it was sent with: a call with id 7 is not found by
            // "7".
            const auto found = calls.find(key(which));
            if (found == calls.end()) return; // finished already, or never ours
            // The client no longer waits for it: its lookups stop, and no response follows.
            const QPointer<CheckJob> job = found->job;
            // Erased before cancel(), because the finished handler answers only while the entry
            // exists. The job pointer is copied out first, as found is no longer valid after this.
            calls.erase(found);
            if (job) job->cancel();
        }
        // A request method sent without an id also ends here: a tools/call without one starts
        // nothing.
        return; // notifications/initialized and any other need nothing
    }
    if (method == u"initialize") {
        const QString asked = params.value("protocolVersion").toString();
        // A client asking for "2025-06-18" gets it; one asking for "2024-11-05", or for nothing,
        // gets "2025-11-25" and must decide whether it can go on with that. The version is set
        // before the reply is queued, so initialized() is true as soon as receive() returns.
        version = mcpProtocolVersions().contains(asked) ? asked : mcpProtocolVersions().first();
        respond(id,
                QJsonObject{
                    {"protocolVersion", version},
                    {"capabilities", QJsonObject{{"tools", QJsonObject{{"listChanged", false}}}}},
                    {"serverInfo",
                     QJsonObject{{"name", "namewick"}, {"title", "Namewick"}, {"version", "3.0"}}},
                    {"instructions",
                     "check_domains asks each TLD's own registry. \"available\" means the "
                     "registry said the name is free; \"unknown\" means no clear answer "
                     "came (ask again later), never a guess."},
                });
    } else if (method == u"ping") {
        respond(id, {});
    } else if (method == u"tools/list") {
        // Built anew for each request, so the list follows what hasStore() says at that moment.
        respond(id, QJsonObject{{"tools", toolList(service.hasStore())}});
    } else if (method == u"tools/call") {
        callTool(id, params);
    } else {
        fail(id, kMethodNotFound, QStringLiteral("no method \"%1\"").arg(method));
    }
}

// The one way out for responses, errors and notices. The lambda holds copies, since the arguments
// are gone by the time the event loop runs it, and having this as its context means it never runs
// on a destroyed session.
void McpSession::post(const QJsonObject& message, const QJsonValue& related, bool final) {
    // Written as every JSON line is: what a registry or a stored file said stays inert.
    QByteArray bytes;
    appendJsonLine(bytes, message);
    bytes.chop(1); // the transport frames it
    // Queued, so that no message leaves from within receive() and all keep their order.
    QMetaObject::invokeMethod(
        this, [this, bytes, related, final] { emit outgoing(bytes, related, final); },
        Qt::QueuedConnection);
}

// Final is true here and in fail(): the transport may take the request as answered, so nothing
// more about this id should be posted afterwards.
void McpSession::respond(const QJsonValue& id, const QJsonObject& result) {
    post(QJsonObject{{"jsonrpc", "2.0"}, {"id", id}, {"result", result}}, id, true);
}

void McpSession::fail(const QJsonValue& id, int code, const QString& text) {
    post(QJsonObject{{"jsonrpc", "2.0"},
                     {"id", id},
                     {"error", QJsonObject{{"code", code}, {"message", text}}}},
         id, true);
}

// Final is false, so the request named in related stays open for further notices and its response.
void McpSession::notify(const QString& method, const QJsonObject& params,
                        const QJsonValue& related) {
    post(QJsonObject{{"jsonrpc", "2.0"}, {"method", method}, {"params", params}}, related, false);
}

// Sends the same object twice: as JSON text for clients that read only "content", and as
// "structuredContent", which is what the tool's outputSchema describes.
void McpSession::toolResult(const QJsonValue& id, const QJsonObject& structured) {
    const QString text =
        QString::fromUtf8(QJsonDocument(structured).toJson(QJsonDocument::Compact));
    respond(id, QJsonObject{{"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", text}}}},
                            {"structuredContent", structured}});
}

// An ordinary JSON-RPC result marked isError, not a protocol error, so that the text reaches
// whoever called the tool and the call can be corrected.
void McpSession::toolError(const QJsonValue& id, const QString& text) {
    respond(id, QJsonObject{{"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", text}}}},
                            {"isError", true}});
}

// Finds the tool by name and turns its outcome into a response. All tools answer before this
// returns except check_domains, whose result follows when its job finishes.
void McpSession::callTool(const QJsonValue& id, const QJsonObject& params) {
    const QString name = params.value("name").toString();
    const QJsonValue given = params.value("arguments");
    // Missing and null both count as no arguments; a list, string or number is refused rather than
    // read as empty.
    if (!given.isUndefined() && !given.isNull() && !given.isObject())
        return fail(id, kInvalidParams, QStringLiteral("\"arguments\" must be an object"));
    const QJsonObject arguments = given.toObject();
    // Stays undefined when _meta or the token is missing, which checkDomains() takes as no
    // progress wanted.
    const QJsonValue token = params.value("_meta").toObject().value("progressToken");
    QString error;
    if (name == u"check_domains") return checkDomains(id, arguments, token);
    if (name == u"registry_info") {
        const auto info = service.registryInfo(arguments.value("tld").toString(), &error);
        return info ? toolResult(id, *info) : toolError(id, error);
    }
    // Without a store this and the changes test fail, and the call falls through to the "no tool"
    // error at the end.
    if (name == u"history" && service.hasStore()) {
        QStringList names;
        for (const QJsonValue& v : arguments.value("names").toArray())
            names << v.toString();
        // Also reached when "names" is missing or is not an array, since toArray() then gives an
        // empty one.
        if (names.isEmpty()) return toolError(id, QStringLiteral("give at least one name"));
        const auto results = service.history(names, &error);
        return results ? toolResult(id, QJsonObject{{"results", *results}}) : toolError(id, error);
    }
    if (name == u"changes" && service.hasStore()) {
        // -1 stands for not given. toInt() falls back to it for a string or a fraction as well, so
        // {"sinceDays": 7} gives since 7 and expiring -1, while {"sinceDays": "7"} gives -1 for
        // both.
        const int since =
            arguments.contains("sinceDays") ? arguments.value("sinceDays").toInt(-1) : -1;
        const int expiring = arguments.value("expiringDays").toInt(-1);
        const auto list = service.changes(since, expiring, &error);
        return list ? toolResult(id, QJsonObject{{"changes", *list}}) : toolError(id, error);
    }
    fail(id, kInvalidParams, QStringLiteral("no tool \"%1\"").arg(name));
}

// Starts a job and returns; the job's signals do the rest. Results gather in the call's entry,
// progress goes out as it comes, and finished turns the entry into the one response. Taking the
// entry out of calls is what silences that response.
void McpSession::checkDomains(const QJsonValue& id, const QJsonObject& arguments,
                              const QJsonValue& token) {
    QString error;
    std::optional<CheckRequest> request = checkRequestOf(arguments, &error);
    if (request) {
        // The JSON API's framing choice means nothing to a tool's one result.
        request->array = false;
    }
    // A null job covers both failures, arguments that make no request and a check that could not
    // start; error holds the text of whichever happened.
    CheckJob* job = request ? service.startCheck(*request, this, &error) : nullptr;
    if (!job) return toolError(id, error);
    const QString k = key(id);
    calls.insert(k, Call{job, {}});
    // Looks the entry up by key each time: other calls come and go in the hash meanwhile, so a
    // kept iterator or reference could go stale. A result that arrives after the call was dropped
    // finds no entry and is discarded.
    connect(job, &CheckJob::result, this, [this, k](const registries::Result& r) {
        if (const auto found = calls.find(k); found != calls.end())
            found->results.append(resultJsonObject(r));
    });
    // Only a missing or null token means no progress; 0 and an empty string are tokens like
    // others.
    if (!token.isUndefined() && !token.isNull()) {
        connect(job, &CheckJob::progress, this,
                [this, id, token, last = std::optional<quint64>()](
                    quint64 done, std::optional<quint64> total, const QString& text) mutable {
                    // The progress value must grow with each notice.
                    if (last && done <= *last) return;
                    // Kept in the lambda itself, so each call has its own. Counts of 3, 3 and 5
                    // send notices for 3 and 5; a first count of 0 is sent, because last is still
                    // empty.
                    last = done;
                    QJsonObject params{
                        {"progressToken", token}, {"progress", qint64(done)}, {"message", text}};
                    // Left out while the total is unknown, rather than sent as a made-up number.
                    if (total) params.insert("total", qint64(*total));
                    notify(QStringLiteral("notifications/progress"), params, id);
                });
    }
    // A true cancelled with the entry still present means the job was stopped other than by the
    // session's own cancelling, which removes the entry first. The client is then still waiting,
    // so it gets the results gathered so far.
    connect(job, &CheckJob::finished, this, [this, id, k, job](bool cancelled) {
        const auto found = calls.find(k);
        if (found == calls.end()) return; // cancelled by the client: no response
        QJsonObject summary = checkSummary(*job, cancelled);
        summary.insert("results", found->results);
        // Only after the results were copied into the summary. From here the id no longer counts
        // as running and may be used again.
        calls.erase(found);
        toolResult(id, summary);
    });
}

// Does for a lost connection what notifications/cancelled does for a client's wish. An id that is
// finished, or that was never a check_domains call, is ignored.
void McpSession::dropRequest(const QJsonValue& id) {
    const auto found = calls.find(key(id));
    if (found == calls.end()) return;
    const QPointer<CheckJob> job = found->job;
    calls.erase(found);
    if (job) job->cancel();
}

void McpSession::dropAll() {
    // Works on a copy with calls already emptied: a job that reports finished from within cancel()
    // then finds no entry, sends no response, and cannot disturb the hash being walked.
    const auto all = calls;
    calls.clear();
    for (const Call& call : all)
        if (call.job) call.job->cancel();
}
