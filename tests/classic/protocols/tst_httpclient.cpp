// SPDX-License-Identifier: MIT
// The HTTP client: its URL and Proxy setters, the request it sends, and how it reads
// well-formed, malformed and hostile responses from scripted loopback peers.

#include "httpclient.h"
#include "scriptedpeer.h"

#include <QtTest>

#include <string>
#include <vector>

// Drives the TagHTTP component at three levels: its setters with no network, the free functions
// http::chunkSize and http::contentLength, and whole exchanges with a ScriptedPeer on the loopback
// interface. The data functions fill rows of input and expected results, and the test function of
// the same stem fetches the columns by name and type and compares. An exchange runs in a fixed
// order: the peer is built first, because its port goes into the URL or proxy, then the component
// gets its URL and Execute runs against the peer's script. Most exchanges go through Client, which
// records the component's events as text, so tests can compare the order of events as well as
// status, headers and body. Components and peers are local to a test function, so no state passes
// from one row to the next.
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(ScriptedPeer::Script)

// Failed comparisons show the bytes, escaped.
namespace QTest {
// This specialisation has to be visible before the first comparison of two std::string values, or
// the primary template would be instantiated instead. The QByteArray overload allocates the
// returned buffer, and the test framework frees it.
template <> inline char* toString(const std::string& s) {
    return toString(QByteArray::fromStdString(s));
}
} // namespace QTest

// Qt Test finds tests through the private slots: a slot ending in _data runs before its partner
// and fills the partner's table, and the partner then runs once per row. A new test must be
// declared here to be run.
class TestHttpClient : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();

    void setURL_data();
    void setURL();
    void setterSequence_data();
    void setterSequence();
    void setterErrorTextFromHandler();

    void chunkSize_data();
    void chunkSize();
    void contentLength_data();
    void contentLength();

    void request_data();
    void request();
    void response_data();
    void response();
    void eventsInOrder_data();
    void eventsInOrder();
    void closeSeenBeforeFirstLine();
    void failures_data();
    void failures();
    void openFailureSendsNothing();
    void cancelWhileWaiting();
    void survivesFailure();
};

void TestHttpClient::initTestCase() {
    // initTestCase runs once before the first test function, so the type is registered before a
    // data function uses it for a column.
    qRegisterMetaType<std::string>();
}

// ---- setters ----------------------------------------------------------------------------

void TestHttpClient::setURL_data() {
    // The server and path columns matter for accepted rows. For refused ones setURL checks that
    // the earlier URL is still in place and leaves these two columns unused.
    QTest::addColumn<std::string>("url");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<std::string>("server");
    QTest::addColumn<std::string>("path");

    const std::string no;
    // The scheme is matched without regard to case, but nothing is normalised: URL() must return
    // the text exactly as given and the server keeps its capitals.
    QTest::newRow("upper-case scheme kept")
        << std::string("HTTP://Gw.Example/cgi-bin/whois?x") << true << std::string("Gw.Example")
        << std::string("/cgi-bin/whois?x");
    QTest::newRow("no path") << std::string("http://gw.example") << true
                             << std::string("gw.example") << std::string("/");
    // The port is not split off. Server holds host and port together, in the same form a proxy
    // value has.
    QTest::newRow("port stays in server")
        << std::string("http://gw.example:8080/whois?x") << true << std::string("gw.example:8080")
        << std::string("/whois?x");
    // The split looks for a slash and not for a question mark, so without a slash the query stays
    // in the server part and the path falls back to "/".
    QTest::newRow("query before any slash") << std::string("http://gw.example?x") << true
                                            << std::string("gw.example?x") << std::string("/");
    QTest::newRow("split at first slash only")
        << std::string("http://gw.example/a/b?c/d") << true << std::string("gw.example")
        << std::string("/a/b?c/d");
    // An empty server passes the setter. It is refused later, when the connection is opened, as
    // openFailureSendsNothing shows.
    QTest::newRow("nothing after scheme")
        << std::string("http://") << true << no << std::string("/");
    // The longest server that is accepted. The row with 255 characters below is the other side of
    // this limit.
    QTest::newRow("server of 254 characters") << "http://" + std::string(254, 'h') + "/p" << true
                                              << std::string(254, 'h') << std::string("/p");
    QTest::newRow("https") << std::string("https://gw.example/") << false << no << no;
    QTest::newRow("other scheme") << std::string("ftp://gw.example/") << false << no << no;
    QTest::newRow("scheme cut short") << std::string("http:/") << false << no << no;
    QTest::newRow("empty") << std::string() << false << no << no;
    QTest::newRow("leading blank") << std::string(" http://gw.example/") << false << no << no;
    QTest::newRow("server of 255 characters")
        << "http://" + std::string(255, 'h') + "/p" << false << no << no;
    // The URL goes into the request line as it stands, so a line break in it would end that line
    // early and turn the rest into a header line of its own.
    QTest::newRow("line break in query")
        << std::string("http://gw.example/w?x\r\nX-Injected: 1") << false << no << no;
    // The explicit length of 23 is needed because the constructor without a length would stop at
    // the zero byte and test a valid URL: 21 characters before it, the zero byte itself, and the
    // "y".
    QTest::newRow("zero byte") << std::string("http://gw.example/w?x\0y", 23) << false << no << no;
}

void TestHttpClient::setURL() {
    QFETCH(std::string, url);
    QFETCH(bool, accepted);
    QFETCH(std::string, server);
    QFETCH(std::string, path);

    TagHTTP http;
    const std::string before = "http://before.example/old";
    // A valid URL is set before the handler is installed, so errors records just the assignment
    // under test, and a refused row has a known earlier state to compare with.
    http.SetURL(before);
    std::vector<std::string> errors;
    http.OnError = [&](QObject* sender, std::string& msg) {
        // A failed comparison here returns from the lambda and not from setURL, so the test is
        // marked as failed but carries on.
        QCOMPARE(sender, &http);
        errors.push_back(msg);
    };

    if (accepted) {
        http.SetURL(url);
        QCOMPARE(http.URL(), url);
        QCOMPARE(http.Server, server);
        QCOMPARE(http.Path(), path);
        QVERIFY(errors.empty());
        return;
    }
    try {
        http.SetURL(url);
        QFAIL("the URL was accepted");
    } catch (const ESocketError& e) {
        QCOMPARE(e.Message(), std::string("Invalid URL"));
    }
    // A refusal is reported twice, once through OnError and once as the exception, with the same
    // text. Comparing the whole vector also proves that the handler ran exactly once.
    QCOMPARE(errors, std::vector<std::string>{"Invalid URL"});
    // A refused value changes nothing.
    QCOMPARE(http.URL(), before);
    // Server is derived from the URL, so it must not have moved to the refused value either.
    QCOMPARE(http.Server, std::string("before.example"));
    QCOMPARE(http.Path(), std::string("/old"));
}

// Each step is "U" (URL) or "P" (Proxy) followed by the value assigned; only the last step
// may fail, with the error given.
void TestHttpClient::setterSequence_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("error");
    QTest::addColumn<std::string>("server");
    QTest::addColumn<std::string>("proxy");
    QTest::addColumn<std::string>("url");

    const std::string gw = "http://gw.example:81/w?x";
    // Server is the connection target: it follows the proxy while one is set, whereas URL() keeps
    // the address asked for.
    QTest::newRow("proxy after url moves the target")
        << QStringList{"Uhttp://gw.example:81/w?x", "Pproxy.example:8080"} << QString()
        << std::string("proxy.example:8080") << std::string("proxy.example:8080") << gw;
    // Same values in the other order with the same result, so callers may set URL and proxy in
    // either order.
    QTest::newRow("url after proxy keeps the target")
        << QStringList{"Pproxy.example:8080", "Uhttp://gw.example:81/w?x"} << QString()
        << std::string("proxy.example:8080") << std::string("proxy.example:8080") << gw;
    // With no colon in the value the proxy stays empty, and Server stays with the URL's own host
    // and port.
    QTest::newRow("proxy without port refused")
        << QStringList{"Uhttp://gw.example:81/w?x", "Pproxy.example"}
        << QString("Proxy port is required") << std::string("gw.example:81") << std::string() << gw;
    QTest::newRow("bad proxy keeps the old proxy")
        << QStringList{"Uhttp://gw.example:81/w?x", "Pproxy.example:8080", "Pother"}
        << QString("Proxy port is required") << std::string("proxy.example:8080")
        << std::string("proxy.example:8080") << gw;
    // "gw.example" has no scheme and is refused. Neither the stored URL nor the proxy target may
    // change.
    QTest::newRow("bad url keeps the proxy target")
        << QStringList{"Pproxy.example:8080", "Uhttp://gw.example:81/w?x", "Ugw.example"}
        << QString("Invalid URL") << std::string("proxy.example:8080")
        << std::string("proxy.example:8080") << gw;
    // The last step is a bare "P", so the value is empty. An empty proxy is no error although it
    // has no port; it switches back to a direct connection.
    QTest::newRow("clearing the proxy restores the url server")
        << QStringList{"Uhttp://gw.example:81/w?x", "Pproxy.example:8080", "P"} << QString()
        << std::string("gw.example:81") << std::string() << gw;
    // With no URL to fall back on, clearing the proxy leaves Server empty instead of keeping the
    // old proxy address.
    QTest::newRow("clearing the proxy before any url")
        << QStringList{"Pproxy.example:8080", "P"} << QString() << std::string() << std::string()
        << std::string();
    // The setter asks for the colon and not for digits after it, so an empty port is accepted and
    // stored as given.
    QTest::newRow("proxy port is not checked further")
        << QStringList{"Uhttp://gw.example:81/w?x", "Pproxy.example:"} << QString()
        << std::string("proxy.example:") << std::string("proxy.example:") << gw;
}

void TestHttpClient::setterSequence() {
    QFETCH(QStringList, steps);
    QFETCH(QString, error);
    QFETCH(std::string, server);
    QFETCH(std::string, proxy);
    QFETCH(std::string, url);

    TagHTTP http;
    std::vector<std::string> errors;
    http.OnError = [&](QObject*, std::string& msg) { errors.push_back(msg); };
    QString raised;
    for (const QString& step : steps) {
        // Checked before each step, so a row whose first or middle step throws is reported here
        // instead of having its later steps run on.
        QVERIFY2(raised.isEmpty(), "only the last step may fail");
        // Everything behind the first letter is the value: "Pproxy.example:8080" gives
        // "proxy.example:8080", and "P" alone gives an empty string.
        const std::string value = step.mid(1).toStdString();
        try {
            // A step that does not start with "U" is taken as a proxy step, so a mistyped letter
            // in a row would not be noticed here.
            if (step.startsWith('U'))
                http.SetURL(value);
            else
                http.SetProxy(value);
        } catch (const ESocketError& e) {
            raised = QString::fromStdString(e.Message());
        }
    }
    QCOMPARE(raised, error);
    // One failure must mean one call of the handler, and a sequence without failure must not call
    // it at all.
    QCOMPARE(errors.size(), error.isEmpty() ? std::size_t(0) : std::size_t(1));
    QCOMPARE(http.Server, server);
    QCOMPARE(http.Proxy(), proxy);
    QCOMPARE(http.URL(), url);
}

void TestHttpClient::setterErrorTextFromHandler() {
    // The setters report through the component's error path, so a handler's text becomes
    // the exception's message.
    TagHTTP http;
    // The message arrives by non-const reference, so the handler edits it in place before the
    // exception is built from it.
    http.OnError = [](QObject*, std::string& msg) { msg = "handler: " + msg; };
    try {
        http.SetProxy("noport");
        QFAIL("no exception");
    } catch (const ESocketError& e) {
        QCOMPARE(e.Message(), std::string("handler: Proxy port is required"));
    }
    try {
        http.SetURL("gopher://x/");
        QFAIL("no exception");
    } catch (const ESocketError& e) {
        QCOMPARE(e.Message(), std::string("handler: Invalid URL"));
    }
}

// ---- number parsers ---------------------------------------------------------------------

void TestHttpClient::chunkSize_data() {
    QTest::addColumn<std::string>("line");
    QTest::addColumn<int>("size");

    // The parameter types fix the column types. Values streamed into a row must match the declared
    // columns exactly, and a bare string literal would not match std::string.
    const auto row = [](const char* name, std::string line, int size) {
        QTest::newRow(name) << std::move(line) << size;
    };
    row("small", "4", 4);
    // Hexadecimal 1a is 1 * 16 + 10 = 26. Both letter cases must give the same value.
    row("lower case", "1a", 26);
    row("upper case", "1A", 26);
    row("zero", "0", 0);
    // The limit is on the value and not on the number of digits: sixteen digits are fine here
    // because the value is 16.
    row("leading zeros beyond eight digits", "0000000000000010", 16);
    row("largest positive", "7fffffff", 2147483647);
    // The 32 bits are read as a signed number, so a set top bit gives a negative size. The
    // expected value is written as a subtraction because 2147483648 does not fit an int.
    row("top bit set is negative", "80000000", -2147483647 - 1);
    // This value coincides with the -1 used for refused lines, so a caller cannot tell the two
    // apart and has to treat a negative size as no usable chunk.
    row("all 32 bits set", "FFFFFFFF", -1);
    row("33 bits", "100000000", -1);
    row("beyond 64 bits", "fffffffffffffffffffffff1", -1);
    // This is 2^64 + 4. A parser that adds up digits in 64 bits without an overflow check would
    // wrap to 4 and accept it.
    row("64 bits that wrap to a small value", "10000000000000004", -1);
    // The whole line has to be hexadecimal digits. An extension is not cut off first, so it makes
    // the line invalid; a row in response_data shows what that does to a body.
    row("extension", "1a;ext=1", -1);
    row("leading blank", " 4", -1);
    row("trailing blank", "4 ", -1);
    row("empty", "", -1);
    row("sign", "+4", -1);
    row("hex prefix", "0x10", -1);
    row("not hexadecimal", "g", -1);
}

void TestHttpClient::chunkSize() {
    QFETCH(std::string, line);
    QFETCH(int, size);
    QCOMPARE(http::chunkSize(line), size);
}

void TestHttpClient::contentLength_data() {
    QTest::addColumn<std::string>("value");
    QTest::addColumn<int>("count");

    const auto row = [](const char* name, std::string value, int count) {
        QTest::newRow(name) << std::move(value) << count;
    };
    row("plain", "42", 42);
    row("zero", "0", 0);
    // Blanks are accepted in front but not behind, and a sign is accepted too. This is looser than
    // chunkSize, which refuses both.
    row("leading blanks", "  42", 42);
    row("plus sign", "+42", 42);
    // A negative number is passed on as it is and not turned into -1, so the caller has to deal
    // with any value below zero.
    row("negative", "-5", -5);
    // One blank behind the digits is enough to refuse the value. This matters when the length is
    // the last header line; see the 404 row in response_data.
    row("blank from the closing empty line", "42 ", -1);
    row("empty", "", -1);
    row("letters", "abc", -1);
    row("digits then letters", "42x", -1);
    row("sign alone", "-", -1);
    row("largest", "2147483647", 2147483647);
    // Both ends of the int range are valid values, and one past the upper end gives -1 instead of
    // wrapping.
    row("smallest", "-2147483648", -2147483647 - 1);
    row("one past the largest", "2147483648", -1);
    row("far beyond 64 bits", "99999999999999999999999", -1);
}

void TestHttpClient::contentLength() {
    QFETCH(std::string, value);
    QFETCH(int, count);
    QCOMPARE(http::contentLength(value), count);
}

// ---- exchanges with scripted peers -------------------------------------------------------

namespace {

using Script = ScriptedPeer::Script;

std::string peerAddress(const ScriptedPeer& peer) {
    // The result has the host:port form that fits both a URL's server part and SetProxy.
    return "127.0.0.1:" + std::to_string(peer.port());
}

// "{peer}" in a URL stands for the scripted peer's address.
std::string withPeer(std::string text, const ScriptedPeer& peer) {
    const std::string mark = "{peer}";
    // The search starts again from the beginning after each replacement. It ends because the
    // inserted address does not contain the mark.
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark))
        text.replace(at, mark.size(), peerAddress(peer));
    return text;
}

// A component ready for loopback exchanges, with every event written to a log.
struct Client {
    TagHTTP http;
    std::vector<std::string> log;

    // The handlers capture this, so a Client must stay where it was built: a copy would log into
    // the original. Tests with silent peers pass a shorter time-out, because they have to wait it
    // out.
    explicit Client(int timeOut = 5) {
        http.SetWinsockLoaded(true);
        http.SetTimeOut(timeOut);
        http.OnOpen = [this](QObject*) { log.push_back("open"); };
        http.OnSending = [this](QObject*) { log.push_back("sending"); };
        http.OnClosing = [this](QObject*) { log.push_back("closing"); };
        http.OnClosed = [this](QObject*) { log.push_back("closed"); };
        http.OnCancel = [this](QObject*) { log.push_back("cancel"); };
        // Percentage and total are logged in this order, so "progress 100 5" means 100 percent of
        // 5 bytes.
        http.OnProgress = [this](QObject*, int perc, int total) {
            log.push_back("progress " + std::to_string(perc) + " " + std::to_string(total));
        };
        http.OnError = [this](QObject*, std::string& msg) { log.push_back("error " + msg); };
    }
    std::string body() const { return http.ResponseBody().Data(); }
    // The list holds the status line first, then the header lines as they came, and the empty line
    // that closes the block as its last entry.
    std::vector<std::string> headers() const { return http.ResponseHeaders().Strings; }
};

// Reads the request, sends the answer, closes.
Script answer(const QByteArray& reply) {
    // Waiting for the empty line that ends the request makes sure the peer has it complete before
    // it answers and closes, so request() can compare the received bytes in full.
    return Script().readUntil("\r\n\r\n").send(reply).close();
}

} // namespace

void TestHttpClient::request_data() {
    QTest::addColumn<std::string>("url");
    QTest::addColumn<bool>("viaProxy");
    QTest::addColumn<std::string>("target");
    QTest::addColumn<std::string>("host");

    // The path has 15 + 300 = 315 characters, so it exceeds the 255 allowed for a request target
    // with or without a server in front.
    const std::string longPath = "/cgi-bin/whois?" + std::string(300, 'q');
    QTest::newRow("direct with query")
        << std::string("http://{peer}/cgi-bin/whois?example.com") << false
        << std::string("/cgi-bin/whois?example.com") << std::string("{peer}");
    QTest::newRow("direct without path")
        << std::string("http://{peer}") << false << std::string("/") << std::string("{peer}");
    QTest::newRow("direct, upper-case scheme") << std::string("HTTP://{peer}/w?x") << false
                                               << std::string("/w?x") << std::string("{peer}");
    // The target is shortened without an error: the 15 fixed characters and 240 of the 300 letters
    // remain.
    QTest::newRow("direct, target cut to 255")
        << "http://{peer}" + longPath << false << longPath.substr(0, 255) << std::string("{peer}");
    // A proxy needs the absolute URL to know where to forward the request, while Host still names
    // the URL's server and not the proxy.
    QTest::newRow("proxy gets the whole url")
        << std::string("http://gw.example/cgi-bin/whois?example.com") << true
        << std::string("http://gw.example/cgi-bin/whois?example.com") << std::string("gw.example");
    QTest::newRow("proxy, url as stored")
        << std::string("HTTP://Gw.Example:8080/w?x") << true
        << std::string("HTTP://Gw.Example:8080/w?x") << std::string("Gw.Example:8080");
    // The limit counts the whole target. Scheme and server take 17 characters and the fixed path
    // 15, which leaves room for 223 letters.
    QTest::newRow("proxy, target cut to 255")
        << "http://gw.example" + longPath << true << ("http://gw.example" + longPath).substr(0, 255)
        << std::string("gw.example");
}

void TestHttpClient::request() {
    QFETCH(std::string, url);
    QFETCH(bool, viaProxy);
    QFETCH(std::string, target);
    QFETCH(std::string, host);

    // A further header stands behind Content-Length on purpose: a length in the last header line
    // is not applied, as the 404 row in response_data shows.
    ScriptedPeer peer(answer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nServer: s\r\n\r\nok"));
    Client client;
    client.http.SetURL(withPeer(url, peer));
    // With the proxy set, the connection goes to the peer, so the host name in the URL does not
    // have to resolve.
    if (viaProxy) client.http.SetProxy(peerAddress(peer));
    QCOMPARE(client.http.Execute(), 200);
    // The peer has to be finished before its record is read, or the comparison could see an
    // incomplete request.
    QVERIFY(peer.waitFinished(1));
    const std::string expected = "GET " + withPeer(target, peer) + " HTTP/1.1\r\n" +
                                 "Host: " + withPeer(host, peer) + "\r\n" +
                                 "Accept: */*\r\n"
                                 "Connection: close\r\n"
                                 "\r\n";
    // Comparing the complete bytes means that an added, missing or reordered header line fails the
    // test, not just a wrong target.
    QCOMPARE(peer.received(0).toStdString(), expected);
    QCOMPARE(peer.connections(), 1);
    QCOMPARE(client.body(), std::string("ok"));
}

void TestHttpClient::response_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("chunked");
    QTest::addColumn<std::string>("body");
    QTest::addColumn<QStringList>("headers");

    const QByteArray chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // The empty string at the end is the line that closes the header block, which the component
    // keeps as an entry.
    const QStringList chunkedHeaders{"HTTP/1.1 200 OK", "Transfer-Encoding: chunked", ""};
    const std::string alphabet = "abcdefghijklmnopqrstuvwxyz";
    // The length is given because the data contains a zero byte, at which a plain C string would
    // end.
    const QByteArray gzipBytes("\x1f\x8b\x00\x08", 4);

    // The body stops after five bytes. What the peer sent beyond that is not taken in, and it is
    // no error.
    QTest::newRow("length, further headers after it")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nX-After: 1\r\n\r\nhello, and more")
        << 200 << false << std::string("hello")
        << QStringList{"HTTP/1.1 200 OK", "Content-Length: 5", "X-After: 1", ""};
    QTest::newRow("length zero")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nX: 1\r\n\r\nignored") << 200 << false
        << std::string() << QStringList{"HTTP/1.1 200 OK", "Content-Length: 0", "X: 1", ""};
    // The announced 5 is not applied when the length is the last header line, so all 12 bytes up
    // to the close form the body. Rows that need the length to count therefore put another header
    // behind it.
    QTest::newRow("404 page, length as last header reads to the close")
        << QByteArray("HTTP/1.0 404 Not Found\r\nContent-Length: 5\r\n\r\nNo such page") << 404
        << false << std::string("No such page")
        << QStringList{"HTTP/1.0 404 Not Found", "Content-Length: 5", ""};
    QTest::newRow("no length, no chunking")
        << QByteArray("HTTP/1.1 200 OK\r\nServer: s\r\n\r\nline 1\r\nline 2\r\n") << 200 << false
        << std::string("line 1\r\nline 2\r\n") << QStringList{"HTTP/1.1 200 OK", "Server: s", ""};
    // Five of the announced 100 bytes come before the close. A close ends the body normally, so
    // the caller gets the short body and no exception.
    QTest::newRow("length shorter than announced")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100\r\nX: 1\r\n\r\nshort") << 200 << false
        << std::string("short")
        << QStringList{"HTTP/1.1 200 OK", "Content-Length: 100", "X: 1", ""};
    // The value parses as -3, and a negative length is treated as if there were none.
    QTest::newRow("negative length reads to the close")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: -3\r\nX: 1\r\n\r\nall of it") << 200
        << false << std::string("all of it")
        << QStringList{"HTTP/1.1 200 OK", "Content-Length: -3", "X: 1", ""};
    // A bare line feed ends a line just as the pair does. The row also shows that a redirect is
    // not followed: 301 is returned with its own three-byte body.
    QTest::newRow("line feeds only")
        << QByteArray("HTTP/1.1 301 Moved\nContent-Length: 3\nLocation: /x\n\nabcdef") << 301
        << false << std::string("abc")
        << QStringList{"HTTP/1.1 301 Moved", "Content-Length: 3", "Location: /x", ""};
    // A status that cannot be read gives -1 but does not stop the exchange: headers and body are
    // still read and kept.
    QTest::newRow("status line without blank")
        << QByteArray("HTTP/1.1\r\nContent-Length: 2\r\nX: 1\r\n\r\nok") << -1 << false
        << std::string("ok") << QStringList{"HTTP/1.1", "Content-Length: 2", "X: 1", ""};
    QTest::newRow("status not a number")
        << QByteArray("HTTP/1.1 2x0 OK\r\nContent-Length: 2\r\nX: 1\r\n\r\nok") << -1 << false
        << std::string("ok") << QStringList{"HTTP/1.1 2x0 OK", "Content-Length: 2", "X: 1", ""};
    QTest::newRow("status beyond 32 bits")
        << QByteArray("HTTP/1.1 99999999999 OK\r\nContent-Length: 2\r\nX: 1\r\n\r\nok") << -1
        << false << std::string("ok")
        << QStringList{"HTTP/1.1 99999999999 OK", "Content-Length: 2", "X: 1", ""};
    // Gateways send long cookie and policy lines: up to 8 KiB with the line end, each is
    // read whole and kept as it came.
    const QByteArray cookie = "Set-Cookie: id=" + QByteArray(300, 'k');
    // The name and its colon and blank take 25 bytes and the line end 2, hence 27: the line is
    // exactly as long as the limit allows. The row for an over-long line in failures_data goes
    // beyond it.
    const QByteArray policy = "Content-Security-Policy: " + QByteArray(kMaxLineBytes - 27, 'p');
    QTest::newRow("long header lines")
        << "HTTP/1.1 200 OK\r\n" + cookie + "\r\n" + policy +
               "\r\nContent-Length: 2\r\nX: 1\r\n\r\nok"
        << 200 << false << std::string("ok")
        << QStringList{"HTTP/1.1 200 OK", cookie, policy, "Content-Length: 2", "X: 1", ""};
    // Lines are not joined. The continuation keeps its leading blank and stands as a separate
    // entry.
    QTest::newRow("folded header line is an entry of its own")
        << QByteArray("HTTP/1.1 200 OK\r\nX-Note: a\r\n b\r\nContent-Length: 1\r\nY: 1\r\n\r\nz")
        << 200 << false << std::string("z")
        << QStringList{"HTTP/1.1 200 OK", "X-Note: a", " b", "Content-Length: 1", "Y: 1", ""};
    // The partial line is dropped and ends the block; the body then ends at the close.
    QTest::newRow("close inside a header line")
        << QByteArray("HTTP/1.1 200 OK\r\nServer: s\r\nContent-Ty") << 200 << false << std::string()
        << QStringList{"HTTP/1.1 200 OK", "Server: s", ""};
    // A read that starts after the peer's close ends at once with what there is, instead
    // of waiting out the time-out.
    QTest::newRow("close right after a header line")
        << QByteArray("HTTP/1.1 200 OK\r\nServer: s\r\n") << 200 << false << std::string()
        << QStringList{"HTTP/1.1 200 OK", "Server: s", ""};
    // The single empty entry shows that the header block was entered and ended at once. In
    // closeSeenBeforeFirstLine it is not entered, and the list has no entry at all.
    QTest::newRow("close before the first line")
        << QByteArray() << -1 << false << std::string() << QStringList{""};
    // The size line announces hexadecimal 10, so 16 bytes, but the close comes after 8. Those 8
    // are kept, and no exception is raised.
    QTest::newRow("close inside a chunk")
        << chunked + "10\r\nonly six" << 200 << true << std::string("only six") << chunkedHeaders;

    QTest::newRow("chunked") << chunked + "4\r\nno m\r\n4\r\natch\r\n0\r\n\r\n"
                             << 200 << true << std::string("no match") << chunkedHeaders;
    QTest::newRow("chunk size in upper case")
        << chunked + "1A\r\n" + alphabet.c_str() + "\r\n0\r\n\r\n"
        << 200 << true << alphabet << chunkedHeaders;
    QTest::newRow("chunk size in lower case")
        << chunked + "1a\r\n" + alphabet.c_str() + "\r\n0\r\n\r\n"
        << 200 << true << alphabet << chunkedHeaders;
    // chunkSize gives -1 for this line, and that ends the body quietly: the earlier chunk is kept,
    // the status stays 200 and nothing is thrown.
    QTest::newRow("chunk extension ends the body")
        << chunked + "4\r\nno m\r\n1a;ext=1\r\n" + alphabet.c_str() + "\r\n0\r\n\r\n"
        << 200 << true << std::string("no m") << chunkedHeaders;
    QTest::newRow("blank in chunk size ends the body")
        << chunked + "4\r\nno m\r\n 4\r\natch\r\n0\r\n\r\n"
        << 200 << true << std::string("no m") << chunkedHeaders;
    // The size is 2^32 + 4. Cut to 32 bits it would be 4 and "atch" would be added to the body, so
    // the expected text shows that no such cut takes place.
    QTest::newRow("33-bit chunk size ends the body")
        << chunked + "4\r\nno m\r\n100000004\r\natch\r\n0\r\n\r\n"
        << 200 << true << std::string("no m") << chunkedHeaders;
    QTest::newRow("64-bit overflow ends the body")
        << chunked + "4\r\nno m\r\n10000000000000004\r\natch\r\n0\r\n\r\n"
        << 200 << true << std::string("no m") << chunkedHeaders;
    // Read as a signed 32-bit number this is -4, which must end the body and not be used as a
    // count.
    QTest::newRow("negative 32-bit chunk size ends the body")
        << chunked + "4\r\nno m\r\nfffffffc\r\natch\r\n0\r\n\r\n"
        << 200 << true << std::string("no m") << chunkedHeaders;
    // One empty line before a size line is skipped, which is how the line break behind the chunk
    // data is passed over. A second one is read as a size, gives -1 and ends the body.
    QTest::newRow("two empty lines end the body")
        << chunked + "4\r\nno m\r\n\r\n4\r\natch\r\n0\r\n\r\n"
        << 200 << true << std::string("no m") << chunkedHeaders;
    // The same single skip applies before the first chunk, where there is no chunk data whose line
    // break it could be.
    QTest::newRow("first size line empty, second read")
        << chunked + "\r\n4\r\nno m\r\n0\r\n\r\n"
        << 200 << true << std::string("no m") << chunkedHeaders;
    // Had the length been used, the body would be the two bytes "4\r" of the chunk framing.
    QTest::newRow("chunked wins over length")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n"
                      "4\r\nno m\r\n0\r\n\r\n")
        << 200 << true << std::string("no m")
        << QStringList{"HTTP/1.1 200 OK", "Content-Length: 2", "Transfer-Encoding: chunked", ""};
    // The word is found in a list and without regard to case. The chunk framing is removed, but
    // the content is handed over still coded.
    QTest::newRow("coded and chunked, bytes kept as they are")
        << "HTTP/1.1 200 OK\r\nTransfer-Encoding: GZIP, Chunked\r\n\r\n4\r\n" + gzipBytes +
               "\r\n0\r\n\r\n"
        << 200 << true << gzipBytes.toStdString()
        << QStringList{"HTTP/1.1 200 OK", "Transfer-Encoding: GZIP, Chunked", ""};
}

void TestHttpClient::response() {
    QFETCH(QByteArray, reply);
    QFETCH(int, status);
    QFETCH(bool, chunked);
    QFETCH(std::string, body);
    QFETCH(QStringList, headers);

    ScriptedPeer peer(answer(reply));
    Client client;
    client.http.SetURL("http://" + peerAddress(peer) + "/w?x");
    QCOMPARE(client.http.Execute(), status);
    QCOMPARE(client.http.IsChunked(), chunked);
    QCOMPARE(client.body(), body);
    // The stream is rewound after reading, so a caller can read the body from its start without
    // seeking.
    QCOMPARE(client.http.ResponseBody().Position(), std::size_t(0));
    std::vector<std::string> expected;
    for (const QString& h : headers)
        expected.push_back(h.toStdString());
    QCOMPARE(client.headers(), expected);
    // Execute must leave no open socket behind, however the body ended.
    QVERIFY(!client.http.HasSocket());
}

void TestHttpClient::eventsInOrder_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("events");

    // "closed" is logged at the end of the transfer and again after "closing", so a single
    // "closed" does not mean that the connection is gone.
    QTest::newRow("length") << QByteArray(
                                   "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nX: 1\r\n\r\nhello")
                            << QStringList{"open",   "sending", "progress 0 0", "progress 100 5",
                                           "closed", "closing", "closed"};
    // One transfer per chunk; the percentage is taken from the stream's position, which
    // already holds the earlier chunks.
    QTest::newRow("two chunks") << QByteArray(
                                       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                       "4\r\nno m\r\n4\r\natch\r\n0\r\n\r\n")
                                << QStringList{"open",           "sending", "progress 0 0",
                                               "progress 100 4", "closed",  "progress 0 0",
                                               "progress 200 4", "closed",  "closing",
                                               "closed"};
}

void TestHttpClient::eventsInOrder() {
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, events);

    // The whole answer is sent at once and after the request, so each transfer gets its
    // bytes in one block.
    ScriptedPeer peer(answer(reply));
    Client client;
    client.http.SetURL("http://" + peerAddress(peer) + "/w");
    // The status is not checked here, since response() covers it; this test is about the log.
    client.http.Execute();
    std::vector<std::string> expected;
    for (const QString& e : events)
        expected.push_back(e.toStdString());
    QCOMPARE(client.log, expected);
}

// A close that the component has seen before it reads the first line: delivered through
// the notification window as the socket layer would deliver it.
class ProbeHTTP : public TagHTTP {
  public:
    using TagHTTP::TagHTTP;
    // Makes the component's own flag visible, so the test can wait until an answer has arrived
    // without reading any of it.
    bool readReady() const { return FReadReady; }
    // The test depends on the message being handled before this call returns, because the next
    // step already expects the close to be known.
    void deliverClose() { SendMessage(FWindowHandle, WM_SOCKETNOTIFY, FSocket, ws::FD_CLOSE); }
};

void TestHttpClient::closeSeenBeforeFirstLine() {
    const QByteArray reply = "HTTP/1.1 200 OK\r\nContent-Length: 8\r\nX: 1\r\n\r\nno match";
    ScriptedPeer peer(answer(reply));
    ProbeHTTP http;
    http.SetWinsockLoaded(true);
    http.SetTimeOut(5);
    http.SetURL("http://" + peerAddress(peer) + "/w");
    // The steps are called one by one instead of through Execute, since the close has to be
    // slipped in between sending the request and reading the headers.
    http.Reset();
    http.Open();
    http.Connect();
    http.SendRequest("GET");
    // Runs the event loop until data is reported as readable. The close must follow the answer's
    // arrival, or the body read later might find nothing.
    QTRY_VERIFY_WITH_TIMEOUT(http.readReady(), 10000);
    http.deliverClose();
    // The header block is not read at all: the whole answer becomes the body.
    QCOMPARE(http.ReadResponseHeaders(), -1);
    QCOMPARE(http.ResponseHeaders().Count(), std::size_t(0));
    QVERIFY(!http.IsChunked());
    // Nothing was parsed, so no length or chunking is known and the body takes everything, status
    // line and headers included.
    http.ReadResponseBody();
    http.Close();
    QCOMPARE(http.ResponseBody().Data(), reply.toStdString());
    QCOMPARE(http.ResponseBody().Position(), std::size_t(0));
}

void TestHttpClient::failures_data() {
    QTest::addColumn<ScriptedPeer::Script>("script");
    QTest::addColumn<QString>("exception");
    QTest::addColumn<QString>("message");
    // These two columns hold what must still be readable after the exception: the header lines and
    // body bytes received up to the failure.
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<QByteArray>("body");

    const QString timedOut = "ETimedOutError";
    const QString socketError = "ESocketError";
    const QString timeText = "Operation timed out";
    const QByteArray chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    const QStringList chunkedHeaders{"HTTP/1.1 200 OK", "Transfer-Encoding: chunked", ""};
    const QStringList statusOnly{"HTTP/1.1 200 OK"};
    // Returns a fresh Script on each call, so steps added for one row cannot turn up in another.
    const auto request = [] { return Script().readUntil("\r\n\r\n"); };

    QTest::newRow("silent before the first byte")
        << request().silent() << timedOut << timeText << QStringList() << QByteArray();
    QTest::newRow("silent after the status line")
        << request().send("HTTP/1.1 200 OK\r\n").silent() << timedOut << timeText << statusOnly
        << QByteArray();
    // The unfinished "Content-Le" does not appear in the list, because a line is added once its
    // end has been read.
    QTest::newRow("silent inside a header line")
        << request().send("HTTP/1.1 200 OK\r\nContent-Le").silent() << timedOut << timeText
        << statusOnly << QByteArray();
    // Unlike a close, silence is an error, yet the three bytes that came stay available in the
    // body.
    QTest::newRow("silent inside a body with length")
        << request().send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\nX: 1\r\n\r\nabc").silent()
        << timedOut << timeText << QStringList{"HTTP/1.1 200 OK", "Content-Length: 10", "X: 1", ""}
        << QByteArray("abc");
    QTest::newRow("silent inside a chunk")
        << request().send(chunked + "10\r\nabc").silent() << timedOut << timeText << chunkedHeaders
        << QByteArray("abc");
    // The pause gives the client time to take in "partial", since a reset may discard data that is
    // still unread. With no length given, a normal close would have ended this body without an
    // error.
    QTest::newRow("reset inside the body")
        << request().send("HTTP/1.1 200 OK\r\nX: 1\r\n\r\npartial").waitMs(300).reset()
        << socketError << "[10054] Connection reset by peer"
        << QStringList{"HTTP/1.1 200 OK", "X: 1", ""} << QByteArray("partial");
    // The name and the line end come on top of the full limit. The peer then stays silent and does
    // not close, so the error has to come from the length check.
    QTest::newRow("header line over 8 KiB")
        << request()
               .send("HTTP/1.1 200 OK\r\nX-Long: " + QByteArray(kMaxLineBytes, 'a') + "\r\n\r\n")
               .silent()
        << socketError << "Line too long" << statusOnly << QByteArray();
    // The size is passed explicitly so that the bytes behind the zero byte are sent as well.
    QTest::newRow("zero byte in a header line")
        << request().send(QByteArray("HTTP/1.1 200 OK\r\nX: a\0b\r\n\r\n", 28)).silent()
        << socketError << "Line contains a zero byte" << statusOnly << QByteArray();

    QByteArray endless = "HTTP/1.1 200 OK\r\n";
    // Twice the limit is prepared and no empty line ever ends the block, so reading can stop only
    // because of the size check.
    while (endless.size() < qsizetype(kMaxHeaderBytes) * 2)
        endless += "X-Filler: 0123456789\r\n";
    // "bounded" is a marker and not an expected header: it tells failures() to check the total
    // size, since the list is too long to write out.
    QTest::newRow("header block that never ends") << request().send(endless).silent() << socketError
                                                  << "Header block exceeds the size limit of 64 KiB"
                                                  << QStringList{"bounded"} << QByteArray();
    QByteArray longLines = "HTTP/1.1 200 OK\r\n";
    // Each line has 12 + 8000 + 2 = 8014 bytes and passes the 8 KiB line check, so the limit for
    // the whole block is what has to stop it.
    while (longLines.size() < qsizetype(kMaxHeaderBytes) * 2)
        longLines += "Set-Cookie: " + QByteArray(8000, 'c') + "\r\n";
    QTest::newRow("long lines within 8 KiB, block over 64 KiB")
        << request().send(longLines).silent() << socketError
        << "Header block exceeds the size limit of 64 KiB" << QStringList{"bounded"}
        << QByteArray();

    // Each chunk fits, their sum does not. The header lines and the chunk framing count
    // against the limit too: the status and header lines, four size lines and three line
    // breaks behind chunk data come before the body's last byte.
    const int mib = 1024 * 1024;
    Script many = request().send(chunked);
    // Five chunks of 1 MiB go past the 4 MiB limit. The size in hexadecimal is "100000", which
    // makes a size line of 8 bytes with its line end.
    for (int i = 0; i < 5; ++i)
        many.send(QByteArray::number(mib, 16) + "\r\n").sendFiller(mib).send("\r\n");
    // 47 bytes of headers, 4 * 8 for size lines and 3 * 2 for line breaks make 85. The limit is
    // therefore met inside the fourth chunk, 85 bytes before its end.
    const qsizetype framing = chunked.size() + 4 * 8 + 3 * 2;
    QTest::newRow("chunks beyond the reply limit")
        << many.silent() << socketError << "Reply exceeds the size limit of 4 MiB" << chunkedHeaders
        << QByteArray(qsizetype(kMaxReplyBytes) - framing, 'x');
}

void TestHttpClient::failures() {
    QFETCH(ScriptedPeer::Script, script);
    QFETCH(QString, exception);
    QFETCH(QString, message);
    QFETCH(QStringList, headers);
    QFETCH(QByteArray, body);

    ScriptedPeer peer(script);
    Client client(1);
    client.http.SetURL("http://" + peerAddress(peer) + "/w");
    QString raised;
    try {
        client.http.Execute();
        QFAIL("Execute returned");
    } catch (const ETimedOutError& e) {
        // The type name becomes part of the compared text, so the right message under the wrong
        // exception type still fails.
        raised = "ETimedOutError: " + QString::fromStdString(e.Message());
    } catch (const ESocketError& e) {
        raised = "ESocketError: " + QString::fromStdString(e.Message());
    }
    QCOMPARE(raised, exception + ": " + message);
    // The connection is closed before the exception leaves Execute, once.
    const std::vector<std::string> tail{"error " + message.toStdString(), "closing", "closed"};
    // Guards the next line, which steps back three entries from the end and would leave the vector
    // if fewer had been logged.
    QVERIFY(client.log.size() >= tail.size());
    QCOMPARE(std::vector<std::string>(client.log.end() - 3, client.log.end()), tail);
    QVERIFY(!client.http.HasSocket());

    if (headers == QStringList{"bounded"}) {
        std::size_t bytes = 0;
        for (const std::string& h : client.headers())
            bytes += h.size();
        // The sum leaves out line ends, so it is lower than what was received and must stay within
        // the limit.
        QVERIFY(bytes <= kMaxHeaderBytes);
        // More than the status line must have been kept, which shows that reading stopped at the
        // limit and not at the first header.
        QVERIFY(client.headers().size() > 1);
    } else {
        std::vector<std::string> expected;
        for (const QString& h : headers)
            expected.push_back(h.toStdString());
        QCOMPARE(client.headers(), expected);
    }
    // The sizes are compared first, so a wrong length in a body of several MiB is reported as two
    // numbers and not as a dump of the bytes.
    QCOMPARE(client.body().size(), std::size_t(body.size()));
    QCOMPARE(client.body(), body.toStdString());
}

void TestHttpClient::openFailureSendsNothing() {
    // Nothing between "http://" and "/": no connection target. Open fails before any
    // socket exists, so nothing is sent and nothing closes.
    Client client;
    client.http.SetURL("http:///cgi-bin/whois?x");
    try {
        client.http.Execute();
        QFAIL("Execute returned");
    } catch (const ESocketError& e) {
        QCOMPARE(e.Message(), std::string("Server property is required"));
    }
    // The whole log is compared and not just its tail, because the point is that "sending",
    // "closing" and "closed" are absent.
    QCOMPARE(client.log, (std::vector<std::string>{"open", "error Server property is required"}));
}

void TestHttpClient::cancelWhileWaiting() {
    Client client;
    // The script captures client by reference, so client is declared first and is destroyed after
    // the peer. The cancel step runs on the main thread while Execute is still waiting there,
    // which works only if that wait handles events.
    ScriptedPeer peer(Script()
                          .readUntil("\r\n\r\n")
                          .send("HTTP/1.1 200 OK\r\n")
                          .onMainThread([&client] { client.http.Cancel(); })
                          .silent());
    client.http.SetURL("http://" + peerAddress(peer) + "/w");
    try {
        client.http.Execute();
        QFAIL("Execute returned");
    } catch (const ECanceledError& e) {
        QCOMPARE(e.Message(), std::string("Operation has been canceled"));
    }
    // Cancel closes; Execute's own close then finds nothing to close.
    const std::vector<std::string> tail{"cancel", "closing", "closed",
                                        "error Operation has been canceled"};
    // The order differs from failures(): here the connection is closed before the error is
    // reported, because Cancel does the closing and the error follows when Execute gives up.
    QVERIFY(client.log.size() >= tail.size());
    QCOMPARE(std::vector<std::string>(client.log.end() - 4, client.log.end()), tail);
}

void TestHttpClient::survivesFailure() {
    ScriptedPeer peer;
    // The scripts serve the connections in the order they are added, one for each Execute below.
    peer.addScript(answer("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nX: 1\r\n\r\nfirst"));
    // The header block is left open after "X: 2", so the second exchange fails before any body is
    // read.
    peer.addScript(Script().readUntil("\r\n\r\n").send("HTTP/1.1 503 Busy\r\nX: 2\r\n").silent());
    peer.addScript(answer("HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\nX: 3\r\n\r\nlast"));
    Client client(1);
    client.http.SetURL("http://" + peerAddress(peer) + "/w");

    QCOMPARE(client.http.Execute(), 200);
    QCOMPARE(client.body(), std::string("first"));
    QVERIFY_THROWS_EXCEPTION(ETimedOutError, client.http.Execute());
    // Failed while reading the headers: they hold what came, the body is still the last one.
    QCOMPARE(client.headers(), (std::vector<std::string>{"HTTP/1.1 503 Busy", "X: 2"}));
    QCOMPARE(client.body(), std::string("first"));
    // The same component is used again without any repair in between: a time-out must not leave
    // state that spoils the next exchange.
    QCOMPARE(client.http.Execute(), 404);
    QCOMPARE(client.body(), std::string("last"));
    // Each Execute opened its own connection, and the failed one was not retried.
    QCOMPARE(peer.connections(), 3);
}

// A main function without a GUI still provides the event loop that the socket notifications and
// the waiting macros need. The moc file is included behind it because the class with Q_OBJECT is
// defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_httpclient.moc"
