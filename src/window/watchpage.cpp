// SPDX-License-Identifier: MIT
#include "watchpage.h"

#include "alert.h"
#include "normalise.h"
#include "notifiers.h"
#include "store.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

QTreeWidget* tree(const QStringList& columns, const QString& hint) {
    auto* t = new QTreeWidget;
    t->setHeaderLabels(columns);
    t->setRootIsDecorated(false);
    t->setUniformRowHeights(true);
    t->setAlternatingRowColors(true);
    t->setToolTip(hint);
    t->header()->setStretchLastSection(true);
    return t;
}

QString shortTime(const QDateTime& time) {
    return time.isValid() ? time.toUTC().toString(u"yyyy-MM-dd HH:mm") : QString();
}

} // namespace

WatchPage::WatchPage(QString storeLocation, QWidget* parent)
    : QWidget(parent), location(std::move(storeLocation)) {
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(5, 6, 5, 4);
    page->setSpacing(4);
    page->addWidget(new QLabel(QStringLiteral(
        "Watched names (namewick watch run checks them; the user timer runs it daily):")));
    watchedTree =
        tree({QStringLiteral("Name"), QStringLiteral("Verdict"), QStringLiteral("Stage"),
              QStringLiteral("Releases"), QStringLiteral("Checked"), QStringLiteral("Alerts to")},
             QStringLiteral("The watched names with their latest result"));
    watchedTree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    page->addWidget(watchedTree, 3);

    nameEdit = new QLineEdit;
    nameEdit->setPlaceholderText(QStringLiteral("names to watch, e.g. example.com"));
    notifyEdit = new QLineEdit;
    notifyEdit->setPlaceholderText(QStringLiteral("alerts to: desktop, mail:you@..., https://..."));
    notifyEdit->setToolTip(QStringLiteral(
        "Where the names' alerts go, as watch add --notify takes them, separated by spaces: "
        "desktop, mail:ADDRESS, an https:// webhook or text+https:// topic URL. Empty: the "
        "names keep the targets they have."));
    addButton = new QPushButton(QStringLiteral("Add"));
    removeButton = new QPushButton(QStringLiteral("Remove"));
    removeButton->setToolTip(QStringLiteral("Stop watching the selected names"));
    refreshButton = new QPushButton(QStringLiteral("Refresh"));
    // The fixed window is narrow: the fields get what the buttons do not need.
    for (QPushButton* button : {addButton, removeButton, refreshButton})
        button->setMaximumWidth(button->fontMetrics().horizontalAdvance(button->text()) + 24);
    auto* row = new QHBoxLayout;
    row->addWidget(nameEdit, 3);
    row->addWidget(notifyEdit, 3);
    row->addWidget(addButton);
    row->addWidget(removeButton);
    row->addWidget(refreshButton);
    page->addLayout(row);

    page->addWidget(new QLabel(QStringLiteral("Last alerts:")));
    alertsTree = tree({QStringLiteral("When (UTC)"), QStringLiteral("Name"),
                       QStringLiteral("Change"), QStringLiteral("State"), QStringLiteral("To")},
                      QStringLiteral("The newest alerts of watch run, and whether each was "
                                     "delivered"));
    page->addWidget(alertsTree, 2);
    statusLabel = new QLabel;
    statusLabel->setWordWrap(true);
    page->addWidget(statusLabel);

    watchedTree->setObjectName(QStringLiteral("watchedTree"));
    alertsTree->setObjectName(QStringLiteral("alertsTree"));
    nameEdit->setObjectName(QStringLiteral("watchNameEdit"));
    notifyEdit->setObjectName(QStringLiteral("watchNotifyEdit"));
    addButton->setObjectName(QStringLiteral("watchAddButton"));
    removeButton->setObjectName(QStringLiteral("watchRemoveButton"));
    statusLabel->setObjectName(QStringLiteral("watchStatusLabel"));

    connect(addButton, &QPushButton::clicked, this, [this] { addNames(); });
    connect(nameEdit, &QLineEdit::returnPressed, this, [this] { addNames(); });
    connect(removeButton, &QPushButton::clicked, this, &WatchPage::removeSelected);
    connect(refreshButton, &QPushButton::clicked, this, &WatchPage::refresh);
}

WatchPage::~WatchPage() = default;

void WatchPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

store::Store* WatchPage::db() {
    if (!opened) {
        QString error;
        opened = store::Store::open(location, &error);
        if (!opened) tell(error);
    }
    return opened.get();
}

void WatchPage::tell(const QString& text) {
    statusLabel->setText(text);
}

void WatchPage::refresh() {
    store::Store* s = db();
    if (!s) return;
    const auto watched = s->watchList();
    const auto recent = s->recentAlerts(alertsShown);
    if (!watched || !recent) {
        tell(s->errorString());
        return;
    }
    watchedTree->clear();
    for (const store::Watched& w : *watched) {
        QStringList shown;
        for (const QString& target : w.notify)
            shown << alerts::shownTarget(target);
        const QString releases =
            w.releases.isEmpty() ? QString()
                                 : QStringLiteral("%1 (%2)").arg(w.releases, w.releaseCertainty);
        watchedTree->addTopLevelItem(new QTreeWidgetItem(
            {w.ace, w.last ? w.last->verdict : QStringLiteral("not checked yet"), w.stage, releases,
             w.last ? shortTime(w.last->checked) : QString(), shown.join(u", ")}));
    }
    alertsTree->clear();
    for (const store::Alert& a : *recent) {
        const alerts::AlertText text =
            alerts::AlertText::fromJson(QJsonDocument::fromJson(a.body.toUtf8()).object());
        const QString state = a.delivered.isValid()
                                  ? (a.target.isEmpty() ? QStringLiteral("told by watch run")
                                                        : QStringLiteral("delivered"))
                                  : QStringLiteral("failed, to be retried");
        auto* item = new QTreeWidgetItem(
            {a.created.toUTC().toString(u"MM-dd HH:mm"), a.ace,
             text.summary().section(QStringLiteral(": "), 1), state,
             a.target.isEmpty() ? QStringLiteral("-") : alerts::shownTarget(a.target)});
        if (!a.delivered.isValid())
            item->setToolTip(3, a.failure.isEmpty() ? QStringLiteral("not tried yet") : a.failure);
        alertsTree->addTopLevelItem(item);
    }
    for (QTreeWidget* t : {watchedTree, alertsTree})
        for (int column = 0; column + 1 < t->columnCount(); ++column)
            t->resizeColumnToContents(column);
    tell(watched->isEmpty() ? QStringLiteral("No names are watched yet.")
                            : QStringLiteral("%1 names watched.").arg(watched->size()));
}

bool WatchPage::addNames() {
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    const QStringList given = nameEdit->text().split(separators, Qt::SkipEmptyParts);
    if (given.isEmpty()) {
        tell(QStringLiteral("Give the names to watch."));
        return false;
    }
    QStringList names;
    for (const QString& name : given) {
        const registries::NormalisedName n = registries::normalise(name);
        if (n.ace.isEmpty()) {
            tell(QStringLiteral("%1: %2").arg(name, n.error));
            return false;
        }
        names << n.ace;
    }
    QStringList targets;
    for (const QString& value : notifyEdit->text().split(u' ', Qt::SkipEmptyParts)) {
        QString error;
        const auto target = alerts::parseTarget(value, &error);
        if (!target) {
            tell(error);
            return false;
        }
        if (!targets.contains(target->given)) targets << target->given;
    }
    store::Store* s = db();
    if (!s) return false;
    for (const QString& ace : names)
        if (!s->addWatch(ace) || (!targets.isEmpty() && !s->setWatchNotify(ace, targets))) {
            tell(s->errorString());
            return false;
        }
    nameEdit->clear();
    refresh();
    return true;
}

void WatchPage::removeSelected() {
    store::Store* s = db();
    if (!s) return;
    for (const QTreeWidgetItem* item : watchedTree->selectedItems())
        if (!s->removeWatch(item->text(0))) {
            tell(s->errorString());
            return;
        }
    refresh();
}
