// SPDX-License-Identifier: MIT
#include "registriespage.h"

#include "automaticrun.h"
#include "bootstrapupdater.h"
#include "elidedlabel.h"
#include "exception.h"
#include "integertext.h"
#include "regstrings.h"
#include "resultformat.h"
#include "resultrecord.h"
#include "resultsmodel.h"
#include "resultstore.h"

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
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <tuple>
#include <utility>

namespace {

// The page's limits start at the automatic lookup's own defaults; the time-out in seconds.
int defaultJobs() {
    // Read from a default-constructed Options, so the page follows a changed default without
    // holding a number of its own.
    return registries::Options{}.jobs;
}
int defaultPerServer() {
    return registries::Options{}.perServer;
}
int defaultTimeOut() {
    // Whole seconds: the division drops a remainder, so 2500 ms would show as 2. options()
    // multiplies by 1000 on the way back.
    return registries::Options{}.timeoutMs / 1000;
}
// The command line asks DNS first by default; so does the window.
constexpr bool defaultDns() {
    return true;
}

QSpinBox* spinBox(int minimum, int maximum, int value, const QString& hint) {
    auto* box = new QSpinBox;
    // The range comes before the value: a QSpinBox clamps what it is given to its present range,
    // which starts as 0 to 99.
    box->setRange(minimum, maximum);
    box->setValue(value);
    box->setToolTip(hint);
    return box;
}

} // namespace

// The order matters. The table takes the model, the reply dialog takes the results window as its
// parent, and the signals and names need every widget to exist. showData() comes last as it writes
// to the data label.
RegistriesPage::RegistriesPage(QWidget* parent) : QWidget(parent) {
    createResultsModel();
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(5, 6, 5, 4);
    page->setSpacing(4);
    addLookupOptions(page);
    addRegistryData(page);
    page->addSpacing(8);
    addRunProgress(page);
    page->addStretch(1);
    createResultsWindow();
    createReplyDialog();
    connectControls();
    nameWidgets();
    showData();
}

void RegistriesPage::createResultsModel() {
    model = new ResultsModel(this);
    replies = std::make_unique<ReplySpool>();
    // The filter sits between the model and the table. A row number of the view is therefore not
    // one of the model once the table is sorted or filtered, and has to go through mapToSource()
    // first.
    view = new ResultsFilter(this);
    view->setSourceModel(model);
    // Column -1 makes the filter look in every column, not just the first.
    view->setFilterKeyColumn(-1);
    view->setFilterCaseSensitivity(Qt::CaseInsensitive);
    view->setSortCaseSensitivity(Qt::CaseInsensitive);
}

void RegistriesPage::addLookupOptions(QVBoxLayout* page) {
    automaticCheckBox = new QCheckBox(QStringLiteral(
        "Automatic lookup: ask each domain's own registry (RDAP, else its WHOIS server)"));
    methodLabel = new QLabel(QStringLiteral(
        "Ticked, each TLD's own registry is asked. Unticked, every candidate goes to the one "
        "server of the Settings page (WHOIS: host or host:port), whatever its TLD."));
    methodLabel->setWordWrap(true);
    methodLabel->setIndent(20);
    dnsCheckBox = new QCheckBox(
        QStringLiteral("Ask DNS first (names in use are told without asking the registry)"));
    dnsCheckBox->setChecked(defaultDns());
    dnsCheckBox->setToolTip(QStringLiteral(
        "A name the TLD's name servers delegate is reserved; any other goes to the registry"));
    page->addWidget(automaticCheckBox);
    page->addWidget(methodLabel);
    page->addWidget(dnsCheckBox);
    page->addSpacing(4);
    page->addLayout(limitsRow());
}

// The row is returned without a parent; the caller's addLayout() takes ownership of it and of the
// placing of its boxes.
QHBoxLayout* RegistriesPage::limitsRow() {
    // The default follows the open-file limit, so the range must hold it.
    jobsSpinBox = spinBox(1, qMax(256, defaultJobs()), defaultJobs(),
                          QStringLiteral("Lookups in flight at once"));
    perServerSpinBox = spinBox(1, 16, defaultPerServer(),
                               QStringLiteral("Lookups in flight at once on one registry server"));
    timeoutSpinBox = spinBox(1, 600, defaultTimeOut(),
                             QStringLiteral("Seconds one attempt may take before it is retried"));
    auto* limits = new QHBoxLayout;
    const auto labelled = [limits](const char* text, QSpinBox* box) {
        auto* label = new QLabel(QString::fromUtf8(text));
        // The buddy makes the mnemonic work: the letter after the & in the label moves the focus
        // to the box beside it.
        label->setBuddy(box);
        limits->addWidget(label);
        limits->addWidget(box);
        limits->addSpacing(8);
    };
    labelled("Lookups at &once:", jobsSpinBox);
    labelled("Per &server:", perServerSpinBox);
    labelled("&Time-out (seconds):", timeoutSpinBox);
    limits->addStretch();
    return limits;
}

void RegistriesPage::addRegistryData(QVBoxLayout* page) {
    dataLabel = new ElidedLabel;
    // The label shows warnings and error texts from elsewhere. Plain text keeps one that looks
    // like markup from being rendered as such.
    dataLabel->setTextFormat(Qt::PlainText);
    updateDataButton = new QPushButton(QStringLiteral("Update registry data"));
    updateDataButton->setToolTip(QStringLiteral("Fetch the current RDAP bootstrap from IANA"));
    auto* dataRow = new QHBoxLayout;
    dataRow->addWidget(dataLabel, 1);
    dataRow->addWidget(updateDataButton);
    page->addLayout(dataRow);
}

void RegistriesPage::addRunProgress(QVBoxLayout* page) {
    progressBar = new QProgressBar;
    progressLabel = new QLabel;
    progressLabel->setTextFormat(Qt::PlainText);
    showResultsButton = new QPushButton(QStringLiteral("Show &results"));
    showResultsButton->setToolTip(
        QStringLiteral("Open the results of the automatic lookup in a window of their own"));
    // Needs the bar to exist, not to be laid out yet, so it may run before the rows are built.
    showIdle();
    auto* progress = new QHBoxLayout;
    progress->addWidget(progressBar, 1);
    progress->addWidget(progressLabel, 1);
    auto* results = new QHBoxLayout;
    results->addStretch();
    results->addWidget(showResultsButton);
    page->addLayout(progress);
    page->addLayout(results);
}

void RegistriesPage::createResultsTable() {
    resultsView = new QTableView;
    resultsView->setModel(view);
    // Switching sorting on sorts at once by the header's present indicator, so the reset to column
    // -1 has to follow this line. With -1 the proxy gives the rows in the model's own order.
    resultsView->setSortingEnabled(true);
    resultsView->sortByColumn(-1, Qt::AscendingOrder); // input order until a header is clicked
    resultsView->setSelectionBehavior(QAbstractItemView::SelectRows);
    resultsView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    resultsView->verticalHeader()->hide();
    resultsView->verticalHeader()->setDefaultSectionSize(18);
    // Every column as wide as its widest text; a window too narrow for them scrolls.
    resultsView->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    resultsView->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    resultsView->setToolTip(QStringLiteral("Double click a row to see the whole reply"));
}

void RegistriesPage::createResultsWindow() {
    filterEdit = new QLineEdit;
    filterEdit->setPlaceholderText(QStringLiteral("Filter"));
    filterEdit->setClearButtonEnabled(true);
    filterEdit->setToolTip(QStringLiteral("Show only the rows that contain this text"));
    exportButton = new QPushButton(QStringLiteral("Export…"));
    exportButton->setToolTip(QStringLiteral("Save the table as CSV or JSON"));
    retryButton = new QPushButton(QStringLiteral("Retry unknown"));
    retryButton->setToolTip(QStringLiteral("Ask again about the candidates left unknown"));
    changedCheckBox = new QCheckBox(QStringLiteral("Changed since last run"));
    changedCheckBox->setToolTip(
        QStringLiteral("Only the names whose verdict differs from their result before this run"));
    createResultsTable();

    // A child of the page with the Window flag: it stands on the desktop as a window of its own,
    // yet is destroyed with the page.
    resultsWindow = new QWidget(this, Qt::Window);
    resultsWindow->setAttribute(Qt::WA_WindowPropagation); // the window's font and palette
    resultsWindow->setWindowTitle(QStringLiteral("Results of the automatic lookup"));
    auto* tools = new QHBoxLayout;
    tools->addWidget(filterEdit, 1);
    tools->addWidget(changedCheckBox);
    tools->addWidget(retryButton);
    tools->addWidget(exportButton);
    // The tools and the table were made without a parent. Adding them to this layout, which is set
    // on the window, makes them the window's children.
    auto* table = new QVBoxLayout(resultsWindow);
    table->addLayout(tools);
    table->addWidget(resultsView, 1);
    resultsWindow->resize(760, 420);
}

void RegistriesPage::createReplyDialog() {
    replyDialog = new QDialog(resultsWindow);            // above the table it was opened from
    replyDialog->setAttribute(Qt::WA_WindowPropagation); // the window's font and palette
    replyDialog->setWindowTitle(QStringLiteral("Reply"));
    replyView = new QPlainTextEdit(replyDialog);
    replyView->setReadOnly(true);
    replyView->setLineWrapMode(QPlainTextEdit::NoWrap);
    (new QVBoxLayout(replyDialog))->addWidget(replyView);
    replyDialog->resize(520, 360);
}

void RegistriesPage::connectControls() {
    // A fixed string, not a pattern: a dot or an asterisk typed in the filter matches itself.
    connect(filterEdit, &QLineEdit::textChanged, view,
            &QSortFilterProxyModel::setFilterFixedString);
    connect(changedCheckBox, &QCheckBox::toggled, view, &ResultsFilter::setChangedOnly);
    connect(retryButton, &QPushButton::clicked, this,
            [this] { guarded([this] { retryUnknown(); }); });
    connect(updateDataButton, &QPushButton::clicked, this,
            [this] { guarded([this] { updateData(); }); });
    connect(exportButton, &QPushButton::clicked, this,
            [this] { guarded([this] { chooseExportFile(); }); });
    connect(showResultsButton, &QPushButton::clicked, this,
            [this] { guarded([this] { showResults(); }); });
    // The index comes from the table and so counts rows as shown. showReply() takes it that way
    // and leaves the mapping to replyText().
    connect(resultsView, &QTableView::doubleClicked, this,
            [this](const QModelIndex& index) { guarded([&] { showReply(index.row()); }); });
}

// Each widget is named after its member, as the classic window's controls are.
void RegistriesPage::nameWidgets() {
    // The list's type is spelled out because a range-for cannot deduce it from nested braces. It
    // also turns the different widget pointers into QWidget pointers.
    for (auto [widget, name] : std::initializer_list<std::pair<QWidget*, const char*>>{
             {automaticCheckBox, "automaticCheckBox"},
             {methodLabel, "methodLabel"},
             {showResultsButton, "showResultsButton"},
             {resultsWindow, "resultsWindow"},
             {dnsCheckBox, "dnsCheckBox"},
             {retryButton, "retryButton"},
             {changedCheckBox, "changedCheckBox"},
             {jobsSpinBox, "jobsSpinBox"},
             {perServerSpinBox, "perServerSpinBox"},
             {timeoutSpinBox, "timeoutSpinBox"},
             {dataLabel, "dataLabel"},
             {updateDataButton, "updateDataButton"},
             {filterEdit, "filterEdit"},
             {exportButton, "exportButton"},
             {resultsView, "resultsView"},
             {progressBar, "progressBar"},
             {progressLabel, "progressLabel"}})
        widget->setObjectName(QString::fromLatin1(name));
}

bool RegistriesPage::automaticLookup() const {
    return automaticCheckBox->isChecked();
}

registries::Options RegistriesPage::options() const {
    // Starts from the defaults, so a field that has no control on the page keeps its own value.
    registries::Options o;
    o.jobs = jobsSpinBox->value();
    o.perServer = perServerSpinBox->value();
    // The box counts seconds and the options milliseconds: 30 becomes 30000.
    o.timeoutMs = timeoutSpinBox->value() * 1000;
    o.dns = dnsCheckBox->isChecked();
    return o;
}

// Defined here and not in the header, where ReplySpool is only declared: destroying the unique_ptr
// needs the complete type.
RegistriesPage::~RegistriesPage() = default;

void RegistriesPage::follow(AutomaticRun& run) {
    // Set first, as showStoredRun() reads through it. It stays a plain pointer into the run, which
    // replyText() uses later too, so the run's store must live as long as the page may show
    // replies.
    store = &run.resultStore();
    showStoredRun();
    // A retry keeps the table and sets up which rows its results replace, while a fresh start
    // empties both the table and that list.
    connect(&run, &AutomaticRun::retryStarted, this, &RegistriesPage::beginRetry);
    connect(&run, &AutomaticRun::started, this, &RegistriesPage::clearResults);
    connect(&run, &AutomaticRun::resultTaken, this, &RegistriesPage::addResult);
    connect(&run, &AutomaticRun::progressed, this, &RegistriesPage::showProgress);
    connect(&run, &AutomaticRun::finished, this, &RegistriesPage::showIdle);
}

// Touches the bar alone. The label beside it keeps its last text, so the counts of a finished run
// stay readable until something else writes there.
void RegistriesPage::showIdle() {
    // An empty bar with no text would look like a text field.
    progressBar->setRange(0, 1000);
    progressBar->setValue(0);
    progressBar->setTextVisible(true);
    progressBar->setFormat(QStringLiteral("idle"));
}

// A window that is already open but lies behind others is brought to the front, as show() alone
// would not do that.
void RegistriesPage::showResults() {
    resultsWindow->show();
    resultsWindow->raise();
    resultsWindow->activateWindow();
}

std::optional<registries::RegistryData> RegistriesPage::loadData(QString* error) {
    return registries::RegistryData::load({}, error);
}

// Loads the data anew at each call, so calling it after an update shows what the files hold by
// then. When loading fails, the error takes the place of the description.
void RegistriesPage::showData() {
    QString error;
    if (const auto loaded = loadData(&error))
        dataLabel->setFullText(
            QStringLiteral("Registry data: RDAP bootstrap of %1 (%2)")
                .arg(loaded->bootstrapPublication(), loaded->bootstrapOrigin()) +
            (loaded->warning().isEmpty() ? QString() : QStringLiteral("; ") + loaded->warning()));
    else
        dataLabel->setFullText(error);
}

void RegistriesPage::updateData() {
    // Made on the first click and kept, so the handler is connected once. Connecting at each click
    // would run it several times per update.
    if (!updater) {
        updater = new registries::BootstrapUpdater(this);
        connect(updater, &registries::BootstrapUpdater::finished, this,
                [this](bool, const QString& message) {
                    updateDataButton->setEnabled(true);
                    // Comes before the outcome is added, as it replaces the whole label, including
                    // the "Updating" text. The outcome is then appended to text(), which is the
                    // full text even when the label draws it cut.
                    showData();
                    // The first line says what happened; the changed servers, one per
                    // line after it, would not fit the label.
                    const QStringList lines = message.split(u'\n');
                    // split() keeps empty parts and so gives at least one line even for an empty
                    // message; constFirst() always has something to read.
                    QString shown = lines.constFirst();
                    // A message of three lines is one line of outcome and two servers, so it ends
                    // in "(2 TLDs changed servers)".
                    if (lines.size() > 1)
                        shown += QStringLiteral(" (%1 TLDs changed servers)").arg(lines.size() - 1);
                    dataLabel->setFullText(dataLabel->text() + QStringLiteral(": ") + shown);
                });
    }
    // Disabled before the start, not after it: the finished handler enables the button again, and
    // disabling it later could undo that. Until then no second fetch can be asked for.
    updateDataButton->setEnabled(false);
    dataLabel->setFullText(QStringLiteral("Updating the registry data…"));
    updater->start(bootstrapUrl, bootstrapCaCertFile);
}

// --- Settings ----------------------------------------------------------------------------

std::vector<RegistriesPage::Setting> RegistriesPage::settings() const {
    // The box pointer is captured by value, because the functions outlive this helper's
    // parameters.
    const auto spin = [](const char* name, int fallback, QSpinBox* box) {
        return Setting{name, fallback, [box] { return box->value(); },
                       [box](int value) { box->setValue(value); }};
    };
    // The position in this list is the value's bit in storedSettings, for loading and storing
    // alike. The bits are kept in memory and not written out, so a new value may go anywhere in
    // the list while there are bits left in the unsigned.
    return {
        {"AutoLookup", 0, [this] { return automaticCheckBox->isChecked() ? 1 : 0; },
         [this](int value) { automaticCheckBox->setChecked(value != 0); }},
        {"AutoLookupDns", defaultDns() ? 1 : 0, [this] { return dnsCheckBox->isChecked() ? 1 : 0; },
         [this](int value) { dnsCheckBox->setChecked(value != 0); }},
        spin("AutoLookupJobs", defaultJobs(), jobsSpinBox),
        spin("AutoLookupPerServer", defaultPerServer(), perServerSpinBox),
        spin("AutoLookupTimeOut", defaultTimeOut(), timeoutSpinBox),
    };
}

void RegistriesPage::loadSettings(const TRegStringReader& stored) {
    storedSettings = 0;
    // A new user starts with each TLD's own registry; the first close stores the choice,
    // as it differs from the value a settings file without it stands for.
    if (stored.Empty()) automaticCheckBox->setChecked(true);
    const auto all = settings();
    for (std::size_t i = 0; i < all.size(); ++i) {
        // An empty text counts as not stored: the control keeps its value and the bit stays clear.
        const std::string text = stored.Read(all[i].name, {});
        if (text.empty()) continue;
        // The bit is set before the text is parsed, so even an unreadable value counts as stored
        // and is written back as the control's value at close. AutoLookupJobs, at index 2, sets
        // bit value 4. A number outside a spin box's range is clamped by the box: a time-out of
        // 9999 becomes 600.
        storedSettings |= 1u << i;
        // A text the program did not write leaves the default.
        if (int value = 0; TryStrToInt(text, value)) all[i].set(value);
    }
}

// For a new user who changes nothing, AutoLookup is 1 against a fallback of 0 and the others equal
// theirs, so the one pair ("AutoLookup", "1") is given. A value stored before is given even when
// it is back at its default.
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
    // Without this, the first results of a full run would be taken for those of the last retry,
    // and addResult() would try to replace rows of a table that has just been emptied.
    retryRows.clear();
    model->clear();
    showProgress({.total = total});
}

void RegistriesPage::addResult(const RunResult& line) {
    const registries::Result& result = line.result;
    // The matching line and the reply go to the spool, and the model gets what keep() returns for
    // them. replyText() hands that back to the spool to read them again.
    const ReplySpool::Kept reply = replies->keep(result.matchedLine, result.reply);
    // In a retry of model rows 4 and 9, the result with index 1 replaces row 9. After a full start
    // the list is empty, so no index is below its size and every result is appended. The rows are
    // the model's, so sorting or filtering during the retry does no harm.
    if (result.index < retryRows.size())
        model->replace(retryRows[std::size_t(result.index)], result, line.changed(), reply);
    else
        model->append(result, line.changed(), reply);
}

void RegistriesPage::showStoredRun() {
    const QList<store::Record> records = store->lastRun();
    // The names are gathered first so that the store is asked once for all earlier verdicts, not
    // once per record.
    QStringList aces;
    aces.reserve(records.size());
    for (const store::Record& record : records)
        aces << record.ace;
    const QHash<QString, QString> before = store->verdictsBefore(aces);
    for (const store::Record& record : records) {
        // Wrapped in a RunResult so that changed() judges a stored row by the same rule as a live
        // one. A name with no earlier verdict gets an empty string.
        const RunResult line{resultOf(record), {}, before.value(record.ace)};
        // No reply is handed over here; replyText() fetches it from the store when the row is
        // opened.
        model->append(line.result, line.changed());
    }
    // The time shown is that of the first record. With no records the label is left as it was.
    if (!records.isEmpty())
        progressLabel->setText(
            QStringLiteral("The last run: %1 results, %2")
                .arg(records.size())
                .arg(records.constFirst().checked.toLocalTime().toString(Qt::ISODate)));
}

void RegistriesPage::retryUnknown() {
    std::vector<std::string> candidates;
    std::vector<int> rows;
    // Goes through the model, not the view, so unknown rows hidden by the filter are asked again
    // too.
    for (int row = 0; row < model->rowCount(); ++row) {
        const registries::Result r = model->result(row);
        if (r.verdict != registries::Verdict::Unknown) continue;
        // Both lists grow together: the place of a candidate in the retry is the place of its row
        // in the other list, which is what addResult() relies on.
        candidates.push_back(r.candidate.toLocal8Bit().toStdString());
        rows.push_back(row);
    }
    // With nothing to ask, or no one to ask, a retry already waiting keeps its rows.
    if (candidates.empty() || !onRetry) return;
    // Set aside until the retry starts, since results still coming in from a current run are
    // placed by retryRows. It has to be done before the call below, which may start the retry at
    // once.
    pendingRetryRows = std::move(rows);
    onRetry(std::move(candidates));
}

void RegistriesPage::beginRetry(quint64 total) {
    // Takes the waiting rows over and leaves that list empty, so they serve one retry. The table
    // is not cleared, as the other rows stay valid.
    retryRows = std::exchange(pendingRetryRows, {});
    showProgress({.total = total});
}

void RegistriesPage::showProgress(const registries::Progress& p) {
    // The bar counts in thousandths, so any total fits its int range.
    progressBar->setRange(0, 1000);
    progressBar->setFormat(QStringLiteral("%p%"));
    // With 150 of 600 done the value is 250 and the bar reads 25%. A total of zero gives 0 instead
    // of a division by zero, and a count above the total stops at 1000.
    progressBar->setValue(p.total ? int(1000 * qMin(p.done, p.total) / p.total) : 0);
    progressLabel->setText(progressText(p));
}

QString RegistriesPage::replyText(int viewRow) const {
    // Takes a row as the table shows it, which must exist there: sorted differently, view row 0
    // may be model row 7, and both the model and the spool handle are looked up by the latter.
    const int row = view->mapToSource(view->index(viewRow, 0)).row();
    registries::Result r = model->result(row);
    // The spool is tried first, then the store. When neither has the reply, the matching line and
    // reply held in the result itself are used.
    auto kept = replies->read(model->reply(row));
    if (!kept && store) kept = store->reply(r.candidate); // a row of a run before this start
    if (kept) std::tie(r.matchedLine, r.reply) = *kept;
    QString text = r.candidate;
    // The ASCII form is added when it says something new: "bücher.example
    // (xn--bcher-kva.example)", but a plain "example.com" stands alone.
    if (!r.ace.isEmpty() && r.ace != r.candidate) text += QStringLiteral(" (%1)").arg(r.ace);
    // Both texts go in with one arg() call, so a "%1" inside the reason is not taken for a place
    // to fill.
    text += QStringLiteral(": %1, %2\n").arg(registries::verdictText(r.verdict), r.reason);
    if (r.via == registries::Via::Rules)
        text += QStringLiteral("told by the registry rules, no one asked\n");
    else if (r.via != registries::Via::None)
        text += QStringLiteral("asked %1 %2\n").arg(registries::viaText(r.via), r.server);
    // Zero stands for no HTTP status and gives no line; the fields below are likewise left out
    // when empty.
    if (r.httpStatus) text += QStringLiteral("HTTP status %1\n").arg(r.httpStatus);
    for (const QString& status : r.rdapStatus)
        text += QStringLiteral("status: %1\n").arg(status);
    if (!r.matchedLine.isEmpty()) text += QStringLiteral("matching line: %1\n").arg(r.matchedLine);
    if (!r.expires.isEmpty()) text += QStringLiteral("expires: %1\n").arg(r.expires);
    if (!r.stage.isEmpty()) text += QStringLiteral("stage: %1\n").arg(r.stage);
    if (!r.releases.isEmpty())
        text += QStringLiteral("releases: %1 (%2)\n").arg(r.releases, r.releaseCertainty);
    if (!r.registrar.isEmpty()) text += QStringLiteral("registrar: %1\n").arg(r.registrar);
    // A blank line parts the summary from the raw reply. Bytes that are not valid UTF-8 show as
    // replacement characters.
    return text + u'\n' + QString::fromUtf8(r.reply);
}

void RegistriesPage::showReply(int viewRow) {
    // The one dialog is used again for each row, so a double click while it is open changes its
    // text.
    replyView->setPlainText(replyText(viewRow));
    replyDialog->show();
    replyDialog->raise();
    // Once the double click that opened it is done the keys go to it, so that Esc closes it
    // as any dialog: a display that moves no focus to a new window leaves them in the table.
    QTimer::singleShot(0, replyDialog, [this] {
        // Runs from the event loop, after the double click has been handled. The dialog is the
        // timer's context, so nothing runs if it is destroyed before then.
        replyDialog->activateWindow();
        replyView->setFocus();
    });
}

QString RegistriesPage::exportTable(const QString& fileName) const {
    const ResultFormat format = resultFormatOfFile(fileName).format;
    // QSaveFile writes beside the target and replaces it at commit(), so a failed export leaves an
    // existing file as it was.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("Cannot create file %1").arg(fileName);
    QByteArray bytes = resultHeader(format);
    // Walks the view, which gives the rows in the shown order without the filtered ones, and maps
    // each back to the model for its full result.
    for (int row = 0; row < view->rowCount(); ++row)
        bytes += formatResult(format, model->result(view->mapToSource(view->index(row, 0)).row()));
    // A short write skips commit(), and the file object then discards what was written when it
    // goes out of scope.
    if (file.write(bytes) != bytes.size() || !file.commit())
        return QStringLiteral("Cannot write file %1: %2").arg(fileName, file.errorString());
    return {};
}

void RegistriesPage::chooseExportFile() {
    // Opened, not run: no second event loop while an automatic run may be going on.
    auto* dialog = new QFileDialog(this, QStringLiteral("Export"));
    // open() returns at once, so the dialog cannot be a local object; it deletes itself when
    // closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    const QStringList filters = resultFileFilters();
    dialog->setNameFilters(filters);
    // Set by hand for the first filter, as filterSelected is emitted when the user picks one. The
    // suffix matters beyond the name: exportTable() chooses the format by it.
    dialog->setDefaultSuffix(QLatin1String(resultFormatOfFilter(filters.front()).fileSuffix));
    connect(dialog, &QFileDialog::filterSelected, dialog, [dialog](const QString& filter) {
        dialog->setDefaultSuffix(QLatin1String(resultFormatOfFilter(filter).fileSuffix));
    });
    // The export happens here, once a name is chosen; a cancelled dialog emits nothing and writes
    // nothing. The rows written are those shown at that moment, not when the dialog was opened.
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& name) {
        guarded([&] {
            if (const QString error = exportTable(name); !error.isEmpty())
                reportError(error.toStdString());
        });
    });
    dialog->open();
}
