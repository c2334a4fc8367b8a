// SPDX-License-Identifier: MIT
// `check --format grid` byte for byte: when a row is written, its marks under their TLDs,
// the colours, and the closing lines.

#include "resultgrid.h"

#include <QTest>

using registries::Result;
using registries::Verdict;

namespace {

struct Step {
    QString candidate;
    Verdict verdict;
    bool shown = true;
};

const QByteArray kLegend = QByteArray("\u2713 available  h on hold  x reserved  ? unknown  - not "
                                      "decided\n");
const QByteArray kHeads = QByteArray(25, ' ') + ".com .io\n";
// A name padded to the grid's name column and the space after it.
QByteArray named(const char* name) {
    return QByteArray(name).leftJustified(25, ' ');
}

} // namespace

Q_DECLARE_METATYPE(QList<Step>)

class TestResultGrid : public QObject {
    Q_OBJECT

  private slots:
    // What each result writes (often nothing: its row is still open), then the end.
    void rows_data() {
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<QByteArrayList>("written");
        QTest::addColumn<QByteArray>("end");
        const auto A = Verdict::Available, H = Verdict::OnHold, R = Verdict::Reserved,
                   U = Verdict::Unknown;

        QTest::newRow("a row once its last TLD is decided")
            << QList<Step>{{"alpha.com", A}, {"alpha.io", R}, {"beta.com", H}, {"beta.io", U}}
            << QByteArrayList{"", named("alpha") + "\u2713    x\n", "", named("beta") + "h    ?\n"}
            << QByteArray(".com: 1 available, 1 on hold\n.io: 0 available, 1 reserved, 1 "
                          "unknown\n");
        // Ctrl+C: the open row is written with its undecided cells, and counted.
        QTest::newRow("interrupted row") << QList<Step>{{"alpha.com", A}} << QByteArrayList{""}
                                         << named("alpha") + "\u2713    -\n" +
                                                ".com: 1 available\n.io: 0 available, 1 not "
                                                "decided\n";
        // --only: a cell it leaves out is blank, a row with none shown is not written, and
        // the closing lines still count every verdict.
        QTest::newRow("--only")
            << QList<Step>{{"alpha.com", R, false},
                           {"alpha.io", A},
                           {"beta.com", R, false},
                           {"beta.io", R, false}}
            << QByteArrayList{"", named("alpha") + "     \u2713\n", "", ""}
            << QByteArray(".com: 0 available, 2 reserved\n.io: 1 available, 1 reserved\n");
        // A domain hack (or a name with a TLD of its own) ends the open row and gets one.
        QTest::newRow("candidate under no column")
            << QList<Step>{{"delicious.com", R}, {"delicio.us", A}, {"delicious.io", A}}
            << QByteArrayList{"",
                              named("delicious") + "x    -\n" + named("delicio.us") +
                                  "\u2713 .us\n",
                              ""}
            << named("delicious") + "-    \u2713\n" +
                   ".com: 0 available, 1 reserved, 1 not decided\n.io: 1 available, 1 not "
                   "decided\n.us: 1 available\n";
        // The same name twice in a row is two rows, not one cell overwritten.
        QTest::newRow("a name repeated")
            << QList<Step>{{"a.com", A}, {"a.com", R}, {"a.io", R}}
            << QByteArrayList{"", named("a") + "\u2713    -\n", named("a") + "x    x\n"}
            << QByteArray(".com: 1 available, 1 reserved\n.io: 0 available, 1 reserved, 1 not "
                          "decided\n");
        // A name as given never reaches the terminal as a control character.
        QTest::newRow("control characters escaped")
            << QList<Step>{{"e\x1b[2J.com", U}, {"e\x1b[2J.io", U}}
            << QByteArrayList{"", named("e\\x1b[2J") + "?    ?\n"}
            << QByteArray(".com: 0 available, 1 unknown\n.io: 0 available, 1 unknown\n");
    }
    void rows() {
        QFETCH(QList<Step>, steps);
        QFETCH(QByteArrayList, written);
        QFETCH(QByteArray, end);
        ResultGrid grid({"com", "io"}, false);
        QByteArray out;
        grid.appendHeader(out);
        QCOMPARE(out, kLegend + kHeads);
        for (qsizetype i = 0; i < steps.size(); ++i) {
            Result r;
            r.candidate = steps[i].candidate;
            r.verdict = steps[i].verdict;
            out.clear();
            grid.add(out, r, steps[i].shown);
            QCOMPARE(out, written[i]);
        }
        out.clear();
        grid.appendEnd(out);
        QCOMPARE(out, end);
    }

    // Colour wraps each mark and moves nothing: the columns stay under their heads.
    void colour() {
        ResultGrid grid({"com", "info", "io"}, true);
        QByteArray out;
        grid.appendHeader(out);
        QVERIFY2(out.startsWith("\x1b[1;32m\u2713\x1b[0m available  \x1b[33mh\x1b[0m on hold  "
                                "\x1b[31mx\x1b[0m reserved  \x1b[35m?\x1b[0m unknown"),
                 out);
        QVERIFY2(out.endsWith('\n' + QByteArray(25, ' ') + ".com .info .io\n"), out);
        out.clear();
        for (const auto& [candidate, verdict] :
             {std::pair{"x.com", Verdict::Reserved}, std::pair{"x.info", Verdict::Available},
              std::pair{"x.io", Verdict::OnHold}}) {
            Result r;
            r.candidate = candidate;
            r.verdict = verdict;
            grid.add(out, r);
        }
        QCOMPARE(out, named("x") + "\x1b[31mx\x1b[0m    \x1b[1;32m\u2713\x1b[0m     "
                                   "\x1b[33mh\x1b[0m\n");
    }
};

QTEST_GUILESS_MAIN(TestResultGrid)
#include "tst_resultgrid.moc"
