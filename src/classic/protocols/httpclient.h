// SPDX-License-Identifier: MIT
#pragma once

// The HTTP client: fetches one http URL with a GET request, directly or through a proxy,
// and keeps the response's header lines and body.

#include "headerlist.h"
#include "memorystream.h"
#include "socketcomponent.h"

#include <cstddef>
#include <string>

// The server part of a URL ends up in the Host line and, without a proxy, as the host to
// resolve; a longer one is refused as an invalid URL.
constexpr std::size_t kMaxUrlServerLength = 254;
// A request target longer than this is sent cut.
constexpr std::size_t kMaxRequestTarget = 255;
// The header block a server may send before the empty line, counted over the entries kept
// in ResponseHeaders. A server that never ends its block would otherwise grow the list
// without bound, since every line restarts the countdown.
constexpr std::size_t kMaxHeaderBytes = 64u * 1024u;

class TagHTTP : public TagSocket {
  public:
    explicit TagHTTP(QObject* AOwner = nullptr);
    ~TagHTTP() override;

    const std::string& URL() const { return FURL; }
    // Raises ESocketError "Invalid URL" (through OnError) and changes nothing when the
    // value does not begin with "http://" in any letter case.
    void SetURL(const std::string& Value);
    const std::string& Proxy() const { return FProxy; }
    // Host ":" port, or empty for a direct connection. Raises "Proxy port is required"
    // for a non-empty value without ":".
    void SetProxy(const std::string& Value);

    // One exchange; returns the status code of the response or -1 when there is none.
    int Execute();
    void SendRequest(const std::string& Method);
    int ReadResponseHeaders();
    bool IsChunked() const;
    void ReadResponseBody();

    TmsHeaders& ResponseHeaders() { return FResponseHeaders; }
    const TmsHeaders& ResponseHeaders() const { return FResponseHeaders; }
    TMemoryStream& ResponseBody() { return FResponseBody; }
    const TMemoryStream& ResponseBody() const { return FResponseBody; }
    // The request path taken from URL, query included.
    const std::string& Path() const { return FPath; }

    TNotifyEvent OnSending;

  private:
    std::string FURL;
    TmsHeaders FResponseHeaders;
    TMemoryStream FResponseBody;
    std::string FProxy;
    std::string FPath;
};

// The parsers of the response, as plain functions so that their edge cases can be checked
// without a connection.
namespace http {
// The second word of a status line as a signed 32-bit decimal number, or -1.
int statusCode(const std::string& statusLine);
// A chunk-size line: hexadecimal digits only, at most 32 bits, taken as signed 32-bit;
// anything else (extension, blank, empty, a longer value) gives -1.
int chunkSize(const std::string& line);
// A Content-Length value: leading blanks and a sign allowed, nothing after the digits,
// within signed 32 bits; -1 otherwise.
int contentLength(const std::string& value);
} // namespace http
