// SPDX-License-Identifier: MIT
#include "registriespage.h"

#include "bootstrapupdater.h"
#include "exception.h"
#include "integertext.h"
#include "regstrings.h"
#include "resultformat.h"
#include "resultsmodel.h"

#include <QCheckBox>
#include <QDialog>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The defaults of the page's limits.
constexpr int kDefaultJobs = 32;
constexpr int kDefaultPerServer = 2;
constexpr int kDefaultTimeOut = 15;

// The range is set before the value, since a spin box clamps its value to the range in force at
// that moment. The same range later clamps numbers that come from stored settings. The box has no
// parent until a layout of the page takes it over.
QSpinBox* spinBox(int minimum, int maximum, int value, const QString& hint) {
    auto* box = new QSpinBox;
    box->setRange(minimum, maximum);
    box->setValue(value);
    box->setToolTip(hint);
    return box;
}

} // namespace

// Most widgets are made without a parent and pass to the page once their row joins the page's
// layout. The data label is filled last, when it and the rest exist.
RegistriesPage::RegistriesPage(QWidget* parent) : QWidget(parent) {
    cbAutomatic = new QCheckBox(QStringLiteral(
        "Automatic lookup: ask each domain's own registry (RDAP, else its WHOIS server)"));
    seJobs = spinBox(1, 256, kDefaultJobs, QStringLiteral("Lookups in flight at once"));
    sePerServer = spinBox(1, 16, kDefaultPerServer,
                          QStringLiteral("Lookups in flight at once on one registry server"));
    seTimeOut = spinBox(1, 600, kDefaultTimeOut,
                        QStringLiteral("Seconds one attempt may take before it is retried"));
    lData = new QLabel;
    // Plain text is forced because a label otherwise guesses the format, and text from the
    // registry data that looks like markup would be rendered instead of shown.
    lData->setTextFormat(Qt::PlainText);
    btnUpdateData = new QPushButton(QStringLiteral("Update registry data"));
    btnUpdateData->setToolTip(QStringLiteral("Fetch the current RDAP bootstrap from IANA"));
    eFilter = new QLineEdit;
    eFilter->setPlaceholderText(QStringLiteral("Filter"));
    eFilter->setClearButtonEnabled(true);
    eFilter->setToolTip(QStringLiteral("Show only the rows that contain this text"));
    btnExport = new QPushButton(QStringLiteral("Export…"));
    btnExport->setToolTip(QStringLiteral("Save the table as CSV or JSON"));

    model = new ResultsModel(this);
    // The table shows this proxy, not the model, so row numbers coming from the table are proxy
    // rows and must be mapped back before the model is asked for a result.
    view = new QSortFilterProxyModel(this);
    view->setSourceModel(model);
    // Column -1 makes the filter look in all columns, not just the first.
    view->setFilterKeyColumn(-1);
    view->setFilterCaseSensitivity(Qt::CaseInsensitive);
    view->setSortCaseSensitivity(Qt::CaseInsensitive);
    tvResults = new QTableView;
    tvResults->setModel(view);
    tvResults->setSortingEnabled(true);
    tvResults->sortByColumn(-1, Qt::AscendingOrder); // input order until a header is clicked
    tvResults->setSelectionBehavior(QAbstractItemView::SelectRows);
    tvResults->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvResults->verticalHeader()->hide();
    tvResults->verticalHeader()->setDefaultSectionSize(18);
    tvResults->horizontalHeader()->setStretchLastSection(true);
    tvResults->setColumnWidth(ResultsModel::Domain, 120);
    tvResults->setColumnWidth(ResultsModel::VerdictColumn, 62);
    tvResults->setColumnWidth(ResultsModel::Via, 40);
    tvResults->setColumnWidth(ResultsModel::Server, 120);
    tvResults->setToolTip(QStringLiteral("Double click a row to see the whole reply"));
    pbProgress = new QProgressBar;
    pbProgress->setTextVisible(false);
    // A range of 0 to 0 would show a busy bar, so an idle page uses 0 to 1 with the value 0.
    pbProgress->setRange(0, 1);
    pbProgress->setValue(0);
    lProgress = new QLabel;
    lProgress->setTextFormat(Qt::PlainText);

    auto* limits = new QHBoxLayout;
    const auto labelled = [limits](const char* text, QSpinBox* box) {
        auto* label = new QLabel(QString::fromUtf8(text));
        // The buddy makes the label's underlined letter move the focus to the box.
        label->setBuddy(box);
        limits->addWidget(label);
        limits->addWidget(box);
        limits->addSpacing(8);
    };
    labelled("Lookups at &once:", seJobs);
    labelled("Per &server:", sePerServer);
    labelled("&Time-out (seconds):", seTimeOut);
    limits->addStretch();
    auto* dataRow = new QHBoxLayout;
    dataRow->addWidget(lData, 1);
    dataRow->addWidget(btnUpdateData);
    auto* tools = new QHBoxLayout;
    tools->addWidget(eFilter, 1);
    tools->addWidget(btnExport);
    auto* progress = new QHBoxLayout;
    progress->addWidget(pbProgress, 1);
    progress->addWidget(lProgress, 1);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(5, 6, 5, 4);
    page->setSpacing(4);
    page->addWidget(cbAutomatic);
    page->addLayout(limits);
    page->addLayout(dataRow);
    page->addLayout(tools);
    page->addWidget(tvResults, 1);
    page->addLayout(progress);

    dlgReply = new QDialog(this);
    dlgReply->setAttribute(Qt::WA_WindowPropagation); // the window's font and palette
    dlgReply->setWindowTitle(QStringLiteral("Reply"));
    mReply = new QPlainTextEdit(dlgReply);
    mReply->setReadOnly(true);
    // Keeps the lines of a reply as the server sent them.
    mReply->setLineWrapMode(QPlainTextEdit::NoWrap);
    (new QVBoxLayout(dlgReply))->addWidget(mReply);
    dlgReply->resize(520, 360);

    // The fixed-string slot takes the typed text literally, so a dot in a domain name matches just
    // a dot.
    connect(eFilter, &QLineEdit::textChanged, view, &QSortFilterProxyModel::setFilterFixedString);
    connect(btnUpdateData, &QPushButton::clicked, this,
            [this] { guarded([this] { updateData(); }); });
    connect(btnExport, &QPushButton::clicked, this,
            [this] { guarded([this] { chooseExportFile(); }); });
    connect(tvResults, &QTableView::doubleClicked, this,
            [this](const QModelIndex& index) { guarded([&] { showReply(index.row()); }); });

    // The object names let the widgets be found with findChild and addressed in style sheets.
    for (auto [widget, name] :
         std::initializer_list<std::pair<QWidget*, const char*>>{{cbAutomatic, "cbAutomatic"},
                                                                 {seJobs, "seJobs"},
                                                                 {sePerServer, "sePerServer"},
                                                                 {seTimeOut, "seTimeOut"},
                                                                 {lData, "lData"},
                                                                 {btnUpdateData, "btnUpdateData"},
                                                                 {eFilter, "eFilter"},
                                                                 {btnExport, "btnExport"},
                                                                 {tvResults, "tvResults"},
                                                                 {pbProgress, "pbProgress"},
                                                                 {lProgress, "lProgress"}})
        widget->setObjectName(QString::fromLatin1(name));
    showData();
}

bool RegistriesPage::automaticLookup() const {
    return cbAutomatic->isChecked();
}

registries::Options RegistriesPage::options() const {
    registries::Options o;
    o.jobs = seJobs->value();
    o.perServer = sePerServer->value();
    // The box holds seconds, the option milliseconds: 15 becomes 15000. The box's maximum of 600
    // gives 600000, well within an int.
    o.timeoutMs = seTimeOut->value() * 1000;
    return o;
}

std::optional<registries::RegistryData> RegistriesPage::loadData(QString* error) {
    return registries::RegistryData::load({}, error);
}

// Replaces the whole label, with the origin of the data or with the error alone. Text to be added
// to it must therefore come after this call.
void RegistriesPage::showData() {
    QString error;
    if (const auto loaded = loadData(&error))
        lData->setText(
            QStringLiteral("Registry data: RDAP bootstrap of %1 (%2)")
                .arg(loaded->bootstrapPublication(), loaded->bootstrapOrigin()) +
            (loaded->warning().isEmpty() ? QString() : QStringLiteral("; ") + loaded->warning()));
    else
        lData->setText(error);
}

void RegistriesPage::updateData() {
    // Made at the first click and kept for later ones. The connection belongs inside this branch:
    // made at each click, it would run the handler several times for one update and append the
    // outcome as often.
    if (!updater) {
        updater = new registries::BootstrapUpdater(this);
        connect(updater, &registries::BootstrapUpdater::finished, this,
                [this](bool, const QString& message) {
                    btnUpdateData->setEnabled(true);
                    // Reads the data again so that the label names what is now in use, and comes
                    // before the outcome is appended because it overwrites the label.
                    showData();
                    // The first line says what happened; the changed servers, one per
                    // line after it, would not fit the label.
                    const QStringList lines = message.split(u'\n');
                    QString shown = lines.constFirst();
                    if (lines.size() > 1)
                        shown += QStringLiteral(" (%1 TLDs changed servers)").arg(lines.size() - 1);
                    lData->setText(lData->text() + QStringLiteral(": ") + shown);
                });
    }
    // Disabled before the start and enabled again by the finished handler, so a second click
    // cannot start an update while one is running.
    btnUpdateData->setEnabled(false);
    lData->setText(QStringLiteral("Updating the registry data…"));
    updater->start(bootstrapUrl, bootstrapCaCertFile);
}

// --- Settings ----------------------------------------------------------------------------

std::vector<RegistriesPage::Setting> RegistriesPage::settings() const {
    // The box is captured by value because the returned functions outlive this call; a reference
    // to the parameter would dangle.
    const auto spin = [](const char* name, int fallback, QSpinBox* box) {
        return Setting{name, fallback, [box] { return box->value(); },
                       [box](int value) { box->setValue(value); }};
    };
    // An entry's place in this list is its bit in storedSettings, so loading and storing must see
    // the same order. A 32-bit mask has room for 32 entries.
    return {
        {"AutoLookup", 0, [this] { return cbAutomatic->isChecked() ? 1 : 0; },
         [this](int value) { cbAutomatic->setChecked(value != 0); }},
        spin("AutoLookupJobs", kDefaultJobs, seJobs),
        spin("AutoLookupPerServer", kDefaultPerServer, sePerServer),
        spin("AutoLookupTimeOut", kDefaultTimeOut, seTimeOut),
    };
}

// Puts the stored texts into the widgets and notes which settings had one, for settingsToStore().
// The mask is cleared first so that a second load does not keep marks of the previous one. A
// number outside a box's range is clamped: 1000 lookups at once become 256.
void RegistriesPage::loadSettings(const TRegStringReader& stored) {
    storedSettings = 0;
    const auto all = settings();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const std::string text = stored.Read(all[i].name, {});
        if (text.empty()) continue;
        // Marked before the text is parsed, so a setting with an unreadable text still counts as
        // stored and is written back with the value of its widget.
        storedSettings |= 1u << i;
        // A text the program did not write leaves the default.
        if (int value = 0; TryStrToInt(text, value)) all[i].set(value);
    }
}

// Returns the settings that differ from their defaults or had a stored text. The second condition
// matters when a value goes back to its default: with 64 jobs stored and 32 chosen now, a
// comparison with the default alone would leave the setting out, and the new choice would not be
// passed on.
std::vector<std::pair<std::string, std::string>> RegistriesPage::settingsToStore() const {
    std::vector<std::pair<std::string, std::string>> values;
    const auto all = settings();
    for (std::size_t i = 0; i < all.size(); ++i)
        if ((storedSettings & (1u << i)) || all[i].get() != all[i].fallback)
            values.emplace_back(all[i].name, IntToStr(all[i].get()));
    return values;
}

// --- Results -----------------------------------------------------------------------------

void RegistriesPage::clearResults(quint64 total) {
    model->clear();
    // The counts not named here keep their initial values. A total of 0 is allowed; showProgress()
    // then leaves the bar empty.
    showProgress({.total = total});
}

void RegistriesPage::addResult(const registries::Result& result) {
    // The proxy places the new row by the current sorting and filter, so it may appear in the
    // middle of the table or not at all.
    model->append(result);
}

void RegistriesPage::showProgress(const registries::Progress& p) {
    // The bar counts in thousandths, so any total fits its int range.
    pbProgress->setRange(0, 1000);
    // Multiplying before dividing keeps the fraction: 1 of 3 gives 333, where dividing first would
    // give 0 until the end. The smaller of the two counts keeps the bar from passing 1000, and a
    // total of 0 is never divided by.
    pbProgress->setValue(p.total ? int(1000 * qMin(p.done, p.total) / p.total) : 0);
    lProgress->setText(progressText(p));
}

QString RegistriesPage::replyText(int viewRow) const {
    // Sorting or filtering makes the table's row differ from the model's; without the mapping, the
    // reply of another domain would be shown.
    const registries::Result& r = model->result(view->mapToSource(view->index(viewRow, 0)).row());
    QString text = r.candidate;
    // The second spelling is added just where it differs, so a plain ASCII name is not printed
    // twice.
    if (!r.ace.isEmpty() && r.ace != r.candidate) text += QStringLiteral(" (%1)").arg(r.ace);
    text += QStringLiteral(": %1, %2\n").arg(registries::verdictText(r.verdict), r.reason);
    if (!r.via.isEmpty()) text += QStringLiteral("asked %1 %2\n").arg(r.via, r.server);
    if (r.httpStatus) text += QStringLiteral("HTTP status %1\n").arg(r.httpStatus);
    for (const QString& status : r.rdapStatus)
        text += QStringLiteral("status: %1\n").arg(status);
    if (!r.matchedLine.isEmpty()) text += QStringLiteral("matching line: %1\n").arg(r.matchedLine);
    // The text already ends in a line break, so this one leaves an empty line between the summary
    // and the reply itself.
    return text + u'\n' + QString::fromUtf8(r.reply);
}

// One dialog serves all rows: a further double click replaces its text. It is shown without
// blocking, so results keep arriving behind it, and raised because it may already be open under
// another window.
void RegistriesPage::showReply(int viewRow) {
    mReply->setPlainText(replyText(viewRow));
    dlgReply->show();
    dlgReply->raise();
}

// Returns an empty text on success and the message to show otherwise. The ending of the name alone
// picks the format: ".json" in either case gives JSON, everything else CSV.
QString RegistriesPage::exportTable(const QString& fileName) const {
    const ResultFormat format = fileName.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive)
                                    ? ResultFormat::Json
                                    : ResultFormat::Csv;
    // The bytes go to a temporary file that takes the target's place at commit(), so a failed
    // export leaves an existing file as it was.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("Cannot create file %1").arg(fileName);
    QByteArray bytes = resultHeader(format);
    // Walks the proxy, so the file holds the rows that pass the filter, in the order on screen.
    for (int row = 0; row < view->rowCount(); ++row)
        bytes += formatResult(format, model->result(view->mapToSource(view->index(row, 0)).row()));
    // After a short write the commit is not tried, and the unfinished temporary file is discarded
    // with the object.
    if (file.write(bytes) != bytes.size() || !file.commit())
        return QStringLiteral("Cannot write file %1: %2").arg(fileName, file.errorString());
    return {};
}

void RegistriesPage::chooseExportFile() {
    // Opened, not run: no second event loop while an automatic run may be going on.
    auto* dialog = new QFileDialog(this, QStringLiteral("Export"));
    // Each export makes a new dialog; without this they would pile up as children of the page.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setNameFilters(
        {QStringLiteral("CSV files (*.csv)"), QStringLiteral("JSON lines (*.json)")});
    // Fits the first name filter, and the handler below keeps it in step with the chosen one.
    // Since exportTable() goes by the ending, "report" typed under the JSON filter becomes
    // "report.json" and is written as JSON.
    dialog->setDefaultSuffix(QStringLiteral("csv"));
    connect(dialog, &QFileDialog::filterSelected, dialog, [dialog](const QString& filter) {
        dialog->setDefaultSuffix(filter.contains(QStringLiteral("json")) ? QStringLiteral("json")
                                                                         : QStringLiteral("csv"));
    });
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& name) {
        guarded([&] {
            // The returned message becomes an exception here, inside guarded(), the wrapper that
            // the page's button handlers use as well.
            if (const QString error = exportTable(name); !error.isEmpty())
                throw EFCreateError(error.toStdString());
        });
    });
    // Returns at once; the export happens later in the fileSelected handler, and a cancelled
    // dialog never reaches it.
    dialog->open();
}
