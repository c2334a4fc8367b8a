// SPDX-License-Identifier: MIT
#include "resultsmodel.h"

#include <QBrush>
#include <QColor>

// Holds lookup results as table rows for Qt views, with a proxy that can hide the unchanged ones.
// Results enter through append or replace, which both convert them with rowOf; result() turns a
// row back into a result. Repeated texts pass through a pool that is emptied together with the
// rows. Row numbers are positions in the vector, so an index from the filtered view must be mapped
// to the source first.
int ResultsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows.size());
}

int ResultsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ResultsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const registries::Result& r = rows[std::size_t(index.row())].result;
    const bool unknown = r.verdict == registries::Verdict::Unknown;
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case Domain:
            return r.candidate;
        case VerdictColumn:
            return registries::verdictText(r.verdict);
        case Via:
            return registries::viaText(r.via);
        case Server:
            return r.server;
        case Expires:
            return r.expires.left(10); // the day; the time is always midnight or near it
        case Stage:
            return r.stage;
        case Releases: // a day, or a day and the time of the registry's drop
            return r.releases.size() > 10 ? QString(r.releases.left(16)).replace(u'T', u' ')
                                          : r.releases;
        case Reason:
            return r.reason;
        }
        return {};
    case Qt::ToolTipRole: // what a narrow column cuts off, and the A-label form
        if (index.column() == Domain)
            return r.ace != r.candidate && !r.ace.isEmpty() ? r.ace : QVariant();
        if (index.column() == Expires) return r.expires.isEmpty() ? QVariant() : r.expires;
        if (index.column() == Releases)
            return r.releases.isEmpty()
                       ? QVariant()
                       : tr("%1 (%2)").arg(r.releases,
                                           r.releaseCertainty == u"exact"
                                               ? tr("exact, as the registry publishes it")
                                               : tr("estimated from its rules"));
        return index.column() == Server || index.column() == Reason ? data(index) : QVariant();
    case Qt::BackgroundRole:
        return unknown ? QBrush(QColor(255, 228, 196)) : QVariant();
    case Qt::ForegroundRole:
        return unknown ? QBrush(QColor(139, 0, 0)) : QVariant();
    }
    return {};
}

QVariant ResultsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
    case Domain:
        return tr("Domain");
    case VerdictColumn:
        return tr("Verdict");
    case Via:
        return tr("Via");
    case Server:
        return tr("Server");
    case Expires:
        return tr("Expires");
    case Stage:
        return tr("Stage");
    case Releases:
        return tr("Releases");
    case Reason:
        return tr("Reason");
    }
    return {};
}

void ResultsModel::clear() {
    beginResetModel();
    rows.clear();
    // clear() alone keeps the vector's capacity; this asks for the memory of a long run back.
    rows.shrink_to_fit();
    texts.clear();
    endResetModel();
}

// Returns the pooled copy of an equal text, or adds this one. QString is implicitly shared, so
// rows given the pooled copy refer to one buffer.
QString ResultsModel::shared(const QString& text) {
    if (text.isEmpty()) return {};
    const auto found = texts.constFind(text);
    if (found != texts.constEnd()) return *found;
    texts.insert(text);
    return text;
}

ResultsModel::Row ResultsModel::rowOf(const registries::Result& r, bool changed,
                                      ReplySpool::Kept reply) {
    Row row{r, changed, reply};
    registries::Result& kept = row.result;
    kept.reply = QByteArray();
    if (kept.ace == kept.candidate) kept.ace = kept.candidate;
    kept.server = shared(r.server);
    kept.reason = shared(r.reason);
    kept.registrar = shared(r.registrar);
    kept.stage = shared(r.stage);
    kept.releaseCertainty = shared(r.releaseCertainty);
    if (reply.offset >= 0) kept.matchedLine.clear(); // kept with the reply
    return row;
}

void ResultsModel::append(const registries::Result& r, bool changed, ReplySpool::Kept reply) {
    // The new position must be announced before the vector grows: with 3 rows present, first and
    // last are both 3.
    const int row = rowCount();
    beginInsertRows({}, row, row);
    rows.push_back(rowOf(r, changed, reply));
    endInsertRows();
}

void ResultsModel::replace(int row, const registries::Result& r, bool changed,
                           ReplySpool::Kept reply) {
    // A row number that no longer exists, for instance after clear(), is ignored.
    if (row < 0 || row >= rowCount()) return;
    rows[std::size_t(row)] = rowOf(r, changed, reply);
    // Without a list of roles the signal covers them all, so the colours are refreshed along with
    // the text.
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

registries::Result ResultsModel::result(int index) const {
    registries::Result r = rows.at(std::size_t(index)).result;
    r.index = quint64(index);
    return r;
}

void ResultsFilter::setChangedOnly(bool only) {
    if (only == changedOnly) return;
    changedOnly = only;
    invalidateFilter();
}

bool ResultsFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    if (changedOnly) {
        // With a source model of another class the cast gives null and the row goes on to the text
        // filter.
        const auto* results = qobject_cast<const ResultsModel*>(sourceModel());
        if (results && !results->changed(sourceRow)) return false;
    }
    return QSortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent);
}
