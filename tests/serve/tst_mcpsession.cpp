// SPDX-License-Identifier: MIT
// One MCP session without a transport: what each message gets back, as a table, and that
// no message leaves from within receive().

#include "mcpsession.h"
#include "registrydata.h"
#include "service.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>

class TestMcpSession : public QObject {
    Q_OBJECT

    std::unique_ptr<Service> service;

  private slots:
    void initTestCase() {
        QString error;
        auto data = registries::RegistryData::load({}, &error);
        QVERIFY2(data, qPrintable(error));
        ServiceSetup setup;
        setup.data = *data;
        service = std::make_unique<Service>(std::move(setup));
    }

    void answers_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<int>("kind");      // McpSession::Received::Kind
        QTest::addColumn<int>("errorCode"); // 0: a result
        QTest::addColumn<QString>("field"); // of the result, or of the error's message
        const int request = McpSession::Received::Request;
        const int other = McpSession::Received::Other;
        const int invalid = McpSession::Received::Invalid;
        QTest::newRow("not JSON") << QByteArray("{\"jsonrpc\":") << invalid << -32700 << "not JSON";
        QTest::newRow("a batch") << QByteArray(
                                        "[{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}]")
                                 << invalid << -32600 << "batches";
        QTest::newRow("no jsonrpc")
            << QByteArray("{\"id\":1,\"method\":\"ping\"}") << invalid << -32600 << "jsonrpc";
        QTest::newRow("an object id")
            << QByteArray("{\"jsonrpc\":\"2.0\",\"id\":{},\"method\":\"ping\"}") << invalid
            << -32600 << "id";
        QTest::newRow("unknown method")
            << QByteArray("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"resources/list\"}") << request
            << -32601 << "resources/list";
        QTest::newRow("unknown tool")
            << QByteArray("{\"jsonrpc\":\"2.0\",\"id\":\"a\",\"method\":\"tools/call\",\"params\":"
                          "{\"name\":\"whois\"}}")
            << request << -32602 << "whois";
        QTest::newRow("history without a store")
            << QByteArray("{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/call\",\"params\":"
                          "{\"name\":\"history\",\"arguments\":{\"names\":[\"a.com\"]}}}")
            << request << -32602 << "history";
        QTest::newRow("arguments not an object")
            << QByteArray("{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"tools/call\",\"params\":"
                          "{\"name\":\"check_domains\",\"arguments\":[]}}")
            << request << -32602 << "arguments";
        QTest::newRow("ping") << QByteArray("{\"jsonrpc\":\"2.0\",\"id\":4,\"method\":\"ping\"}")
                              << request << 0 << "";
        QTest::newRow("an older version")
            << QByteArray("{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"initialize\",\"params\":"
                          "{\"protocolVersion\":\"2024-11-05\"}}")
            << request << 0 << "protocolVersion";
        QTest::newRow("a notification")
            << QByteArray("{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}") << other
            << 0 << "";
        QTest::newRow("a response")
            << QByteArray("{\"jsonrpc\":\"2.0\",\"id\":9,\"result\":{}}") << other << 0 << "";
    }
    void answers() {
        QFETCH(QByteArray, message);
        QFETCH(int, kind);
        QFETCH(int, errorCode);
        QFETCH(QString, field);
        McpSession session(*service);
        QList<QByteArray> out;
        connect(&session, &McpSession::outgoing, this,
                [&](const QByteArray& m, const QJsonValue&, bool) { out << m; });
        const McpSession::Received got = session.receive(message);
        QCOMPARE(int(got.kind), kind);
        QVERIFY(out.isEmpty()); // never from within receive()
        QJsonObject reply;
        if (kind == McpSession::Received::Invalid) {
            reply = QJsonDocument::fromJson(got.reply).object();
        } else if (kind == McpSession::Received::Request) {
            QVERIFY(QTest::qWaitFor([&] { return !out.isEmpty(); }, 5000));
            QCOMPARE(out.size(), 1);
            reply = QJsonDocument::fromJson(out.first()).object();
            QCOMPARE(reply.value("id"), got.id);
        } else {
            QTest::qWait(0);
            QVERIFY(out.isEmpty());
            return;
        }
        QCOMPARE(reply.value("jsonrpc").toString(), QStringLiteral("2.0"));
        if (errorCode != 0) {
            const QJsonObject error = reply.value("error").toObject();
            QCOMPARE(error.value("code").toInt(), errorCode);
            QVERIFY2(error.value("message").toString().contains(field),
                     qPrintable(error.value("message").toString()));
        } else {
            QVERIFY(reply.contains("result"));
            if (!field.isEmpty())
                QCOMPARE(reply.value("result").toObject().value(field).toString(),
                         QStringLiteral("2025-11-25"));
        }
    }
};

QTEST_GUILESS_MAIN(TestMcpSession)
#include "tst_mcpsession.moc"
