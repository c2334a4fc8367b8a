// SPDX-License-Identifier: MIT
// The desktop notification of an alert, over the session bus (org.freedesktop.Notifications).
// Loaded by the command line only when a desktop alert goes out (alerts::notifyDesktop).

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace {

constexpr int kDbusTimeoutMs = 10000;

QDBusMessage notificationsCall(const QString& method) {
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                          QStringLiteral("/org/freedesktop/Notifications"),
                                          QStringLiteral("org.freedesktop.Notifications"), method);
}

QString serviceError(const QDBusMessage& answer) {
    return QStringLiteral("the notification service: %1 (%2)")
        .arg(answer.errorMessage(), answer.errorName());
}

} // namespace

// Shows summary and body (plain text); *failure says why it could not, or is left empty.
extern "C" Q_DECL_EXPORT void namewickNotifyDesktop(const QString* summary, const QString* body,
                                                    QString* failure) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        *failure = QStringLiteral("no session bus: %1").arg(bus.lastError().message());
        return;
    }
    // A service that reads the body as markup gets it escaped: a stored word stays a word.
    QString shown = *body;
    const QDBusMessage capabilities = bus.call(notificationsCall(QStringLiteral("GetCapabilities")),
                                               QDBus::Block, kDbusTimeoutMs);
    if (capabilities.type() == QDBusMessage::ErrorMessage &&
        capabilities.errorName() == u"org.freedesktop.DBus.Error.ServiceUnknown") {
        *failure = serviceError(capabilities);
        return;
    }
    if (capabilities.type() == QDBusMessage::ReplyMessage &&
        capabilities.arguments().value(0).toStringList().contains(u"body-markup"))
        shown = shown.toHtmlEscaped();
    QDBusMessage call = notificationsCall(QStringLiteral("Notify"));
    call << QStringLiteral("Namewick") << 0u << QStringLiteral("namewick") << *summary << shown
         << QStringList()
         << QVariantMap{{QStringLiteral("desktop-entry"), QStringLiteral("namewick")}}
         << qint32(-1);
    const QDBusMessage answer = bus.call(call, QDBus::Block, kDbusTimeoutMs);
    if (answer.type() == QDBusMessage::ErrorMessage) *failure = serviceError(answer);
}
