// SPDX-License-Identifier: MIT
#include "jsonfile.h"

#include "regularfile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace registries {

// Turns JSON text into objects in two ways: parsed whole, with a fault reported by line and
// column, or scanned just for where each top-level member's value lies. The scan copies no values.
// jsonObjectAt() then parses the one value asked for, so a caller keeps the text and its spans
// together and pays for single members only.
std::optional<QJsonObject> parseJsonObject(const QByteArray& bytes, const QString& fileName,
                                           QString* error) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        // Text that parses but holds an array has no error place, so it is reported at 1:1.
        const qsizetype offset =
            parseError.error == QJsonParseError::NoError ? 0 : parseError.offset;
        const QByteArray before = bytes.left(offset);
        const qsizetype line = before.count('\n') + 1;
        const qsizetype column = offset - (before.lastIndexOf('\n') + 1) + 1;
        const QString what = parseError.error == QJsonParseError::NoError
                                 ? QStringLiteral("not a JSON object")
                                 : parseError.errorString();
        *error = QStringLiteral("%1:%2:%3: %4").arg(fileName).arg(line).arg(column).arg(what);
        return std::nullopt;
    }
    return document.object();
}

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// At a quote: past the string's closing quote.
bool skipString(QByteArrayView json, qsizetype& i) {
    for (++i; i < json.size(); ++i) {
        // The escaped character is stepped over with its backslash, so \" does not end the string.
        if (json[i] == '\\')
            ++i;
        else if (json[i] == '"')
            return ++i, true;
    }
    return false;
}

// At a value: past it (a string, a nested object or array whole, or a scalar up to the
// comma or brace that ends it).
bool skipValue(QByteArrayView json, qsizetype& i) {
    // Depth counts open braces and brackets of both kinds together. Strings go through skipString,
    // so a brace inside one is not counted.
    int depth = 0;
    while (i < json.size()) {
        const char c = json[i];
        if (c == '"') {
            if (!skipString(json, i)) return false;
            if (depth == 0) return true;
        } else if (c == '{' || c == '[') {
            ++depth;
            ++i;
        } else if (c == '}' || c == ']') {
            // This brace closes the enclosing object, so it is left for the caller to see.
            if (depth == 0) return true;
            ++i;
            if (--depth == 0) return true;
        } else if (c == ',' && depth == 0) {
            return true;
        } else {
            ++i;
        }
    }
    // The text ended inside the value; even a scalar needs a comma or brace after it.
    return false;
}

} // namespace

std::optional<QHash<QString, JsonSpan>> jsonMemberSpans(QByteArrayView json) {
    QHash<QString, JsonSpan> spans;
    qsizetype i = 0;
    const auto skipSpace = [&] {
        while (i < json.size() && isSpace(json[i]))
            ++i;
    };
    skipSpace();
    if (i >= json.size() || json[i] != '{') return std::nullopt;
    ++i;
    skipSpace();
    if (i < json.size() && json[i] == '}') return spans;
    while (i < json.size()) {
        if (json[i] != '"') return std::nullopt;
        const qsizetype keyStart = i;
        if (!skipString(json, i)) return std::nullopt;
        // i stands past the closing quote, so the two quotes are taken off the length: for "a" at
        // 1 to 3, i is 4 and the key is 1 byte long.
        QByteArrayView keyText = json.sliced(keyStart + 1, i - keyStart - 2);
        // A key with an escape in it is read by the parser.
        const QString key = keyText.contains('\\')
                                ? QJsonDocument::fromJson(
                                      "[" + json.sliced(keyStart, i - keyStart).toByteArray() + "]")
                                      .array()
                                      .at(0)
                                      .toString()
                                : QString::fromUtf8(keyText);
        skipSpace();
        if (i >= json.size() || json[i] != ':') return std::nullopt;
        ++i;
        skipSpace();
        const qsizetype valueStart = i;
        if (!skipValue(json, i)) return std::nullopt;
        // A scalar is skipped up to its comma or brace, blanks included. In {"a": 12 , "b": 3} the
        // value runs from 6 to 9 and is trimmed to offset 6, length 2.
        qsizetype end = i;
        while (end > valueStart && isSpace(json[end - 1]))
            --end;
        // A repeated key keeps its last span.
        spans.insert(key, {valueStart, end - valueStart});
        skipSpace();
        if (i >= json.size()) return std::nullopt;
        if (json[i] == '}') return spans;
        if (json[i] != ',') return std::nullopt;
        ++i;
        skipSpace();
    }
    return std::nullopt;
}

// The bytes are wrapped, not copied, and the span must come from this same text.
QJsonObject jsonObjectAt(const QByteArray& json, JsonSpan span) {
    return QJsonDocument::fromJson(
               QByteArray::fromRawData(json.constData() + span.offset, span.length))
        .object();
}

std::optional<QJsonObject> readJsonObject(const QString& path, QString* error) {
    const std::optional<QByteArray> bytes = readRegularFile(path, error);
    if (!bytes) return std::nullopt;
    return parseJsonObject(*bytes, path, error);
}

} // namespace registries
