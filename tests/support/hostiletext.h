// SPDX-License-Identifier: MIT
#pragma once

// Words a hostile server, store or file may send, and how every line the program prints
// must show them: each piece raw (UTF-8) and escaped. None holds a line end, so each fits
// in one line of a WHOIS reply.

#include <QByteArray>
#include <QList>
#include <QString>

struct HostilePiece {
    const char* name;
    QByteArray raw;
    QByteArray shown;
};

inline const QList<HostilePiece>& hostilePieces() {
    static const QList<HostilePiece> pieces = {
        {"CSI that clears the screen", "\x1b[2J", "\\x1b[2J"},
        {"OSC 52 clipboard write, BEL", "\x1b]52;c;ZWNobyBoaQ==\x07",
         "\\x1b]52;c;ZWNobyBoaQ==\\x07"},
        {"C1 CSI",
         "\xc2\x9b"
         "31m",
         "\\x9b31m"},
        {"next line U+0085",
         "a\xc2\x85"
         "b",
         "a\\x85b"},
        {"DEL", "\x7f", "\\x7f"},
        {"right-to-left override",
         "\xe2\x80\xae"
         "gpj.exe",
         "\\u202egpj.exe"},
        {"isolates",
         "\xe2\x81\xa6"
         "x"
         "\xe2\x81\xa9",
         "\\u2066x\\u2069"},
        {"direction marks", "\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c", "\\u200e\\u200f\\u061c"},
        {"line and paragraph separators", "\xe2\x80\xa8\xe2\x80\xa9", "\\u2028\\u2029"},
        // Letters of any script, right-to-left ones too, are text.
        {"letters",
         "M\xc3\xbcller \xce\x95\xce\xbb\xce\xbb\xce\xac\xce\xb4\xce\xb1 "
         "\xe6\x97\xa5\xe6\x9c\xac \xd7\xa2\xd7\x91\xd7\xa8\xd7\x99\xd7\xaa",
         "M\xc3\xbcller \xce\x95\xce\xbb\xce\xbb\xce\xac\xce\xb4\xce\xb1 "
         "\xe6\x97\xa5\xe6\x9c\xac \xd7\xa2\xd7\x91\xd7\xa8\xd7\x99\xd7\xaa"},
    };
    return pieces;
}

// Every piece in one text, a space between two, raw and as it is shown.
inline QByteArray hostileText() {
    QList<QByteArray> raw;
    for (const HostilePiece& piece : hostilePieces())
        raw << piece.raw;
    return raw.join(' ');
}
inline QByteArray hostileTextShown() {
    QList<QByteArray> shown;
    for (const HostilePiece& piece : hostilePieces())
        shown << piece.shown;
    return shown.join(' ');
}

// The first character of printed output that could act on a terminal or break a line
// where none ends (C0 but LF, CR and tab; DEL; C1; the reordering marks; U+2028/U+2029),
// described; empty when there is none.
inline QString terminalHazard(const QByteArray& out) {
    const QString text = QString::fromUtf8(out);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        const bool control =
            (u < 0x20 && u != '\n' && u != '\r' && u != '\t') || (u >= 0x7f && u < 0xa0);
        const bool mark = (u >= 0x202a && u <= 0x202e) || (u >= 0x2066 && u <= 0x2069) ||
                          u == 0x200e || u == 0x200f || u == 0x061c || u == 0x2028 || u == 0x2029;
        if (control || mark)
            return QStringLiteral("U+%1 at %2 in: %3")
                .arg(int(u), 4, 16, QChar(u'0'))
                .arg(i)
                .arg(text.mid(qMax<qsizetype>(0, i - 40), 80));
    }
    return {};
}
