// SPDX-License-Identifier: MIT
// The information window: the reply kept as byte lines, read back within the line limit,
// shown converted, and a reply beyond its capacity refused.

#include "appfixture.h"

#include "memolines.h"
#include "socketcomponent.h"

#include <QPlainTextEdit>

using Lines = std::vector<std::string>;
Q_DECLARE_METATYPE(Lines)

class TestInfoWindow : public QObject {
    Q_OBJECT
  private slots:
    void lines_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<Lines>("lines");
        QTest::newRow("empty") << QByteArray() << Lines{};
        QTest::newRow("CR LF, CR, LF") << QByteArray("a\r\nb\rc\nd") << Lines{"a", "b", "c", "d"};
        QTest::newRow("empty lines") << QByteArray("a\r\n\r\n\nb\r\n") << Lines{"a", "", "", "b"};
        QTest::newRow("zero byte ends the text")
            << QByteArray("a\r\nb\0c\r\nd", 9) << Lines{"a", "b"};
        QTest::newRow("long line read back cut")
            << QByteArray(5000, 'x') + "\r\ny" << Lines{std::string(4096, 'x'), "y"};
    }
    void lines() {
        QFETCH(QByteArray, reply);
        QFETCH(Lines, lines);
        TMemoLines memo;
        memo.SetText(std::string_view(reply.constData(), std::size_t(reply.size())));
        QCOMPARE(memo.Lines(), lines);
    }

    // Beyond the capacity the text is refused and the window keeps what it held.
    void capacity() {
        TMemoLines memo;
        memo.SetText("previous\r\n");
        const std::string full(kMaxReplyBytes, 'a');
        memo.SetText(full);
        QCOMPARE(memo.Count(), std::size_t(1));
        memo.SetText("previous\r\n");
        const std::string over = full + "b";
        try {
            memo.SetText(over);
            QFAIL("no error");
        } catch (const Exception& e) {
            QCOMPARE(e.Message(), std::string("Text exceeds memo capacity"));
        }
        QCOMPARE(memo.Lines(), Lines{"previous"});
    }

    // The widget shows the lines converted (with the window's next frame); the bytes stay
    // as the server sent them.
    void shownConverted() {
        TAppSandbox box;
        TForm1 form;
        form.show();
        const std::string reply = "caf\xc3\xa9\r\nraw \xff\r\n";
        form.SetInfoText(reply);
        QCOMPARE(form.InfoLines().Lines(), Lines({"caf\xc3\xa9", "raw \xff"}));
        QTRY_COMPARE(form.Memo1->toPlainText().split('\n').size(), 2);
        QCOMPARE(form.Memo1->toPlainText().split('\n')[0], QString::fromUtf8("caf\xc3\xa9"));
    }
};

QTEST_MAIN(TestInfoWindow)
#include "tst_infowindow.moc"
