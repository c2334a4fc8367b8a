// SPDX-License-Identifier: MIT
#include "resultsmodel.h"

#include <QBrush>
#include <QColor>

int ResultsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(results.size());
}

int ResultsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ResultsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const registries::Result& r = result(index.row());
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
        case Reason:
            return r.reason;
        }
        return {};
    case Qt::ToolTipRole: // what a narrow column cuts off, and the A-label form
        if (index.column() == Domain)
            return r.ace != r.candidate && !r.ace.isEmpty() ? r.ace : QVariant();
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
    case Reason:
        return tr("Reason");
    }
    return {};
}

void ResultsModel::clear() {
    beginResetModel();
    results.clear();
    endResetModel();
}

void ResultsModel::append(const registries::Result& r) {
    const int row = rowCount();
    beginInsertRows({}, row, row);
    results.push_back(r);
    endInsertRows();
}
