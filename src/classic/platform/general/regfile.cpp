// SPDX-License-Identifier: MIT
#include "regfile.h"

#include "ascii.h"
#include "exception.h"
#include "stringlist.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace {

constexpr std::string_view kHeader = "REGEDIT4";
// Long hex lists are broken before this column, as the registry editor breaks them.
constexpr std::size_t kHexLineWidth = 78;
// A change holds the lock for milliseconds; waiting longer means the other copy hangs.
constexpr int kLockWaitMs = 5000;

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trimRight(std::string_view s) {
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    return trimRight(s);
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && sameRegName(s.substr(0, prefix.size()), prefix);
}

// Lines end at LF; one CR before it belongs to the line end. A last line without its
// line end (a file cut short) still counts.
std::vector<std::string_view> physicalLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (lf == std::string_view::npos) break;
        text.remove_prefix(lf + 1);
    }
    return lines;
}

// A quoted text starting at s[pos]; \\ and \" are the escapes, any other backslash stands
// for itself. False when the closing quote is missing.
bool readQuoted(std::string_view s, std::size_t& pos, std::string& out) {
    out.clear();
    std::size_t i = pos + 1;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '"') {
            pos = i + 1;
            return true;
        }
        if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) {
            out += s[i + 1];
            i += 2;
            continue;
        }
        out += c;
        ++i;
    }
    return false;
}

// "name"= or @= ; dataPos is where the data begins.
bool parseValueHead(std::string_view line, std::string& name, std::size_t& dataPos) {
    std::size_t pos = 0;
    while (pos < line.size() && isBlank(line[pos]))
        ++pos;
    if (pos >= line.size()) return false;
    if (line[pos] == '@') {
        name.clear();
        ++pos;
    } else if (line[pos] != '"' || !readQuoted(line, pos, name)) {
        return false;
    }
    while (pos < line.size() && isBlank(line[pos]))
        ++pos;
    if (pos >= line.size() || line[pos] != '=') return false;
    ++pos;
    while (pos < line.size() && isBlank(line[pos]))
        ++pos;
    dataPos = pos;
    return true;
}

// 1 to 8 hexadecimal digits and nothing else.
bool parseHex32(std::string_view s, std::uint32_t& out) {
    if (s.empty() || s.size() > 8) return false;
    std::uint32_t v = 0;
    for (const char c : s) {
        const int d = hexDigitValue(c);
        if (d < 0) return false;
        v = (v << 4) | static_cast<std::uint32_t>(d);
    }
    out = v;
    return true;
}

// A continuation line of a hex list: hex digits, commas and blanks, maybe a final "\".
// Key and value lines never look like one, so a continuation never swallows them.
bool isHexFragment(std::string_view line) {
    std::string_view t = trim(line);
    if (!t.empty() && t.back() == '\\') t = trimRight(t.substr(0, t.size() - 1));
    if (t.empty()) return false;
    for (const char c : t)
        if (hexDigitValue(c) < 0 && c != ',' && !isBlank(c)) return false;
    return true;
}

// Bytes of two hex digits (one is taken too) between commas; a final comma is allowed,
// as a list cut short ends with one.
bool parseHexList(std::string_view list, std::string& out) {
    out.clear();
    list = trim(list);
    if (list.empty()) return true;
    while (true) {
        const std::size_t comma = list.find(',');
        const std::string_view token = trim(list.substr(0, comma));
        if (token.empty()) return comma == std::string_view::npos && !out.empty();
        std::uint32_t byte = 0;
        if (token.size() > 2 || !parseHex32(token, byte)) return false;
        out += static_cast<char>(byte);
        if (comma == std::string_view::npos) return true;
        list.remove_prefix(comma + 1);
    }
}

// Reads the value starting at lines[first]; consumed is the number of lines it spans
// (continuations of a hex list included), at least one. False when it is no value.
bool parseValue(const std::vector<std::string_view>& lines, std::size_t first, TRegValue& value,
                std::size_t& consumed) {
    consumed = 1;
    const std::string_view line = lines[first];
    std::size_t dataPos = 0;
    if (!parseValueHead(line, value.Name, dataPos)) return false;
    const std::string_view data = trimRight(line.substr(dataPos));
    if (!data.empty() && data.front() == '"') {
        std::size_t pos = 0;
        std::string text;
        if (!readQuoted(data, pos, text) || pos != data.size()) return false;
        value.Type = REG_SZ;
        value.Data = std::move(text);
        value.Data += '\0';
        return true;
    }
    if (startsWithNoCase(data, "dword:")) {
        std::uint32_t v = 0;
        if (!parseHex32(data.substr(6), v)) return false;
        value.Type = REG_DWORD;
        value.Data.clear();
        for (int i = 0; i < 4; ++i)
            value.Data += static_cast<char>((v >> (8 * i)) & 0xFF);
        return true;
    }
    if (!startsWithNoCase(data, "hex")) return false;
    std::string_view rest = data.substr(3);
    std::uint32_t type = REG_BINARY;
    if (!rest.empty() && rest.front() == '(') {
        const std::size_t close = rest.find(')');
        if (close == std::string_view::npos || !parseHex32(rest.substr(1, close - 1), type))
            return false;
        rest.remove_prefix(close + 1);
    }
    if (rest.empty() || rest.front() != ':') return false;
    rest.remove_prefix(1);
    std::string list;
    std::string_view piece = trimRight(rest);
    while (!piece.empty() && piece.back() == '\\') {
        list += piece.substr(0, piece.size() - 1);
        // A list whose continuation never came is read as far as it goes.
        if (first + consumed >= lines.size() || !isHexFragment(lines[first + consumed])) {
            piece = {};
            break;
        }
        piece = trimRight(lines[first + consumed]);
        ++consumed;
    }
    list += piece;
    if (!parseHexList(list, value.Data)) return false;
    value.Type = type;
    return true;
}

bool isPrintableText(std::string_view s) {
    return std::none_of(s.begin(), s.end(), [](char c) { return isAsciiControl(c); });
}

std::string quoteText(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    out += '"';
    for (const char c : s) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

std::string hexNumber(std::uint32_t v, int width) {
    std::string out;
    do {
        out.insert(out.begin(), hexDigitChar(v));
        v >>= 4;
    } while (v != 0);
    while (static_cast<int>(out.size()) < width)
        out.insert(out.begin(), '0');
    return out;
}

void formatValue(const TRegValue& value, std::string& out) {
    std::string line = value.Name.empty() ? std::string("@=") : quoteText(value.Name) + "=";
    const std::string_view data = value.Data;
    // A text goes between quotes only when it reads back the same: one terminating zero
    // byte and nothing that could end the line or hide in an editor.
    if (value.Type == REG_SZ && !data.empty() && data.back() == '\0' &&
        data.substr(0, data.size() - 1).find('\0') == std::string_view::npos &&
        isPrintableText(data.substr(0, data.size() - 1))) {
        out += line + quoteText(data.substr(0, data.size() - 1)) + "\r\n";
        return;
    }
    if (value.Type == REG_DWORD && data.size() == 4) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = (v << 8) | static_cast<unsigned char>(data[static_cast<std::size_t>(i)]);
        out += line + "dword:" + hexNumber(v, 8) + "\r\n";
        return;
    }
    line +=
        value.Type == REG_BINARY ? std::string("hex:") : "hex(" + hexNumber(value.Type, 1) + "):";
    bool lineHasBytes = false;
    for (std::size_t i = 0; i < data.size(); ++i) {
        std::string token = hexNumber(static_cast<unsigned char>(data[i]), 2);
        if (i + 1 < data.size()) token += ',';
        if (lineHasBytes && line.size() + token.size() > kHexLineWidth) {
            out += line + "\\\r\n";
            line = "  ";
        }
        line += token;
        lineHasBytes = true;
    }
    out += line + "\r\n";
}

bool sameRegPath(std::string_view a, std::string_view b) {
    const auto pa = splitRegPath(a);
    const auto pb = splitRegPath(b);
    if (pa.size() != pb.size()) return false;
    for (std::size_t i = 0; i < pa.size(); ++i)
        if (!sameRegName(pa[i], pb[i])) return false;
    return true;
}

// path lies at or below key.
bool isAtOrBelow(std::string_view path, std::string_view key) {
    const auto pp = splitRegPath(path);
    const auto pk = splitRegPath(key);
    if (pp.size() < pk.size()) return false;
    for (std::size_t i = 0; i < pk.size(); ++i)
        if (!sameRegName(pp[i], pk[i])) return false;
    return true;
}

// A path as it compares: its names in ASCII lower case, each ended by one backslash.
std::string foldedPath(std::string_view path) {
    std::string folded;
    for (const auto name : splitRegPath(path)) {
        folded += asciiLower(name);
        folded += '\\';
    }
    return folded;
}

// The values of a section by their names in lower case, so that a file of many values is read in
// linear time.
using TValueIndex = std::unordered_map<std::string, std::size_t>;

TValueIndex indexValues(const TRegSection& section) {
    TValueIndex index;
    for (std::size_t i = 0; i < section.Items.size(); ++i)
        if (section.Items[i].IsValue) index.emplace(asciiLower(section.Items[i].Value.Name), i);
    return index;
}

// Replaces the value of the same name, or appends the value; false when it was stored
// like this already.
bool addValue(TRegSection& section, TValueIndex& index, TRegValue value) {
    const auto [at, added] = index.emplace(asciiLower(value.Name), section.Items.size());
    if (!added) {
        TRegValue& stored = section.Items[at->second].Value;
        if (stored.Type == value.Type && stored.Data == value.Data) return false;
        stored.Type = value.Type;
        stored.Data = std::move(value.Data);
        return true;
    }
    TRegItem item;
    item.IsValue = true;
    item.Value = std::move(value);
    section.Items.push_back(std::move(item));
    return true;
}

void addKept(std::vector<TRegItem>& items, const std::vector<std::string_view>& lines,
             std::size_t first, std::size_t count) {
    TRegItem item;
    for (std::size_t i = first; i < first + count; ++i)
        item.RawLines.emplace_back(lines[i]);
    items.push_back(std::move(item));
}

TRegistryWriter& writerSlot() {
    static TRegistryWriter writer;
    return writer;
}

QString qtFileName(const std::string& fileName) {
    return QFile::decodeName(fileName.c_str());
}

// A missing file is an empty store; a file that is there but cannot be read is an error,
// so that it is never replaced by a store that lost its contents.
TRegStatus loadDocument(const std::string& fileName, TRegDocument& document) {
    document = TRegDocument();
    std::string bytes;
    switch (readTextFile(fileName, kMaxRegistryFileBytes, bytes)) {
    case TFileRead::Ok:
        break;
    case TFileRead::Missing:
        return TRegStatus::Ok;
    case TFileRead::TooLarge:
        return TRegStatus::TooLarge;
    case TFileRead::CannotOpen:
    case TFileRead::NotRegular:
        return TRegStatus::CannotRead;
    }
    document = parseRegistryText(bytes);
    return TRegStatus::Ok;
}

// Lock, read afresh, change, replace, unlock. change returns false when it left the
// document as it was; then nothing is written.
template <class Change> TRegStatus updateDocument(Change&& change) {
    const std::string fileName = settingsFileName();
    const QString name = qtFileName(fileName);
    if (!QDir().mkpath(QFileInfo(name).absolutePath())) return TRegStatus::CannotWrite;
    QLockFile lock(name + QStringLiteral(".lock"));
    if (!lock.tryLock(kLockWaitMs)) return TRegStatus::CannotWrite;
    TRegDocument document;
    if (const TRegStatus status = loadDocument(fileName, document); status != TRegStatus::Ok)
        return status;
    if (!change(document)) return TRegStatus::Ok;
    const std::string text = formatRegistryText(document);
    try {
        if (writerSlot())
            writerSlot()(fileName, text);
        else
            writeFileAtomically(fileName, text);
    } catch (const Exception&) {
        return TRegStatus::CannotWrite;
    }
    return TRegStatus::Ok;
}

std::string fullKeyPath(const std::vector<std::string_view>& names) {
    std::string path = kRegistryRoot;
    for (const auto name : names) {
        path += '\\';
        path += name;
    }
    return path;
}

// The full path of subKey, checked; with create, the key is added to the file when it is
// missing. document is the file as read, before any such change.
TRegStatus openKey(std::string_view subKey, bool create, std::string& path,
                   TRegDocument& document) {
    const auto names = splitRegPath(subKey);
    for (const auto name : names)
        if (!isWritableRegName(name)) return TRegStatus::BadName;
    path = fullKeyPath(names);
    if (const TRegStatus status = loadDocument(settingsFileName(), document);
        status != TRegStatus::Ok)
        return status;
    if (document.KeyExists(path)) return TRegStatus::Ok;
    if (!create) return TRegStatus::NotFound;
    return updateDocument([&path](TRegDocument& d) {
        if (d.KeyExists(path)) // another copy made it meanwhile
            return false;
        d.Sections.push_back(TRegSection{path, {}});
        return true;
    });
}

TRegStatus storeValues(const std::string& path, const std::vector<TRegValue>& values) {
    for (const auto& value : values)
        if (!isWritableRegName(value.Name)) return TRegStatus::BadName;
    return updateDocument([&](TRegDocument& document) {
        TRegSection* section = document.FindSection(path);
        if (!section) {
            document.Sections.push_back(TRegSection{path, {}});
            section = &document.Sections.back();
        }
        TValueIndex index = indexValues(*section);
        bool changed = false;
        for (const auto& value : values)
            changed = addValue(*section, index, value) || changed;
        return changed; // stored already: nothing to rewrite
    });
}

} // namespace

bool isWritableRegName(std::string_view name) {
    return name.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos;
}

std::vector<std::string_view> splitRegPath(std::string_view path) {
    std::vector<std::string_view> names;
    while (!path.empty()) {
        const std::size_t sep = path.find('\\');
        const std::string_view name = path.substr(0, sep);
        if (!name.empty()) names.push_back(name);
        if (sep == std::string_view::npos) break;
        path.remove_prefix(sep + 1);
    }
    return names;
}

bool sameRegName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    return true;
}

TRegSection* TRegDocument::FindSection(std::string_view path) {
    for (auto& section : Sections)
        if (sameRegPath(section.Path, path)) return &section;
    return nullptr;
}

const TRegSection* TRegDocument::FindSection(std::string_view path) const {
    return const_cast<TRegDocument*>(this)->FindSection(path);
}

bool TRegDocument::KeyExists(std::string_view path) const {
    for (const auto& section : Sections)
        if (isAtOrBelow(section.Path, path)) return true;
    return false;
}

TRegDocument parseRegistryText(std::string_view text) {
    TRegDocument document;
    const std::vector<std::string_view> lines = physicalLines(text);
    std::size_t i = 0;
    if (!lines.empty() && trimRight(lines[0]) == kHeader) i = 1;
    // Sections by path and their values by name, as they compare: a file of many keys or
    // values is read in linear time.
    std::unordered_map<std::string, std::size_t> sectionAt;
    std::vector<TValueIndex> valueIndex;
    TRegSection* current = nullptr; // re-pointed whenever Sections grows
    TValueIndex* currentIndex = nullptr;
    while (i < lines.size()) {
        const std::string_view t = trim(lines[i]);
        if (t.empty()) { // blank lines only separate; the writer puts its own
            ++i;
            continue;
        }
        if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
            const std::string_view path = t.substr(1, t.size() - 2);
            // "[-key]" removes a key in an import file; it is kept, not acted on.
            if (!path.empty() && path.front() != '-' && !splitRegPath(path).empty()) {
                const auto [at, added] =
                    sectionAt.emplace(foldedPath(path), document.Sections.size());
                if (added) {
                    document.Sections.push_back(TRegSection{std::string(path), {}});
                    valueIndex.emplace_back();
                }
                current = &document.Sections[at->second];
                currentIndex = &valueIndex[at->second];
                ++i;
                continue;
            }
        }
        if (!current) {
            document.Preamble.emplace_back(lines[i]);
            ++i;
            continue;
        }
        TRegValue value;
        std::size_t consumed = 1;
        if ((t.front() == '"' || t.front() == '@') && parseValue(lines, i, value, consumed))
            addValue(*current, *currentIndex, std::move(value));
        else
            addKept(current->Items, lines, i, consumed);
        i += consumed;
    }
    return document;
}

std::string formatRegistryText(const TRegDocument& document) {
    std::string out(kHeader);
    out += "\r\n";
    for (const auto& line : document.Preamble)
        out += line + "\r\n";
    for (const auto& section : document.Sections) {
        out += "\r\n[" + section.Path + "]\r\n";
        for (const auto& item : section.Items) {
            if (item.IsValue) {
                formatValue(item.Value, out);
                continue;
            }
            // A kept line ending in "\" cannot take a value or key line after it as its
            // continuation (see isHexFragment), so the lines go back as they came.
            for (const auto& line : item.RawLines)
                out += line + "\r\n";
        }
    }
    return out;
}

std::string settingsFileName() {
    QByteArray base = qgetenv("XDG_CONFIG_HOME");
    if (base.isEmpty()) base = QFile::encodeName(QDir::homePath()) + "/.config";
    base += "/namewick/user.reg";
    return std::string(base.constData(), static_cast<std::size_t>(base.size()));
}

void setRegistryWriter(TRegistryWriter writer) {
    writerSlot() = std::move(writer);
}

TRegStatus readRegistryKey(std::string_view subKey, bool create, std::vector<TRegValue>& values) {
    values.clear();
    std::string path;
    TRegDocument document;
    const TRegStatus status = openKey(subKey, create, path, document);
    if (status != TRegStatus::Ok) return status;
    // A key just added holds no values yet.
    if (const TRegSection* section = document.FindSection(path))
        for (const auto& item : section->Items)
            if (item.IsValue) values.push_back(item.Value);
    return TRegStatus::Ok;
}

TRegStatus writeRegistryValues(std::string_view subKey, const std::vector<TRegValue>& values) {
    const auto names = splitRegPath(subKey);
    for (const auto name : names)
        if (!isWritableRegName(name)) return TRegStatus::BadName;
    return storeValues(fullKeyPath(names), values);
}

TRegStatus TRegKey::Open(std::string_view subKey, bool create) {
    Close();
    std::string path;
    TRegDocument document;
    if (const TRegStatus status = openKey(subKey, create, path, document); status != TRegStatus::Ok)
        return status;
    FPath = std::move(path);
    FOpen = true;
    return TRegStatus::Ok;
}

void TRegKey::Close() {
    FOpen = false;
    FPath.clear();
}

bool TRegKey::ValueExists(std::string_view name) const {
    std::uint32_t type = REG_NONE;
    std::string data;
    return QueryValue(name, type, data) == TRegStatus::Ok;
}

TRegStatus TRegKey::GetValueInfo(std::string_view name, TRegValueInfo& info) const {
    std::string data;
    const TRegStatus status = QueryValue(name, info.Type, data);
    info.DataSize = data.size();
    return status;
}

TRegStatus TRegKey::QueryValue(std::string_view name, std::uint32_t& type,
                               std::string& data) const {
    if (!FOpen) return TRegStatus::NotOpen;
    TRegDocument document;
    if (const TRegStatus status = loadDocument(settingsFileName(), document);
        status != TRegStatus::Ok)
        return status;
    // The key may have been removed by another copy since it was opened.
    if (const TRegSection* section = document.FindSection(FPath))
        for (const auto& item : section->Items)
            if (item.IsValue && sameRegName(item.Value.Name, name)) {
                type = item.Value.Type;
                data = item.Value.Data;
                return TRegStatus::Ok;
            }
    return TRegStatus::NotFound;
}

TRegStatus TRegKey::SetValue(std::string_view name, std::uint32_t type, std::string_view data) {
    if (!FOpen) return TRegStatus::NotOpen;
    // The key is added again when another copy removed it meanwhile.
    return storeValues(FPath, {TRegValue{std::string(name), type, std::string(data)}});
}
