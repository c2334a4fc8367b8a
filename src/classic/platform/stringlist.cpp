// SPDX-License-Identifier: MIT
#include "stringlist.h"

#include "exception.h"

#include <QSaveFile>
#include <QString>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::vector<std::string> splitLines(std::string_view text) {
    if (const auto zero = text.find('\0'); zero != std::string_view::npos)
        text = text.substr(0, zero);
    std::vector<std::string> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.emplace_back(text.substr(start, i - start));
            i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < text.size()) lines.emplace_back(text.substr(start));
    return lines;
}

std::size_t TStringList::SetText(std::string_view text) {
    Strings = splitLines(text);
    const auto zero = text.find('\0');
    if (zero == std::string_view::npos) return 0;
    // The line of the zero byte: one more than the line ends before it, CR LF counting once.
    const std::string_view before = text.substr(0, zero);
    std::size_t line = 1;
    for (std::size_t i = 0; i < before.size(); ++i)
        if (before[i] == '\n' ||
            (before[i] == '\r' && (i + 1 == before.size() || before[i + 1] != '\n')))
            ++line;
    return line;
}

std::string TStringList::Text(std::string_view lineEnd) const {
    std::size_t size = 0;
    for (const auto& s : Strings)
        size += s.size() + lineEnd.size();
    std::string text;
    text.reserve(size);
    for (const auto& s : Strings) {
        text += s;
        text += lineEnd;
    }
    return text;
}

std::string_view uniformLineEnd(std::string_view text) {
    constexpr std::string_view kCrLf = "\r\n";
    if (const auto zero = text.find('\0'); zero != std::string_view::npos)
        text = text.substr(0, zero);
    std::string_view seen;
    for (std::size_t i = text.find_first_of("\r\n"); i != std::string_view::npos;
         i = text.find_first_of("\r\n", i)) {
        const std::string_view end = text.compare(i, 2, kCrLf) == 0 ? kCrLf : text.substr(i, 1);
        if (!seen.empty() && end != seen) return kCrLf;
        seen = end;
        i += end.size();
    }
    return seen.empty() ? kCrLf : seen;
}

namespace {

// Closes the descriptor on every way out.
class TFileDescriptor {
  public:
    explicit TFileDescriptor(int fd) : FFd(fd) {}
    ~TFileDescriptor() {
        if (FFd >= 0) ::close(FFd);
    }
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;
    int get() const { return FFd; }

  private:
    int FFd;
};

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// A text saved with a byte-order mark: UTF-8 loses the mark (it is what the 8-bit text of
// this system is), UTF-16 is converted.
void decodeMarkedText(std::string& bytes) {
    if (startsWith(bytes, "\xEF\xBB\xBF")) {
        bytes.erase(0, 3);
        return;
    }
    const bool little = startsWith(bytes, "\xFF\xFE");
    if (!little && !startsWith(bytes, "\xFE\xFF")) return;
    QStringDecoder decode(little ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
    const QString text =
        decode(QByteArrayView(bytes.data() + 2, static_cast<qsizetype>(bytes.size() - 2)));
    const QByteArray local = text.toLocal8Bit();
    bytes.assign(local.constData(), static_cast<std::size_t>(local.size()));
}

} // namespace

TFileRead readTextFile(const std::string& fileName, std::size_t limit, std::string& out) {
    out.clear();
    struct stat info {};
    if (::stat(fileName.c_str(), &info) != 0) {
        struct stat link {};
        return errno == ENOENT && ::lstat(fileName.c_str(), &link) != 0 ? TFileRead::Missing
                                                                        : TFileRead::CannotOpen;
    }
    if (!S_ISREG(info.st_mode)) return TFileRead::NotRegular;
    // Checked again on the open file, which may have been swapped for another meanwhile;
    // O_NONBLOCK keeps a FIFO put there from blocking the open.
    const TFileDescriptor fd(
        ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) return TFileRead::CannotOpen;
    if (::fstat(fd.get(), &info) != 0) return TFileRead::CannotOpen;
    if (!S_ISREG(info.st_mode)) return TFileRead::NotRegular;
    if (static_cast<std::uintmax_t>(info.st_size) > limit) return TFileRead::TooLarge;
    // The file may grow while it is read (or, like those of /proc, tell no size): the
    // buffer grows with it, and one byte past the limit tells.
    out.resize(std::min<std::size_t>(static_cast<std::size_t>(info.st_size), limit) + 1);
    std::size_t got = 0;
    while (got < out.size()) {
        const ssize_t n = ::read(fd.get(), out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return TFileRead::CannotOpen;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
        if (got == out.size() && got <= limit) out.resize(std::min(out.size() * 2, limit + 1));
    }
    if (got > limit) return TFileRead::TooLarge;
    out.resize(got);
    decodeMarkedText(out);
    return TFileRead::Ok;
}

std::size_t TStringList::LoadFromFile(const std::string& fileName) {
    std::string bytes;
    switch (readTextFile(fileName, kMaxListFileBytes, bytes)) {
    case TFileRead::Ok:
        return SetText(bytes);
    case TFileRead::NotRegular:
        throw EFRefusedError("File " + fileName + " is not a regular file");
    case TFileRead::TooLarge:
        throw EFRefusedError("File " + fileName + " exceeds the size limit of " +
                             std::to_string(kMaxListFileBytes / (1024 * 1024)) + " MiB");
    case TFileRead::Missing:
    case TFileRead::CannotOpen:
        break;
    }
    throw EFOpenError("Cannot open file " + fileName);
}

void writeFileAtomically(const std::string& fileName, std::string_view bytes) {
    QSaveFile file(QString::fromLocal8Bit(fileName));
    if (!file.open(QIODevice::WriteOnly)) throw EFCreateError("Cannot create file " + fileName);
    const auto size = static_cast<qint64>(bytes.size());
    // The bytes wait in the device's buffer; a failure to write them out at commit would
    // go unnoticed and rename a cut file over the old one, so flush and check first.
    if (file.write(bytes.data(), size) != size || !file.flush() || !file.commit()) {
        file.cancelWriting();
        throw EWriteError("Stream write error");
    }
}

void TStringList::SaveToFile(const std::string& fileName, std::string_view lineEnd) const {
    writeFileAtomically(fileName, Text(lineEnd));
}

void TStringList::RewriteFile(const std::string& fileName) const {
    std::string existing;
    SaveToFile(fileName, readTextFile(fileName, kMaxListFileBytes, existing) == TFileRead::Ok
                             ? uniformLineEnd(existing)
                             : "\r\n");
}
