// SPDX-License-Identifier: MIT
#pragma once

// The automatic lookup's results as a table: domain, verdict, via, server, expiry date,
// life stage, earliest release, reason. Unknown rows stand out. A row holds what the table shows
// and exports, and where its reply is kept (ReplySpool), never the reply itself, so a long run
// stays small.

#include "registries.h"
#include "resultstore.h"

#include <QAbstractTableModel>
#include <QSet>
#include <QSortFilterProxyModel>

#include <vector>

class ResultsModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column {
        Domain,
        VerdictColumn,
        Via,
        Server,
        Expires,
        Stage,
        Releases,
        Reason,
        ColumnCount
    };

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    void clear();
    // changed: the verdict differs from the name's decided result before this run.
    void append(const registries::Result& result, bool changed = false,
                ReplySpool::Kept reply = {});
    void replace(int row, const registries::Result& result, bool changed, ReplySpool::Kept reply);
    // The row as a result, without its reply.
    registries::Result result(int row) const;
    bool changed(int row) const { return rows.at(std::size_t(row)).changed; }
    ReplySpool::Kept reply(int row) const { return rows.at(std::size_t(row)).reply; }

  private:
    // The result as the lookup gave it, but for its reply, which waits in the spool.
    struct Row {
        registries::Result result;
        bool changed = false;
        ReplySpool::Kept reply;
    };
    Row rowOf(const registries::Result& result, bool changed, ReplySpool::Kept reply);
    // Many rows name the same server, reason or registrar: they share one copy.
    QString shared(const QString& text);

    std::vector<Row> rows;
    QSet<QString> texts;
};

// The table's filter: a text in any column, and, when asked, only the changed rows.
class ResultsFilter : public QSortFilterProxyModel {
    Q_OBJECT
  public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void setChangedOnly(bool only);

  protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

  private:
    bool changedOnly = false;
};
