#pragma once

#include "project/PrjSeqRow.h"

#include <QAbstractTableModel>
#include <QList>

// The raw sequences of a project, one row per folder under its "raw" folder,
// in name order ignoring case. Rebuilt from the disk by Load only.
class modelPrjSeq : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    ~modelPrjSeq() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Lists projectPath/raw; the sample counts come from g_Project's sample
    // header table. An empty path leaves the model empty.
    void Load(const QString& projectPath);

    // The row at that position, or null.
    const PrjSeqRow* Row(int row) const;

private:
    QList<PrjSeqRow> rows;
};
