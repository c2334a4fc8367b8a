// SPDX-License-Identifier: MIT
// Saves a picture of each page of the window for review: NAMEWICK_PAGES_DIR names the
// folder (default: the working directory of the test), one PNG per page and one of the
// results window. The Registries page shows a few results of each verdict, as after a run.

#include "appfixture.h"

#include "registriespage.h"

#include <QImage>
#include <QPushButton>
#include <QTabWidget>

#include <memory>

class TestPages : public QObject {
    Q_OBJECT

  private slots:
    void savePages() {
        TAppSandbox box;
        QString dir = qEnvironmentVariable("NAMEWICK_PAGES_DIR");
        if (dir.isEmpty()) dir = box.root();
        QVERIFY(QDir().mkpath(dir));

        auto form = std::make_unique<TForm1>();
        const struct {
            const char* domain;
            registries::Verdict verdict;
            const char* via;
            const char* server;
            const char* reason;
        } rows[] = {
            {"example.com", registries::Verdict::Reserved, "rdap",
             "https://rdap.verisign.com/com/v1/", "registered (200)"},
            {"namewick.de", registries::Verdict::Available, "whois", "whois.denic.de",
             "not found: \"Status: free\""},
            {"bücher.de", registries::Verdict::OnHold, "whois", "whois.denic.de",
             "on hold: \"Status: redemptionPeriod\""},
            {"www.example.org", registries::Verdict::Unknown, "", "",
             "a host name, not a registrable domain: check example.org"},
        };
        form->registriesPage->clearResults(std::size(rows));
        for (const auto& row : rows) {
            registries::Result r;
            r.candidate = QString::fromUtf8(row.domain);
            r.verdict = row.verdict;
            r.via = registries::viaNamed(QString::fromUtf8(row.via)).value();
            r.server = QString::fromUtf8(row.server);
            r.reason = QString::fromUtf8(row.reason);
            form->registriesPage->addResult({r, {}, {}});
        }
        form->registriesPage->showProgress({.done = 4,
                                            .total = 4,
                                            .available = 1,
                                            .onHold = 1,
                                            .reserved = 1,
                                            .unknown = 1,
                                            .perSecond = 8});
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        for (int page = 0; page < form->PageControl1->count(); ++page) {
            form->PageControl1->setCurrentIndex(page);
            QCoreApplication::processEvents();
            const QImage image = form->grab().toImage();
            // In window pixels, so QT_SCALE_FACTOR=2 gives a picture of the window at 2x.
            QCOMPARE(image.deviceIndependentSize().toSize(), QSize(532, 427));
            // A page that drew nothing would be one colour.
            const QRgb corner = image.pixel(0, 0);
            bool drawn = false;
            for (int y = 0; y < image.height() && !drawn; y += 7)
                for (int x = 0; x < image.width() && !drawn; x += 7)
                    drawn = image.pixel(x, y) != corner;
            QVERIFY(drawn);
            const QString name = QStringLiteral("%1/page%2.png").arg(dir).arg(page + 1);
            QVERIFY2(image.save(name), qPrintable(name));
        }
        // The results in their own window, which the main window's size leaves alone.
        form->registriesPage->showResultsButton->click();
        QWidget* results = form->registriesPage->resultsWindow;
        QVERIFY(QTest::qWaitForWindowExposed(results));
        QCOMPARE(form->size(), QSize(532, 427));
        const QString name = dir + QStringLiteral("/results.png");
        QVERIFY2(results->grab().toImage().save(name), qPrintable(name));
        form->close();
    }
};

QTEST_MAIN(TestPages)
#include "tst_pages.moc"
