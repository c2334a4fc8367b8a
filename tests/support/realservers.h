// SPDX-License-Identifier: MIT
#pragma once

// A real web server (nginx) and a real forwarding proxy (tinyproxy) for tests, each on a
// free loopback port, with generated configurations in a temporary directory; nothing
// outside that directory is read or written and no root rights are needed.
//
// Locations of the web server:
//   /whois?<q>          "No match for <q>" and a line break, sent with Content-Length
//   /lookup?<q>         the file records/<q> of the document root with Content-Length, or
//                       the 404 page when there is none
//   /chunked?<q>        the same as /lookup, sent chunked
//   /chunked-whois?<q>  "No match for <q>", "in several chunks" and "end", each followed by
//                       a line break, sent in several chunks
//   /via                "Via: " and the request's Via header: shows that a proxy was used
//   anything else       a file of the document root, or the 404 page
// The 404 page is the file 404.txt of the document root ("404 Not Found" and a line
// break unless a test writes its own). <q> must be made of letters, digits, "." and "-";
// anything else is answered with status 400.
//
// Before start(), a test may add nginx configuration lines of its own (locations) and ask
// for HTTPS as well: the same server then also listens with TLS (HTTP/1.1 and HTTP/2) on
// Ports::https, with a certificate for 127.0.0.1 and localhost signed by a CA that openssl
// makes for this run only; caCertificateFile() is that CA in PEM.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <string>

class RealServers {
  public:
    struct Ports {
        quint16 web = 0;
        quint16 proxy = 0;
        quint16 https = 0; // 0 unless enableHttps() was called
    };

    RealServers();
    ~RealServers(); // stops what is still running
    RealServers(const RealServers&) = delete;
    RealServers& operator=(const RealServers&) = delete;

    // The reason why the servers cannot run on this machine (a binary not installed), or
    // empty; a test skips with it.
    static QString missingBinaries();

    // Configuration lines added inside the server block; call before start().
    void addNginxConfig(const QByteArray& lines) { FExtraConfig += lines; }
    // Serve HTTPS too; call before start().
    void enableHttps() { FHttps = true; }
    QString caCertificateFile() const;
    // The end of the proxy's log: shows which requests went through it.
    QString proxyLog() const { return logTail(QStringLiteral("tinyproxy.log")); }

    // Starts nginx, then tinyproxy forwarding to anything on loopback. On failure the ports
    // are 0, nothing stays running and error() tells why.
    Ports start();
    void stop();

    Ports ports() const { return FPorts; }
    QString error() const { return FError; }

    // The directory the web server serves; tests may add or replace files while it runs.
    QString documentRoot() const;
    // Writes a file below the document root, making its folders; false on failure.
    bool writePage(const QString& relativePath, const QByteArray& bytes) const;

    // "http://127.0.0.1:<web port>" followed by path.
    std::string webUrl(const std::string& path) const;
    // "https://127.0.0.1:<https port>" followed by path.
    std::string httpsUrl(const std::string& path) const;
    // "127.0.0.1:<proxy port>", the form the HTTP client's Proxy takes.
    std::string proxyAddress() const;

  private:
    bool startOnce(bool& portTaken);
    bool makeCertificates(const QString& dir);
    bool launch(QProcess& process, const QString& program, const QStringList& arguments,
                const QString& logName, quint16 port, bool& portTaken);
    void stopProcess(QProcess& process);
    QString logTail(const QString& logName) const;

    std::unique_ptr<QTemporaryDir> FDir;
    QProcess FNginx;
    QProcess FTinyproxy;
    Ports FPorts;
    QString FError;
    QByteArray FExtraConfig;
    bool FHttps = false;
};
