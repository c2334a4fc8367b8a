// SPDX-License-Identifier: MIT
#include "service.h"

#include "budget.h"
#include "normalise.h"
#include "resultformat.h"
#include "resultrecord.h"
#include "store.h"

#include <QDateTime>

namespace {

QString shortTime(const QDateTime& time) {
    return time.toUTC().toString(u"yyyy-MM-ddTHH:mm:ss'Z'");
}

// A list field: an array of strings, or one string of comma-separated items as the
// command line takes them.
bool readList(const QJsonValue& value, const QString& key, QStringList& into, QString* error) {
    if (value.isUndefined() || value.isNull()) return true;
    if (value.isString()) {
        for (const QString& item : value.toString().split(u',', Qt::SkipEmptyParts))
            into << item.trimmed();
        return true;
    }
    if (value.isArray()) {
        for (const QJsonValue& item : value.toArray()) {
            if (!item.isString()) {
                *error = QStringLiteral("\"%1\" must hold strings only").arg(key);
                return false;
            }
            into << item.toString();
        }
        return true;
    }
    *error = QStringLiteral("\"%1\" must be an array of strings").arg(key);
    return false;
}

std::optional<registries::Verdict> verdictNamed(const QString& text) {
    for (registries::Verdict v : {registries::Verdict::Available, registries::Verdict::OnHold,
                                  registries::Verdict::Reserved, registries::Verdict::Unknown})
        if (registries::verdictText(v) == text ||
            registries::verdictText(v).replace(u' ', u'_') == text)
            return v;
    return std::nullopt;
}

} // namespace

std::optional<CheckRequest> checkRequestOf(const QJsonObject& object, QString* error) {
    static const QSet<QString> known = {"names",    "pattern", "tlds",  "prefixes",
                                        "suffixes", "only",    "order", "format"};
    for (auto it = object.begin(); it != object.end(); ++it)
        if (!known.contains(it.key())) {
            *error = QStringLiteral("unknown field \"%1\"").arg(it.key());
            return std::nullopt;
        }
    CheckRequest request;
    if (!readList(object.value("names"), "names", request.names, error) ||
        !readList(object.value("tlds"), "tlds", request.tlds, error) ||
        !readList(object.value("prefixes"), "prefixes", request.prefixes, error) ||
        !readList(object.value("suffixes"), "suffixes", request.suffixes, error))
        return std::nullopt;
    if (const QJsonValue pattern = object.value("pattern"); !pattern.isUndefined()) {
        if (!pattern.isString()) {
            *error = QStringLiteral("\"pattern\" must be a string");
            return std::nullopt;
        }
        request.pattern = pattern.toString();
    }
    QStringList only;
    if (!readList(object.value("only"), "only", only, error)) return std::nullopt;
    if (!only.isEmpty()) {
        request.only.emplace();
        for (const QString& word : only) {
            const auto verdict = verdictNamed(word.trimmed());
            if (!verdict) {
                *error = QStringLiteral("unknown verdict \"%1\" in \"only\" (available, on hold, "
                                        "reserved, unknown)")
                             .arg(word);
                return std::nullopt;
            }
            request.only->insert(*verdict);
        }
    }
    if (const QJsonValue order = object.value("order"); !order.isUndefined()) {
        if (order == QJsonValue("decided"))
            request.order = registries::Order::Decided;
        else if (order != QJsonValue("input")) {
            *error = QStringLiteral("\"order\" is \"input\" or \"decided\"");
            return std::nullopt;
        }
    }
    if (const QJsonValue format = object.value("format"); !format.isUndefined()) {
        if (format == QJsonValue("array"))
            request.array = true;
        else if (format != QJsonValue("lines")) {
            *error = QStringLiteral("\"format\" is \"lines\" or \"array\"");
            return std::nullopt;
        }
    }
    if (request.names.isEmpty() && request.pattern.isEmpty()) {
        *error = QStringLiteral("give \"names\" or a \"pattern\"");
        return std::nullopt;
    }
    if (!request.names.isEmpty() && !request.pattern.isEmpty()) {
        *error = QStringLiteral("give \"names\" or a \"pattern\", not both");
        return std::nullopt;
    }
    return request;
}

Service::Service(ServiceSetup serviceSetup, QObject* parent)
    : QObject(parent), setup(std::move(serviceSetup)),
      budget(std::make_shared<registries::LocalBudget>()) {}

Service::~Service() = default;

RecordedRun::Setup Service::runSetup(const CheckRequest& request) const {
    RecordedRun::Setup run;
    run.options = setup.options;
    run.options.order = request.order;
    run.store = setup.store;
    run.record = setup.store != nullptr;
    run.command = QStringLiteral("serve");
    run.screen = true;
    run.budget = budget;
    return run;
}

CheckJob* Service::startCheck(const CheckRequest& request, QObject* owner, QString* error) {
    // A name that can never be a domain is the caller's mistake, told as such, not an
    // unknown result among the others.
    for (const QString& name : request.names) {
        const QString trimmed = name.trimmed();
        const QString probe = trimmed.contains(u'.') ? trimmed : trimmed + QStringLiteral(".com");
        const registries::NormalisedName normalised = registries::normalise(probe);
        if (normalised.ace.isEmpty()) {
            *error = QStringLiteral("%1: %2").arg(name, normalised.error);
            return nullptr;
        }
    }
    if (!setup.expand) {
        *error = QStringLiteral("this server cannot make candidates");
        return nullptr;
    }
    std::optional<Expansion> made = setup.expand(request, error);
    if (!made) return nullptr;
    if (!made->count || *made->count > setup.maxCandidates) {
        *error = made->count ? QStringLiteral("%1 candidates: more than the %2 one call may check")
                                   .arg(*made->count)
                                   .arg(setup.maxCandidates)
                             : QStringLiteral("the number of candidates is not known: give fewer "
                                              "than %1 that can be counted")
                                   .arg(setup.maxCandidates);
        return nullptr;
    }
    // The service owns the job until its lookups have ended, so that the count of running
    // checks holds and the store gets what was decided; the owner going away cancels it.
    auto* job = new CheckJob(runSetup(request), request, this);
    job->total = made->count;
    ++running;
    connect(owner, &QObject::destroyed, job, &CheckJob::cancel);
    connect(job, &CheckJob::finished, this, [this, job] {
        job->deleteLater();
        if (--running == 0) emit idle();
    });
    auto source =
        std::make_shared<std::unique_ptr<registries::CandidateSource>>(std::move(made->source));
    QMetaObject::invokeMethod(
        job, [job, data = setup.data, source] { job->start(data, std::move(*source)); },
        Qt::QueuedConnection);
    return job;
}

std::optional<QJsonObject> Service::registryInfo(const QString& given, QString* error) const {
    QString name = given.trimmed();
    while (name.startsWith(u'.'))
        name.remove(0, 1);
    const bool tldOnly = !name.contains(u'.');
    const registries::NormalisedName normalised =
        registries::normalise(tldOnly ? QStringLiteral("example.") + name : name);
    if (name.isEmpty() || normalised.ace.isEmpty()) {
        *error = QStringLiteral("'%1' is not a valid domain name or TLD").arg(given);
        return std::nullopt;
    }
    if (!setup.data.knowsTld(normalised.tld)) {
        *error = QStringLiteral("no such TLD: .%1 (in no registry table, bootstrap or IANA list)")
                     .arg(normalised.tld);
        return std::nullopt;
    }
    return QJsonObject{
        {"tld", normalised.tld},
        {"name", tldOnly ? QJsonValue() : QJsonValue(normalised.ace)},
        {"description", setup.data.describe(tldOnly ? normalised.tld : normalised.ace)}};
}

std::optional<QJsonArray> Service::history(const QStringList& names, QString* error) {
    if (!setup.store) {
        *error = QStringLiteral("no store: start the server with --store");
        return std::nullopt;
    }
    QJsonArray results;
    for (const QString& given : names) {
        const registries::NormalisedName name = registries::normalise(given);
        if (name.ace.isEmpty()) {
            *error = QStringLiteral("%1: %2").arg(given, name.error);
            return std::nullopt;
        }
        const auto records = setup.store->history(name.ace);
        if (!records) {
            *error = setup.store->errorString();
            return std::nullopt;
        }
        for (const store::Record& record : *records)
            results.append(resultJsonObject(resultOf(record), shortTime(record.checked)));
    }
    return results;
}

std::optional<QJsonArray> Service::changes(int sinceDays, int expiringDays, QString* error) {
    if (!setup.store) {
        *error = QStringLiteral("no store: start the server with --store");
        return std::nullopt;
    }
    QDateTime since = QDateTime::currentDateTimeUtc().addDays(-sinceDays);
    if (sinceDays < 0) {
        const std::optional<QDateTime> before = setup.store->runBeforeLast();
        if (!before) {
            *error = setup.store->errorString();
            return std::nullopt;
        }
        since = before->isValid() ? *before : QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
    }
    const auto changes =
        setup.store->changes(since, expiringDays < 0 ? -1 : qint64(expiringDays) * 86400);
    if (!changes) {
        *error = setup.store->errorString();
        return std::nullopt;
    }
    QJsonArray list;
    for (const store::Change& c : *changes) {
        const QString before = c.before ? c.before->verdict : QString();
        const char* kind = c.kind == store::Change::Verdict  ? "changed"
                           : c.kind == store::Change::OnHold ? "on hold"
                                                             : "expiring";
        list.append(QJsonObject{
            {"kind", kind},
            {"name", c.ace},
            {"verdict", c.after.verdict},
            {"checked", shortTime(c.after.checked)},
            {"before", before.isEmpty() ? QJsonValue() : QJsonValue(before)},
            {"expires", c.after.expires.isEmpty() ? QJsonValue() : QJsonValue(c.after.expires)}});
    }
    return list;
}

CheckJob::CheckJob(RecordedRun::Setup runSetup, const CheckRequest& request, QObject* parent)
    : QObject(parent), only(request.only), run(new RecordedRun(std::move(runSetup), this)) {
    connect(run, &RecordedRun::resultReady, this, [this](const RunResult& line) {
        const registries::Result& r = line.result;
        ++done;
        ++verdicts[r.verdict];
        if (!only || only->contains(r.verdict)) emit result(r);
        // A notice for each result, not the run's paced ones: a short call would otherwise
        // end before its first, and a client is told how far each of its calls is.
        emit progress(done, total,
                      QStringLiteral("%1: %2").arg(r.ace.isEmpty() ? r.candidate : r.ace,
                                                   registries::verdictText(r.verdict)));
    });
    connect(run, &RecordedRun::finished, this, &CheckJob::finished);
}

CheckJob::~CheckJob() {
    if (run && run->isRunning()) run->cancel();
}

void CheckJob::start(registries::RegistryData data,
                     std::unique_ptr<registries::CandidateSource> source) {
    if (cancelled) {
        emit finished(true);
        return;
    }
    QString error;
    if (!run->begin(&error)) {
        // The store refused the run row: the check goes on unrecorded rather than not at all.
        qWarning("namewick: %s", qPrintable(printableText(error)));
    }
    run->start(std::move(data), std::move(source));
}

void CheckJob::cancel() {
    cancelled = true;
    if (run->isRunning()) run->cancel();
}

QJsonObject checkSummary(const CheckJob& job, bool cancelled) {
    QJsonObject counts;
    for (registries::Verdict v : {registries::Verdict::Available, registries::Verdict::OnHold,
                                  registries::Verdict::Reserved, registries::Verdict::Unknown})
        counts.insert(registries::verdictText(v), qint64(job.verdicts.value(v)));
    return QJsonObject{{"checked", qint64(job.done)}, {"counts", counts}, {"cancelled", cancelled}};
}
