// SPDX-License-Identifier: MIT
#include "modules.h"

#include <QtTest>

namespace {
int answerOne() {
    return 1;
}
int answerTwo() {
    return 2;
}

int call(FARPROC p) {
    return procAs<int (*)()>(p)();
}
} // namespace

class TestModules : public QObject {
    Q_OBJECT
  private slots:
    void cleanup();

    void loadAndCall();
    void unknownModules_data();
    void unknownModules();
    void referenceCounting();
    void removedModule();
    void replacedModule();
};

void TestModules::cleanup() {
    removeModule("test.dll");
    removeModule("other.dll");
}

void TestModules::loadAndCall() {
    installModule("Test.DLL",
                  {{"AnswerOne", asProc(&answerOne)}, {"AnswerTwo", asProc(&answerTwo)}});
    const HMODULE h = LoadLibraryA("test.dll"); // names compare without case
    QVERIFY(h > 32);
    QCOMPARE(LoadLibraryA("TEST.dll"), h);
    QVERIFY(GetProcAddress(h, "AnswerOne") != nullptr);
    QCOMPARE(call(GetProcAddress(h, "AnswerOne")), 1);
    QCOMPARE(call(GetProcAddress(h, "AnswerTwo")), 2);
    // Exports are looked up by their exact name.
    QVERIFY(GetProcAddress(h, "answerone") == nullptr);
    QVERIFY(GetProcAddress(h, "Missing") == nullptr);
    QVERIFY(GetProcAddress(h, nullptr) == nullptr);
    QVERIFY(FreeLibrary(h));
    QVERIFY(FreeLibrary(h));
}

void TestModules::unknownModules_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("not installed") << QByteArray("absent.dll");
    QTest::newRow("empty name") << QByteArray("");
}

void TestModules::unknownModules() {
    QFETCH(QByteArray, name);
    QCOMPARE(LoadLibraryA(name.constData()), HMODULE(0));
    QCOMPARE(LoadLibraryA(nullptr), HMODULE(0));
    QVERIFY(GetProcAddress(0, "AnswerOne") == nullptr);
    QVERIFY(GetProcAddress(12345, "AnswerOne") == nullptr);
    QVERIFY(!FreeLibrary(0));
}

void TestModules::referenceCounting() {
    installModule("test.dll", {{"AnswerOne", asProc(&answerOne)}});
    const HMODULE h = LoadLibraryA("test.dll");
    QCOMPARE(LoadLibraryA("test.dll"), h);
    QVERIFY(FreeLibrary(h));
    QVERIFY(GetProcAddress(h, "AnswerOne") != nullptr); // one reference left
    QVERIFY(FreeLibrary(h));
    QVERIFY(GetProcAddress(h, "AnswerOne") == nullptr);
    QVERIFY(!FreeLibrary(h));
    // Loading again after the last release gives a new handle, above 32 as well.
    const HMODULE again = LoadLibraryA("test.dll");
    QVERIFY(again > 32);
    QVERIFY(again != h);
    QVERIFY(GetProcAddress(h, "AnswerOne") == nullptr);
    QVERIFY(FreeLibrary(again));
}

void TestModules::removedModule() {
    installModule("test.dll", {{"AnswerOne", asProc(&answerOne)}});
    installModule("other.dll", {{"AnswerTwo", asProc(&answerTwo)}});
    const HMODULE h = LoadLibraryA("test.dll");
    const HMODULE other = LoadLibraryA("other.dll");
    QVERIFY(h != other);
    removeModule("TEST.DLL");
    QCOMPARE(LoadLibraryA("test.dll"), HMODULE(0));
    QVERIFY(GetProcAddress(h, "AnswerOne") == nullptr); // its exports are gone too
    QCOMPARE(call(GetProcAddress(other, "AnswerTwo")), 2);
    FreeLibrary(h);
    FreeLibrary(other);
}

void TestModules::replacedModule() {
    installModule("test.dll", {{"Answer", asProc(&answerOne)}});
    const HMODULE h = LoadLibraryA("test.dll");
    QCOMPARE(call(GetProcAddress(h, "Answer")), 1);
    installModule("test.dll", {{"Answer", asProc(&answerTwo)}});
    QCOMPARE(call(GetProcAddress(h, "Answer")), 2);
    FreeLibrary(h);
}

QTEST_GUILESS_MAIN(TestModules)
#include "tst_modules.moc"
