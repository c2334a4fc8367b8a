// SPDX-License-Identifier: MIT
#pragma once

// `check --format grid`: one row per name, one column per TLD, a mark per verdict, and a
// closing line per TLD. Results come in input order, a name's TLDs one after another, so
// a row is written as soon as its last TLD is decided.

#include "registries.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class ResultGrid {
  public:
    // tlds: the columns, A-labels without the dot, in --tld's order. colour: SGR colours
    // around the marks, for a terminal.
    ResultGrid(QStringList tlds, bool colour);

    // The legend and the column heads.
    void appendHeader(QByteArray& out) const;
    // One result: appends the row it completes, and first the open row it ends when it
    // starts another. shown: false for a verdict --only leaves out (its cell stays blank,
    // it still counts). A candidate under no column's TLD gets a row of its own.
    void add(QByteArray& out, const registries::Result& result, bool shown = true);
    // The row still open (its undecided cells marked "-"), then a closing line per TLD.
    void appendEnd(QByteArray& out);

    // "✓", "h", "x" or "?".
    static QString mark(registries::Verdict verdict);

  private:
    struct Counts {
        quint64 verdicts[4] = {};
        quint64 undecided = 0;
    };
    static constexpr qint8 kEmpty = -1;
    static constexpr qint8 kHidden = -2;

    void appendMark(QString& line, qint8 cell) const;
    void closeRow(QByteArray& out);
    Counts& countsOf(const QString& tld);

    QStringList columns;
    bool colour;
    QString rowName; // the open row's name as given, without its TLD
    QList<qint8> cells;
    int filled = 0;
    bool anyShown = false;
    QList<QString> countOrder; // the columns, then other TLDs as they come
    QHash<QString, Counts> counts;
};
