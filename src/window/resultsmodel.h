// SPDX-License-Identifier: MIT
#pragma once

// The automatic lookup's results as a table: domain, verdict, via, server, reason. Unknown
// rows stand out; the whole result stays with its row for the reply view and the export.

#include "registries.h"

#include <QAbstractTableModel>

#include <vector>

class ResultsModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column { Domain, VerdictColumn, Via, Server, Reason, ColumnCount };

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    void clear();
    void append(const registries::Result& result);
    const registries::Result& result(int row) const { return results.at(std::size_t(row)); }

  private:
    std::vector<registries::Result> results;
};
