// SPDX-License-Identifier: MIT
#include "httpclient.h"

#include "ascii.h"
#include "msgwindow.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr Word kInvalidUrl = 57007;
constexpr Word kProxyPortRequired = 57006;

// Removes the characters with codes 0 to 32 from both ends.
std::string trimmed(const std::string& s) {
    std::size_t begin = 0;
    std::size_t end = s.size();
    while (begin < end && static_cast<unsigned char>(s[begin]) <= 32)
        ++begin;
    while (end > begin && static_cast<unsigned char>(s[end - 1]) <= 32)
        --end;
    return s.substr(begin, end - begin);
}

// A signed 32-bit decimal number: blanks before it and a sign allowed, nothing after the
// digits. Accumulates in 64 bits and stops at the first step past the range, so no value
// of any length overflows.
int decimalInt32(const std::string& s, int fallback) {
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    if (i == s.size()) return fallback;
    const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
    std::int64_t value = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return fallback;
        value = value * 10 + (s[i] - '0');
        if (value > limit) return fallback;
    }
    return static_cast<int>(negative ? -value : value);
}

// The text between "http://" and the first "/" after it: the URL's server part.
std::string serverPartOf(const std::string& url) {
    if (url.size() < 7) return {};
    const std::string rest = url.substr(7);
    return rest.substr(0, rest.find('/'));
}

bool hasLineBreakOrZero(const std::string& s) {
    return s.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

} // namespace

namespace http {

int statusCode(const std::string& statusLine) {
    const std::size_t blank = statusLine.find(' ');
    if (blank == std::string::npos) return -1;
    std::string word = trimmed(statusLine.substr(blank + 1));
    word = trimmed(word.substr(0, word.find(' ')));
    return decimalInt32(word, -1);
}

int chunkSize(const std::string& line) {
    if (line.empty()) return -1;
    std::uint64_t value = 0;
    for (char c : line) {
        const int digit = hexDigitValue(c);
        if (digit < 0) return -1;
        value = value * 16 + static_cast<std::uint64_t>(digit);
        if (value > 0xFFFFFFFFu)
            return -1; // beyond 32 bits, checked at every digit so the sum never wraps
    }
    // Taken as signed: a size with the top bit set is negative and ends the body.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

int contentLength(const std::string& value) {
    return decimalInt32(value, -1);
}

} // namespace http

TagHTTP::TagHTTP(QObject* AOwner) : TagSocket(AOwner) {
    DefaultPort = 80;
    ServiceName = "http";
}

TagHTTP::~TagHTTP() = default;

void TagHTTP::SetURL(const std::string& Value) {
    std::string scheme = Value.substr(0, 7);
    for (char& c : scheme)
        c = asciiUpper(c);
    // A line break inside the URL would end the request line early and let the rest pass
    // as header lines of its own; such a URL is refused like any other invalid one.
    if (scheme != "HTTP://" || hasLineBreakOrZero(Value)) {
        RaiseSocketError(kInvalidUrl);
        return;
    }
    const std::string rest = Value.substr(7);
    const std::size_t slash = rest.find('/');
    std::string server = rest.substr(0, slash);
    // The Host line and the resolver's buffer have no room for a longer server part.
    if (server.size() > kMaxUrlServerLength) {
        RaiseSocketError(kInvalidUrl);
        return;
    }
    FURL = Value;
    Server = std::move(server);
    FPath = slash == std::string::npos ? std::string("/") : rest.substr(slash);
    if (!FProxy.empty()) SetProxy(FProxy);
}

void TagHTTP::SetProxy(const std::string& Value) {
    if (!Value.empty() && Value.find(':') == std::string::npos) {
        RaiseSocketError(kProxyPortRequired);
        return;
    }
    FProxy = Value;
    // Clearing the proxy goes back to a direct connection to the URL's server, instead of
    // leaving no connection target at all.
    Server = Value.empty() ? serverPartOf(FURL) : Value;
}

int TagHTTP::Execute() {
    Reset();
    Open(); // a failure here leaves no socket, so nothing needs closing
    int Status = -1;
    try {
        Connect();
        SendRequest("GET");
        Status = ReadResponseHeaders();
        ReadResponseBody();
    } catch (...) {
        Close();
        throw;
    }
    Close();
    return Status;
}

void TagHTTP::SendRequest(const std::string& Method) {
    fire(OnSending);
    std::string target = FProxy.empty() ? FPath : FURL;
    target.resize(std::min(target.size(), kMaxRequestTarget));
    if (target.empty()) target = "/";
    std::string requestLine = Method;
    requestLine.append(" ").append(target).append(" HTTP/1.1");
    SendLine(requestLine);
    SendLine("Host: " + serverPartOf(FURL));
    SendLine("Accept: */*");
    SendLine("Connection: close");
    SendLine("");
}

int TagHTTP::ReadResponseHeaders() {
    FResponseHeaders.Clear();
    std::string Line;
    std::size_t kept = 0;
    // A line too long for ReadLine's buffer fails the exchange there; the block as a whole
    // is bounded here.
    do {
        ProcessMessages();
        // A close seen before the first line leaves the whole answer to the body.
        if (!FCloseSeen || !Line.empty()) {
            ReadLine(Line);
            kept += Line.size();
            if (kept > kMaxHeaderBytes)
                RaiseSocketErrorText("Header block exceeds the size limit of " +
                                     std::to_string(kMaxHeaderBytes / 1024) + " KiB");
            FResponseHeaders.Add(Line);
        }
    } while (!Line.empty());
    if (FResponseHeaders.Count() == 0) return -1;
    return http::statusCode(FResponseHeaders[0]);
}

bool TagHTTP::IsChunked() const {
    std::string value = FResponseHeaders.FieldValue("Transfer-Encoding");
    for (char& c : value)
        c = asciiLower(c);
    return value.find("chunked") != std::string::npos;
}

void TagHTTP::ReadResponseBody() {
    FResponseBody.Clear();
    if (IsChunked()) {
        for (;;) {
            std::string Line;
            ReadLine(Line);
            if (Line.empty()) // the line break behind the previous chunk's data
                ReadLine(Line);
            const int Size = http::chunkSize(Line);
            if (Size <= 0) break;
            // The transfer bounds the stream it writes to, not the chunk, so the sum of
            // all chunks stays within kMaxReplyBytes as a plain body does.
            ReceiveToStream(FResponseBody, Size);
        }
    } else {
        ReceiveToStream(FResponseBody,
                        http::contentLength(FResponseHeaders.FieldValue("Content-Length")));
    }
    FResponseBody.SetPosition(0);
}
