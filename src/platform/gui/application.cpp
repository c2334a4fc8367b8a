// SPDX-License-Identifier: MIT
#include "application.h"

#include "exception.h"

#include <QMessageBox>

// Routes event delivery through guarded() and gives the error layer a modal box in which to show
// its text.
TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Namewick"));
    setApplicationDisplayName(QStringLiteral("Namewick"));
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    // Stays false when the delivery does not run to its end.
    bool result = false;
    guarded([&] { result = QApplication::notify(receiver, event); });
    return result;
}

void installErrorBox() {
    setErrorPresenter([](const std::string& text) {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Namewick"),
                        QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size())),
                        QMessageBox::Ok);
        // Blocks in a nested event loop, so other events are still delivered meanwhile.
        box.exec();
    });
}
