// SPDX-License-Identifier: MIT
#include "application.h"

#include "exception.h"

#include <QMessageBox>

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    // No display name: Qt would append it to every window title, and the window's
    // caption is to read "Namewick 3.0A" alone. The error box sets its own caption.
    setApplicationName(QStringLiteral("Namewick"));
    // Desktops match the window to the desktop entry, and so to its icon, by this name.
    setDesktopFileName(QStringLiteral("namewick"));
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    bool result = false;
    guarded([&] { result = QApplication::notify(receiver, event); });
    return result;
}

void installErrorBox() {
    setErrorPresenter([](const std::string& text) {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Namewick"),
                        QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size())),
                        QMessageBox::Ok);
        box.exec();
    });
}
