// SPDX-License-Identifier: MIT
// A run the user watches: the status line, the information window and a result list
// show every change without a repaint forced per change, each on the screen with the
// next frame, and a burst of changes costs a paint per frame, not one per change.

#include "appfixture.h"

#include "framepacer.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QStatusBar>

#include <functional>
#include <memory>

namespace {

// Records what a widget shows each time it is painted.
class PaintProbe : public QObject {
  public:
    PaintProbe(QWidget* widget, std::function<QString()> shown) : FShown(std::move(shown)) {
        widget->installEventFilter(this);
    }
    QStringList painted;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted << FShown();
        return false;
    }

  private:
    std::function<QString()> FShown;
};

enum class Target { StatusLine, InfoWindow, ResultList };

// The text of change number i as its target shows it.
QString expected(Target target, int i) {
    switch (target) {
    case Target::StatusLine:
        return QStringLiteral("%1/200 : Looking up n%1.com").arg(i);
    case Target::InfoWindow:
        return QStringLiteral("No match for n%1.com.").arg(i);
    case Target::ResultList:
        return QString::number(i + 1); // entries in the list
    }
    return {};
}

void change(TForm1& form, Target target, int i) {
    const std::string text = expected(target, i).toStdString();
    switch (target) {
    case Target::StatusLine:
        form.ShowStatus(text);
        break;
    case Target::InfoWindow:
        form.SetInfoText(text + "\r\n");
        form.RepaintInfo();
        break;
    case Target::ResultList:
        form.AddResult(CandidateClass::Available,
                       QStringLiteral("n%1.com").arg(i, 3, 10, QLatin1Char('0')).toStdString());
        break;
    }
}

std::unique_ptr<PaintProbe> probe(TForm1& form, Target target) {
    switch (target) {
    case Target::StatusLine:
        return std::make_unique<PaintProbe>(form.sb, [&form] { return form.sb->currentMessage(); });
    case Target::InfoWindow:
        return std::make_unique<PaintProbe>(form.Memo1->viewport(),
                                            [&form] { return form.Memo1->toPlainText(); });
    case Target::ResultList:
        // The box's own count: what the view holds, not what reading the box would insert.
        return std::make_unique<PaintProbe>(form.lbNotFound->viewport(), [&form] {
            return QString::number(form.lbNotFound->QListWidget::count());
        });
    }
    return {};
}

} // namespace

class TestFramePacer : public QObject {
    Q_OBJECT
  private slots:
    void eachChangeOnScreen_data() {
        QTest::addColumn<Target>("target");
        QTest::newRow("status line") << Target::StatusLine;
        QTest::newRow("information window") << Target::InfoWindow;
        QTest::newRow("result list") << Target::ResultList;
    }
    void eachChangeOnScreen() {
        QFETCH(Target, target);
        TAppSandbox box;
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.SetBusyState(); // as during a run: the lists are disabled
        const auto shown = probe(form, target);

        // One change, and nothing but the event loop: it is painted.
        change(form, target, 0);
        QTRY_COMPARE_WITH_TIMEOUT(shown->painted.value(shown->painted.size() - 1),
                                  expected(target, 0), 2000);

        // A burst, the event loop running between changes as the lookup's waits run it.
        constexpr int kChanges = 200;
        shown->painted.clear();
        QElapsedTimer clock;
        clock.start();
        for (int i = 1; i <= kChanges; ++i) {
            change(form, target, i);
            QCoreApplication::processEvents();
        }
        const qint64 elapsed = clock.elapsed();
        const auto paints = shown->painted.size();
        QVERIFY2(paints <= elapsed / FramePacer::kFrameMs + 2,
                 qPrintable(QStringLiteral("%1 paints in %2 ms").arg(paints).arg(elapsed)));
        // What the checks read back is up to date at once.
        const QString last = expected(target, kChanges);
        switch (target) {
        case Target::StatusLine:
            QCOMPARE(form.sb->currentMessage(), last);
            break;
        case Target::InfoWindow:
            QCOMPARE(form.InfoLines().Lines(), std::vector<std::string>({last.toStdString()}));
            break;
        case Target::ResultList:
            QCOMPARE(form.lbNotFound->Count(), kChanges + 1);
            break;
        }
        // The last change is on the screen with the next frame.
        QTRY_COMPARE_WITH_TIMEOUT(shown->painted.value(shown->painted.size() - 1), last, 2000);
    }

    // Entries a run adds to a shown box are read at once in the order they came, and are
    // all in the box as soon as the run ends and the box is enabled again.
    void resultListAfterRun() {
        TAppSandbox box;
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.SetBusyState();
        for (const char* name : {"b.com", "c.com", "a.com"})
            form.AddResult(CandidateClass::Reserved, name);
        QCOMPARE(form.ResultEntries(CandidateClass::Reserved),
                 std::vector<std::string>({"b.com", "c.com", "a.com"}));
        form.AddResult(CandidateClass::Reserved, "0.com");
        form.SetIdleState();
        QCOMPARE(form.lbFound->QListWidget::count(), 4);
        QCOMPARE(form.lbFound->item(3)->text(), QStringLiteral("0.com"));
    }
};

QTEST_MAIN(TestFramePacer)
#include "tst_framepacer.moc"
