#pragma once

#include <QAbstractTableModel>
#include <QStringList>

// The samples of the open project: a view on g_Project's sample header table,
// read at every call, with whether each sample's particle and vignette
// archives exist. Holds nothing; Reset makes the views read again.
class modelPrjSample : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        ColSampleId = 0,
        ColDataProcessed = 9,
        ColImagesProcessed = 10,
        ColumnCount = 11,
    };

    using QAbstractTableModel::QAbstractTableModel;
    ~modelPrjSample() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    void Reset();

    // The sample ids (column 0) of the rows whose cell in column reads
    // exactly value, top to bottom.
    QStringList SampleIdsWhere(int column, const QString& value) const;
};
