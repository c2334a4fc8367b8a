// SPDX-License-Identifier: MIT
// The HTTP transport: its request parser as a table of requests, then `namewick serve` as a
// child process on a loopback port, asked by a raw client against a loopback WHOIS
// registry that counts every query and answers only when the test lets it.

#include "httpserver.h"
#include "programrun.h"
#include "registryfiles.h"
#include "service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// A WHOIS registry that holds each query until the test answers it, or answers at once when
// told to: "No match for" for names starting with "free", a record for the others.
class HeldRegistry : public QObject {
  public:
    HeldRegistry() {
        server.listen(QHostAddress::LocalHost);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                    if (!socket->canReadLine()) return;
                    const QString query = QString::fromLatin1(socket->readLine()).trimmed();
                    queries << query;
                    held.append({socket, query});
                    if (answerAtOnce) answerAll();
                    if (onQuery) onQuery();
                });
            }
        });
    }
    quint16 port() const { return server.serverPort(); }
    // Every query held, or the last one alone.
    void answerAll(bool lastOnly = false) {
        const qsizetype from = lastOnly ? held.size() - 1 : 0;
        for (qsizetype i = qMax<qsizetype>(0, from); i < held.size(); ++i) {
            const auto& [socket, query] = held[i];
            if (!socket) continue;
            socket->write(query.startsWith(u"free")
                              ? "No match for \"" + query.toLatin1() + "\".\r\n"
                              : "Domain Name: " + query.toLatin1() + "\r\n");
            socket->disconnectFromHost();
        }
        held.remove(qMax<qsizetype>(0, from), held.size() - qMax<qsizetype>(0, from));
    }
    bool answerAtOnce = true;
    std::function<void()> onQuery; // after each query held
    int heldCount() const {
        int n = 0;
        for (const auto& entry : held)
            n += entry.first ? 1 : 0;
        return n;
    }
    QStringList queries;

  private:
    QTcpServer server;
    QList<std::pair<QPointer<QTcpSocket>, QString>> held;
};

struct Response {
    int status = 0;
    QByteArray head;
    QByteArray body; // de-chunked
    bool chunked = false;
    bool framed = true; // the chunks added up to a whole body with its last chunk
};

QByteArray dechunk(QByteArray data, bool& whole) {
    QByteArray body;
    whole = false;
    for (;;) {
        const qsizetype end = data.indexOf("\r\n");
        if (end < 0) return body;
        bool ok = false;
        const qsizetype size = data.left(end).toLongLong(&ok, 16);
        if (!ok || data.size() < end + 2 + size + 2) return body;
        if (size == 0) {
            whole = data.mid(end + 2) == "\r\n";
            return body;
        }
        body += data.mid(end + 2, size);
        data.remove(0, end + 2 + size + 2);
    }
}

} // namespace

class TestHttpServer : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<HeldRegistry> registry;
    std::unique_ptr<QProcess> server;
    quint16 port = 0;

    QString path(const QString& name) const { return dir->filePath(name); }

    void writeFile(const QString& name, const QByteArray& bytes) const {
        QFile file(path(name));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // `namewick serve` on a free loopback port with the test's registry for .zz.
    void startServer(const QStringList& extra = {}, int perServer = 1) {
        QJsonObject entry = whoisEntry(registry->port());
        entry.insert("perServer", perServer);
        writeFile("registries.json", QJsonDocument(QJsonObject{{"zz", entry}}).toJson());
        server = std::make_unique<QProcess>();
        server->setProcessEnvironment(headlessEnvironment(dir->path()));
        server->setWorkingDirectory(dir->path());
        server->start(QStringLiteral(NAMEWICK_CLI_EXE),
                      QStringList{"serve", "--listen", "127.0.0.1:0", "--no-dns", "--registries",
                                  path("registries.json"), "--bootstrap", path("dns.json")} +
                          extra);
        QByteArray err;
        const QRegularExpression listening(QStringLiteral("listening on http://127.0.0.1:(\\d+)/"));
        QVERIFY(QTest::qWaitFor(
            [&] {
                err += server->readAllStandardError();
                return listening.match(QString::fromUtf8(err)).hasMatch() ||
                       server->state() == QProcess::NotRunning;
            },
            20000));
        const auto match = listening.match(QString::fromUtf8(err));
        QVERIFY2(match.hasMatch(), err.constData());
        port = quint16(match.captured(1).toUInt());
    }

    // One request, the response read to the server's close; onData sees what came so far.
    Response ask(const QByteArray& request,
                 const std::function<void(const QByteArray&)>& onData = {}) const {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        QByteArray got;
        connect(&socket, &QTcpSocket::readyRead, [&] {
            got += socket.readAll();
            if (onData) onData(got);
        });
        connect(&socket, &QTcpSocket::connected, [&] { socket.write(request); });
        const bool closed = QTest::qWaitFor(
            [&] { return socket.state() == QAbstractSocket::UnconnectedState; }, 30000);
        got += socket.readAll();
        Response r;
        if (!closed) return r;
        const qsizetype end = got.indexOf("\r\n\r\n");
        r.head = got.left(end);
        r.status = got.mid(9, 3).toInt();
        r.chunked = r.head.toLower().contains("transfer-encoding: chunked");
        r.body = got.mid(end + 4);
        if (r.chunked) r.body = dechunk(r.body, r.framed);
        return r;
    }

    static QByteArray post(const QByteArray& target, const QByteArray& body,
                           const QByteArray& headers = {}) {
        return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " +
               "application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" +
               headers + "\r\n" + body;
    }

    int checksRunning() const {
        const Response r = ask("GET /v1/health HTTP/1.1\r\nHost: x\r\n\r\n");
        return QJsonDocument::fromJson(r.body).object().value("checksRunning").toInt(-1);
    }

  private slots:
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        writeFile("dns.json", kBootstrapWithoutTestTlds);
        registry = std::make_unique<HeldRegistry>();
    }
    void cleanup() {
        if (server) {
            server->terminate();
            server->waitForFinished(10000);
            server.reset();
        }
        registry.reset();
        dir.reset();
    }

    // What a client can send wrong is refused before anything is asked, with its status.
    void parser_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status"); // 0: a whole request
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("get") << QByteArray("GET /v1/health HTTP/1.1\r\nHost: x\r\n\r\n") << 0
                             << QByteArray();
        QTest::newRow("body") << QByteArray("POST /v1/check HTTP/1.1\r\nContent-Length: 4\r\n\r\n"
                                            "abcdEXTRA")
                              << 0 << QByteArray("abcd");
        QTest::newRow("no length")
            << QByteArray("POST /v1/check HTTP/1.1\r\n\r\n") << 411 << QByteArray();
        QTest::newRow("chunked body")
            << QByteArray("POST /mcp HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n") << 501
            << QByteArray();
        QTest::newRow("over the body cap")
            << QByteArray("POST /v1/check HTTP/1.1\r\nContent-Length: 1048577\r\n\r\n") << 413
            << QByteArray();
        QTest::newRow("two lengths")
            << QByteArray("POST /v1/check HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n"
                          "\r\nab")
            << 400 << QByteArray();
        QTest::newRow("head over the cap")
            << "GET / HTTP/1.1\r\nX: " + QByteArray(kMaxHeadBytes, 'a') + "\r\n\r\n"
            << 431 << QByteArray();
        QTest::newRow("no version") << QByteArray("GET /\r\n\r\n") << 400 << QByteArray();
        QTest::newRow("HTTP/2 preface")
            << QByteArray("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n") << 400 << QByteArray();
        QTest::newRow("folded header")
            << QByteArray("GET / HTTP/1.1\r\nX: a\r\n b\r\n\r\n") << 400 << QByteArray();
    }
    void parser() {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        // Byte by byte and at once: where a read splits the request changes nothing.
        for (const bool split : {false, true}) {
            HttpRequestParser parser(kMaxRequestBytes);
            if (split)
                for (char c : request)
                    parser.feed(QByteArrayView(&c, 1));
            else
                parser.feed(request);
            QCOMPARE(parser.failed() ? parser.errorStatus() : 0, status);
            if (status == 0) {
                QVERIFY(parser.done());
                QCOMPARE(parser.body, body);
            }
        }
    }

    // Results leave one chunk a line, each a whole JSON line, and as one JSON array when
    // asked; the framing ends whole. The registry answers the last of the three lookups
    // first, the others once its line has come: in input order it waits for them, as
    // decided it comes first.
    void streamsInOrder_data() {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("extra"); // a field of the body
        QTest::addColumn<bool>("array");
        QTest::addColumn<bool>("decided");
        QTest::newRow("lines") << QByteArray("/v1/check") << QByteArray() << false << false;
        QTest::newRow("array by query")
            << QByteArray("/v1/check?format=array") << QByteArray() << true << false;
        QTest::newRow("array by body")
            << QByteArray("/v1/check") << QByteArray(",\"format\":\"array\"") << true << false;
        QTest::newRow("lines as decided")
            << QByteArray("/v1/check") << QByteArray(",\"order\":\"decided\"") << false << true;
    }
    void streamsInOrder() {
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, extra);
        QFETCH(bool, array);
        QFETCH(bool, decided);
        registry->answerAtOnce = false;
        registry->onQuery = [this, decided] {
            if (registry->heldCount() != 3) return;
            registry->answerAll(true);
            // In input order its line waits for the others: they are answered after a while
            // in which a line that did not wait would have come.
            if (!decided)
                QTimer::singleShot(200, registry.get(), [this] { registry->answerAll(); });
        };
        bool rest = false;
        const auto answerRest = [&](const QByteArray& got) {
            if (decided && !rest && got.contains("free2.zz")) {
                rest = true;
                registry->answerAll();
            }
        };
        startServer({"--per-server", "3"}, 3);
        const Response r =
            ask(post(target,
                     "{\"names\":[\"free1\",\"taken\",\"free2\"],\"tlds\":[\"zz\"]" + extra + "}"),
                answerRest);
        QCOMPARE(r.status, 200);
        QVERIFY(r.chunked);
        QVERIFY(r.framed);
        QVERIFY(r.head.contains(array ? "Content-Type: application/json"
                                      : "Content-Type: application/x-ndjson"));
        QJsonArray results;
        if (array) {
            QJsonParseError error{};
            results = QJsonDocument::fromJson(r.body, &error).array();
            QCOMPARE(error.error, QJsonParseError::NoError);
        } else {
            QVERIFY(r.body.endsWith('\n'));
            for (const QByteArray& line : r.body.trimmed().split('\n')) {
                QJsonParseError error{};
                results.append(QJsonDocument::fromJson(line, &error).object());
                QCOMPARE(error.error, QJsonParseError::NoError);
            }
        }
        QCOMPARE(results.size(), 3);
        QStringList expected = {"free1.zz available", "taken.zz reserved", "free2.zz available"};
        if (decided) { // the last first; the two answered together in either order
            expected.move(2, 0);
            if (results[1].toObject().value("ace") == QJsonValue("taken.zz"))
                std::swap(expected[1], expected[2]);
        }
        for (qsizetype i = 0; i < 3; ++i) {
            const QJsonObject o = results[i].toObject();
            QCOMPARE(o.value("ace").toString() + u' ' + o.value("verdict").toString(), expected[i]);
            QCOMPARE(o.value("via").toString(), QStringLiteral("whois"));
        }
    }

    // A name the rules decide is handed on before the request's lookups have begun: it must
    // be in the answer all the same, and nothing asked for it.
    void decidedBeforeAnyQuery() {
        startServer();
        const Response r = ask(post("/v1/check", R"({"names":["ab--cd","free1"],"tlds":["zz"]})"));
        QCOMPARE(r.status, 200);
        const QList<QByteArray> lines = r.body.trimmed().split('\n');
        QCOMPARE(lines.size(), 2);
        const QJsonObject ruled = QJsonDocument::fromJson(lines[0]).object();
        QCOMPARE(ruled.value("ace").toString(), QStringLiteral("ab--cd.zz"));
        QCOMPARE(ruled.value("verdict").toString(), QStringLiteral("reserved"));
        QCOMPARE(ruled.value("via").toString(), QStringLiteral("rules"));
        QCOMPARE(QJsonDocument::fromJson(lines[1]).object().value("ace").toString(),
                 QStringLiteral("free1.zz"));
        QCOMPARE(registry->queries.size(), 1);
    }

    // With a token, a request without it or with another gets 401 and asks nothing; beyond
    // loopback no server starts without one.
    void tokenRequired() {
        writeFile("token", "s3cret-token\n");
        startServer({"--token-file", path("token")});
        const QByteArray body = "{\"names\":[\"free1.zz\"]}";
        for (const QByteArray& headers :
             {QByteArray(), QByteArray("Authorization: Bearer wrong\r\n"),
              QByteArray("Authorization: s3cret-token\r\n")}) {
            const Response r = ask(post("/v1/check", body, headers));
            QCOMPARE(r.status, 401);
            QVERIFY(r.head.contains("WWW-Authenticate: Bearer"));
        }
        QCOMPARE(ask("GET /v1/health HTTP/1.1\r\n\r\n").status, 401);
        QVERIFY(registry->queries.isEmpty());
        const Response r = ask(post("/v1/check", body, "Authorization: Bearer s3cret-token\r\n"));
        QCOMPARE(r.status, 200);
        QCOMPARE(registry->queries, QStringList{"free1.zz"});

        const ProgramRun open =
            runProgram(QStringLiteral(NAMEWICK_CLI_EXE), {"serve", "--listen", "0.0.0.0:0"},
                       headlessEnvironment(dir->path()), dir->path());
        QCOMPARE(open.exitCode, 2);
        QVERIFY(open.err.contains("needs --token-file"));
    }

    // Calls over the caps, bad names and unknown sets are refused whole, before the
    // registry is asked anything; an Origin that is not loopback's is refused.
    void refused_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("over the candidate cap")
            << post("/v1/check", "{\"names\":[\"a\",\"b\",\"c\",\"d\"],\"tlds\":[\"zz\"]}") << 422
            << QByteArray("4 candidates: more than the 3");
        QTest::newRow("pattern over the cap")
            << post("/v1/check", "{\"pattern\":\"[a-z]\",\"tlds\":\"zz\"}") << 422
            << QByteArray("26 candidates");
        QTest::newRow("bad name") << post("/v1/check", "{\"names\":[\"no space.zz\"]}") << 422
                                  << QByteArray("no space.zz");
        QTest::newRow("unknown set")
            << post("/v1/check", "{\"names\":[\"a\"],\"tlds\":[\"nosuchset\"]}") << 422
            << QByteArray("neither a TLD set nor a TLD");
        QTest::newRow("unknown field")
            << post("/v1/check", "{\"name\":[\"a.zz\"]}") << 422 << QByteArray("unknown field");
        QTest::newRow("not JSON") << post("/v1/check", "names=a.zz") << 400
                                  << QByteArray("one JSON object");
        QTest::newRow("body over the cap")
            << "POST /v1/check HTTP/1.1\r\nContent-Length: " +
                   QByteArray::number(kMaxRequestBytes + 1) + "\r\n\r\n"
            << 413 << QByteArray("request body over");
        QTest::newRow("foreign origin")
            << post("/v1/check", "{\"names\":[\"a.zz\"]}", "Origin: https://evil.example\r\n")
            << 403 << QByteArray("origin");
        QTest::newRow("foreign origin on mcp")
            << post("/mcp", "{}", "Origin: http://localhost.evil.example\r\n") << 403
            << QByteArray("origin");
    }
    void refused() {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        QFETCH(QByteArray, message);
        startServer({"--max-candidates", "3"});
        const Response r = ask(request);
        QCOMPARE(r.status, status);
        QVERIFY2(r.body.contains(message), r.body.constData());
        QVERIFY(registry->queries.isEmpty());
    }

    // Clients that never end their sessions do not keep a new one out: the longest unused
    // session goes, the newest stays.
    void sessionsBeyondTheCap() {
        startServer();
        const QByteArray initialize =
            "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\",\"params\":{"
            "\"protocolVersion\":\"2025-06-18\",\"capabilities\":{},\"clientInfo\":{"
            "\"name\":\"t\",\"version\":\"1\"}}}";
        const QByteArray accept = "Accept: application/json\r\n";
        const QRegularExpression sessionId(QStringLiteral("Mcp-Session-Id: ([0-9a-f-]+)"));
        QStringList ids;
        for (int i = 0; i < 65; ++i) {
            const Response r = ask(post("/mcp", initialize, accept));
            QCOMPARE(r.status, 200);
            QVERIFY(r.body.contains("\"protocolVersion\":\"2025-06-18\""));
            const auto m = sessionId.match(QString::fromLatin1(r.head));
            QVERIFY(m.hasMatch());
            ids << m.captured(1);
        }
        const QByteArray ping = "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"ping\"}";
        const auto pingIn = [&](const QString& id) {
            return ask(post("/mcp", ping, accept + "Mcp-Session-Id: " + id.toLatin1() + "\r\n"))
                .status;
        };
        QCOMPARE(pingIn(ids.first()), 404);
        QCOMPARE(pingIn(ids.last()), 200);
        QCOMPARE(pingIn(ids[1]), 200);
    }

    // A client that goes away mid-stream: the lookups it asked for stop, and the registry
    // hears no more of its names.
    void disconnectStopsLookups() {
        registry->answerAtOnce = false;
        startServer();
        QStringList names;
        for (int i = 0; i < 40; ++i)
            names << QStringLiteral("\"free%1\"").arg(i);
        const QByteArray request =
            post("/v1/check", "{\"names\":[" + names.join(u',').toLatin1() + "],\"tlds\":\"zz\"}");
        QTcpSocket client;
        QByteArray got;
        connect(&client, &QTcpSocket::readyRead, [&] { got += client.readAll(); });
        client.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(client.waitForConnected(10000));
        client.write(request);
        // One server, one lookup at a time: the first query, answered, gives the first line.
        QVERIFY(QTest::qWaitFor([&] { return registry->queries.size() == 1; }, 20000));
        registry->answerAll();
        QVERIFY(QTest::qWaitFor([&] { return got.contains("free0.zz"); }, 20000));
        QCOMPARE(checksRunning(), 1);
        client.abort();
        QTRY_COMPARE_WITH_TIMEOUT(checksRunning(), 0, 20000);
        const qsizetype asked = registry->queries.size();
        registry->answerAll();
        QCOMPARE(checksRunning(), 0);
        QCOMPARE(registry->queries.size(), asked);
        QVERIFY2(asked <= 3, qPrintable(registry->queries.join(u' ')));
    }

    // Two clients at once against a server whose table allows one lookup at a time: it
    // never has two in flight, whoever asked, and each client gets all of its results.
    void twoClientsShareOneLimit() {
        registry->answerAtOnce = false;
        startServer();
        const auto request = [](const char* prefix) {
            QByteArray names;
            for (int i = 0; i < 3; ++i)
                names += QByteArray(i ? "," : "") + '"' + prefix + QByteArray::number(i) + '"';
            return post("/v1/check", "{\"names\":[" + names + "],\"tlds\":\"zz\"}");
        };
        QTcpSocket a;
        QTcpSocket b;
        QByteArray gotA;
        QByteArray gotB;
        connect(&a, &QTcpSocket::readyRead, [&] { gotA += a.readAll(); });
        connect(&b, &QTcpSocket::readyRead, [&] { gotB += b.readAll(); });
        a.connectToHost(QHostAddress::LocalHost, port);
        b.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(a.waitForConnected(10000) && b.waitForConnected(10000));
        a.write(request("freea"));
        b.write(request("freeb"));
        const auto ended = [&] {
            return a.state() == QAbstractSocket::UnconnectedState &&
                   b.state() == QAbstractSocket::UnconnectedState;
        };
        int most = 0;
        while (!ended()) {
            QVERIFY(QTest::qWaitFor([&] { return registry->heldCount() > 0 || ended(); }, 20000));
            // Room for the other client's lookup to arrive, were each run paced on its own.
            QTest::qWait(300);
            most = qMax(most, registry->heldCount());
            registry->answerAll();
        }
        QCOMPARE(most, 1);
        QCOMPARE(registry->queries.size(), 6);
        QCOMPARE(gotA.count("\"verdict\":\"available\""), 3);
        QCOMPARE(gotB.count("\"verdict\":\"available\""), 3);
    }
};

QTEST_GUILESS_MAIN(TestHttpServer)
#include "tst_httpserver.moc"
