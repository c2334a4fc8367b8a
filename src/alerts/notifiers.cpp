// SPDX-License-Identifier: MIT
#include "notifiers.h"

#include "store.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QLibrary>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QUrl>

namespace alerts {

namespace {

// The stored form of a target keeps this prefix, so parseTarget finds the same kind again when
// deliverPending reads the target back. It is cut off before the rest is parsed as a URL.
const QString kTextPrefix = QStringLiteral("text+");
// parseTarget also takes "mailto:" but rewrites it to this prefix, the one mail form shownTarget
// knows.
const QString kMailPrefix = QStringLiteral("mail:");
// A mail message handed to sendmail is small; a program that keeps it longer is stuck.
constexpr int kSendmailMs = 30000;

// A header's value: printable ASCII only, so no stored word can end the header or start
// another one.
QByteArray headerValue(const QString& text) {
    QByteArray out;
    out.reserve(text.size());
    for (const QChar c : text)
        out += c.unicode() >= 0x20 && c.unicode() < 0x7f ? char(c.unicode()) : '?';
    return out;
}

// Qt's network messages may quote the whole URL; every form of it is replaced.
QString withoutUrl(QString text, const QUrl& url, const QString& shown) {
    // The whole URL goes first, in its encoded, default and password-less spellings. Were the path
    // replaced first, these forms would no longer match and the rest of the URL would stay in the
    // message.
    for (const QString& form :
         {url.toString(QUrl::FullyEncoded), url.toString(), url.toDisplayString()})
        if (!form.isEmpty()) text.replace(form, shown);
    // A message may quote the path and query without the host, so that part is replaced on its own
    // as well.
    const QString secret = url.path(QUrl::FullyEncoded) +
                           (url.hasQuery() ? u'?' + url.query(QUrl::FullyEncoded) : QString());
    // A bare "/" is left alone: replacing it would change every slash in the message.
    if (secret.size() > 1) text.replace(secret, QStringLiteral("/…"));
    return text;
}

// Posts the alert and waits for the answer. The result is empty for a 2xx status, else the reason
// in words fit for the store and the terminal.
QString postWebhook(const Target& target, const AlertText& alert, const DeliveryOptions& options) {
    const QUrl url(target.value, QUrl::StrictMode);
    const QString shown = shownTarget(target.value);
    QNetworkRequest request(url);
    // When this time passes without progress Qt aborts the transfer and the reply ends with
    // OperationCanceledError. That ends the wait below and is how a time-out is recognised there.
    request.setTransferTimeout(options.timeoutMs);
    // A redirect could lead the secret's holder anywhere: told as a failure instead.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("namewick"));
    // The extra CA is added to the default ones, so servers with ordinary certificates still
    // verify. A file that yields no certificate adds nothing.
    if (!options.caCertFile.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(QSslCertificate::fromPath(options.caCertFile, QSsl::Pem));
        request.setSslConfiguration(tls);
    }
    QByteArray body;
    if (target.kind == Kind::TextWebhook) {
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QStringLiteral("text/plain; charset=utf-8"));
        // The header carries only ASCII, but the body is UTF-8 and starts from the full text, so
        // characters lost in the title still arrive there.
        request.setRawHeader("Title", headerValue(alert.summary()));
        body = alert.text().toUtf8();
    } else {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        const QString text = alert.text();
        body =
            QJsonDocument(QJsonObject{{"text", text}, {"content", text}, {"alert", alert.toJson()}})
                .toJson(QJsonDocument::Compact);
    }
    QNetworkAccessManager network;
    QNetworkReply* reply = network.post(request, body);
    // The command line delivers after its run has ended: this loop is the only one running.
    QEventLoop loop;
    // post() only starts the request, and finished comes from the event loop, so connecting after
    // the call misses nothing.
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // The status is 0 when no HTTP answer came at all. It is tested before the reply's error
    // because Qt reports an error for a 404 too, and the status says more. A redirect, not being
    // followed, ends up here as "HTTP status 302".
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QString failure;
    if (status >= 200 && status < 300)
        failure.clear();
    else if (status != 0)
        failure = QStringLiteral("the server answered HTTP status %1").arg(status);
    else if (reply->error() == QNetworkReply::OperationCanceledError)
        failure = QStringLiteral("no answer within %1 s").arg(options.timeoutMs / 1000);
    else
        failure = withoutUrl(reply->errorString(), url, shown);
    reply->deleteLater();
    return failure;
}

// The module that speaks to the session bus: installed beside namewick-window, built beside
// the programs.
QString desktopModule() {
    const QString dir = QCoreApplication::applicationDirPath();
    for (const QString& path :
         {dir + QStringLiteral("/" NAMEWICK_LIBEXEC_FROM_BIN "/namewick-desktop.so"),
          dir + QStringLiteral("/namewick-desktop.so")})
        if (QFileInfo(path).isFile()) return path;
    return {};
}

// Loads the module at run time, so the program itself needs no link to D-Bus. Both sides must keep
// the same signature: the cast below is not checked by the compiler or the loader.
QString notifyDesktop(const AlertText& alert) {
    const QString module = desktopModule();
    if (module.isEmpty())
        return QStringLiteral("the desktop notifier namewick-desktop.so is not installed with "
                              "the program");
    QLibrary library(module);
    using Notify = void (*)(const QString*, const QString*, QString*);
    // resolve() loads the library first, so a null result covers a module that fails to load as
    // well as one without the function.
    const auto notify = reinterpret_cast<Notify>(library.resolve("namewickNotifyDesktop"));
    if (!notify)
        return QStringLiteral("the desktop notifier cannot be loaded: %1")
            .arg(library.errorString());
    const QString summary = alert.summary();
    // The first line of the text is the summary, already sent as the title. "S\nV\nR" gives the
    // body "V\nR".
    const QString body = alert.text().section(u'\n', 1).trimmed();
    QString failure;
    notify(&summary, &body, &failure);
    return failure;
}

// A program named in the options is taken as given, without a look at the disk. If it cannot run,
// sendMail reports the failed start.
QString sendmailProgram(const DeliveryOptions& options) {
    if (!options.sendmail.isEmpty()) return options.sendmail;
    // Where mail transfer agents put it, for users whose PATH lacks the sbin folders.
    QString found = QStandardPaths::findExecutable(QStringLiteral("sendmail"));
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(
            QStringLiteral("sendmail"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/lib")});
    return found;
}

// Builds the whole message first, then pipes it to the program. An empty result means that
// sendmail took the message, not that it reached the mailbox.
QString sendMail(const QString& address, const AlertText& alert, const DeliveryOptions& options) {
    const QString program = sendmailProgram(options);
    if (program.isEmpty())
        return QStringLiteral("no sendmail program (none on PATH, in /usr/sbin or /usr/lib)");
    QByteArray message;
    message += "To: " + headerValue(address) + '\n';
    message += "Subject: " + headerValue(QStringLiteral("Namewick: ") + alert.summary()) + '\n';
    message += "Date: " +
               QLocale::c()
                   .toString(QDateTime::currentDateTime(), u"ddd, dd MMM yyyy HH:mm:ss t")
                   .toLatin1() +
               '\n';
    // The empty line at the end of this text closes the headers. What follows is body, so the
    // alert's text needs no header filtering and can stay UTF-8.
    message += "MIME-Version: 1.0\nContent-Type: text/plain; charset=utf-8\n"
               "Content-Transfer-Encoding: 8bit\nAuto-Submitted: auto-generated\n\n";
    message += alert.text().toUtf8();
    QProcess process;
    // -t: the recipients come from the headers; -oi: a line of one dot ends nothing.
    process.start(program, {QStringLiteral("-t"), QStringLiteral("-oi")});
    if (!process.waitForStarted(kSendmailMs))
        return QStringLiteral("%1: %2").arg(program, process.errorString());
    process.write(message);
    // End of input tells sendmail that the message is complete; without it the program would keep
    // reading until the time-out. Data still buffered is written out during the wait below.
    process.closeWriteChannel();
    if (!process.waitForFinished(kSendmailMs)) {
        // The second wait collects the killed process, so that QProcess is not destroyed while it
        // still runs.
        process.kill();
        process.waitForFinished();
        return QStringLiteral("%1 did not end within %2 s").arg(program).arg(kSendmailMs / 1000);
    }
    // A crash counts as a failure whatever the exit code says. Of the error output only the first
    // line is kept, as in "/usr/sbin/sendmail exited with status 1: queue full".
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const QString said =
            QString::fromLocal8Bit(process.readAllStandardError()).trimmed().section(u'\n', 0, 0);
        return QStringLiteral("%1 exited with status %2%3")
            .arg(program)
            .arg(process.exitCode())
            .arg(said.isEmpty() ? QString() : QStringLiteral(": ") + said);
    }
    return {};
}

} // namespace

bool isMailAddress(const QString& address) {
    static const QRegularExpression plain(QStringLiteral(
        "^[A-Za-z0-9!#$%&'*+/=?^_`{|}~][A-Za-z0-9!#$%&'*+/=?^_`{|}~-]*"
        "(\\.[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+)*"
        "@[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)*$"));
    return address.size() <= 254 && plain.match(address).hasMatch();
}

// *error is written only when nothing is returned. The given form of a result parses to the same
// target again, which deliverPending relies on.
std::optional<ParsedTarget> parseTarget(const QString& value, QString* error) {
    if (value == u"desktop") return ParsedTarget{{Kind::Desktop, {}}, value};
    if (value.startsWith(kMailPrefix) || value.startsWith(u"mailto:")) {
        const QString address = value.section(u':', 1);
        if (!isMailAddress(address)) {
            *error =
                QStringLiteral("not a mail address: \"%1\" (mail:user@example.org)").arg(address);
            return std::nullopt;
        }
        return ParsedTarget{{Kind::Mail, address}, kMailPrefix + address};
    }
    const bool text = value.startsWith(kTextPrefix);
    const QString urlText = text ? value.mid(kTextPrefix.size()) : value;
    const QUrl url(urlText, QUrl::StrictMode);
    if (url.isValid() && url.scheme() == u"https" && !url.host().isEmpty())
        return ParsedTarget{{text ? Kind::TextWebhook : Kind::Webhook, urlText}, value};
    // The value may be a secret: shown only as far as shownTarget shows it.
    *error = url.isValid() && url.scheme() == u"http"
                 ? QStringLiteral("%1: a webhook must be https:// (its URL is its secret)")
                       .arg(shownTarget(value))
                 : QStringLiteral("--notify takes desktop, mail:ADDRESS, an https:// URL or "
                                  "text+https:// URL, not \"%1\"")
                       .arg(shownTarget(value));
    return std::nullopt;
}

QString shownTarget(const QString& given) {
    if (given == u"desktop" || given.startsWith(kMailPrefix)) return given;
    const bool text = given.startsWith(kTextPrefix);
    const QUrl url(text ? given.mid(kTextPrefix.size()) : given);
    // Text without a host is not echoed at all: a mistyped "desktp" is shown as "…", since a
    // broken URL may still hold its secret.
    if (!url.isValid() || url.host().isEmpty()) return QStringLiteral("…");
    QString shown = (text ? kTextPrefix : QString()) + url.scheme() + QStringLiteral("://") +
                    url.host(QUrl::FullyEncoded);
    if (url.port() != -1) shown += u':' + QString::number(url.port());
    if (url.path().size() > 1 || url.hasQuery() || url.hasFragment()) shown += QStringLiteral("/…");
    return shown;
}

QString deliver(const Target& target, const AlertText& alert, const DeliveryOptions& options) {
    switch (target.kind) {
    case Kind::Desktop:
        return notifyDesktop(alert);
    case Kind::Webhook:
    case Kind::TextWebhook:
        return postWebhook(target, alert, options);
    case Kind::Mail:
        return sendMail(target.value, alert, options);
    }
    // Reached only by a value outside the enumerators. With no default case above, a compiler can
    // warn when a new Kind is not handled.
    return QStringLiteral("no such kind of target");
}

DeliveryReport deliverPending(store::Store& db, const DeliveryOptions& options) {
    DeliveryReport report;
    const std::optional<QList<store::Alert>> pending = db.pendingAlerts();
    if (!pending) {
        report.storeError = db.errorString();
        return report;
    }
    // The key is the stored text of the target, so two spellings of one URL are tried separately.
    QHash<QString, QString> failedTargets; // target -> why, in this run
    QHash<QString, int> waiting;           // target -> alerts left for the next run
    QStringList order;
    for (const store::Alert& a : *pending) {
        // A skipped alert is not marked in the store and not counted in report.failed; it only
        // raises the number in the target's message.
        if (failedTargets.contains(a.target)) {
            ++waiting[a.target];
            continue;
        }
        QString failure;
        // A stored target that no longer parses fails like a delivery: parseTarget fills in the
        // reason and nothing is sent.
        const std::optional<ParsedTarget> target = parseTarget(a.target, &failure);
        const AlertText text =
            AlertText::fromJson(QJsonDocument::fromJson(a.body.toUtf8()).object());
        if (target) failure = deliver(target->target, text, options);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // A null time together with a reason marks a failed try. If the store cannot be marked,
        // the loop goes on and storeError keeps the latest reason.
        if (!db.alertTried(a.id, failure.isEmpty() ? now : QDateTime(), failure))
            report.storeError = db.errorString();
        if (failure.isEmpty()) {
            ++report.delivered;
            continue;
        }
        ++report.failed;
        failedTargets.insert(a.target, failure);
        // The count starts with the alert just tried. With three alerts for one target and the
        // first failing, it goes 1, 2, 3 and the message says "3 alerts", while report.failed is
        // 1.
        waiting[a.target] = 1;
        order << a.target;
    }
    // QHash keeps no order, so the list gives the messages in the order the targets failed.
    for (const QString& target : order) {
        const int n = waiting.value(target);
        const QString why = failedTargets.value(target);
        report.failures << (n == 1 ? QStringLiteral("alert to %1 failed: %2; it will be retried "
                                                    "on the next run")
                                         .arg(shownTarget(target), why)
                                   : QStringLiteral("%1 alerts to %2 failed: %3; they will be "
                                                    "retried on the next run")
                                         .arg(QString::number(n), shownTarget(target), why));
    }
    return report;
}

} // namespace alerts
