#pragma once

#include "project/modelPrjSample.h"

#include <QModelIndex>
#include <QWidget>

namespace Ui {
class FPrjSample;
}

// The samples page: the samples of the open project, from which the operator
// edits a sample, queues processing and exports, and views vignettes and plots.
class FPrjSample : public QWidget {
    Q_OBJECT
public:
    explicit FPrjSample(QWidget* parent = nullptr);
    ~FPrjSample() override;

    // Makes the table read the open project's samples again.
    void Refresh();

private slots:
    void on_btEditSample_clicked();
    void on_tableView_doubleClicked(QModelIndex index);
    void on_btprocessdataselected_clicked();
    void on_btprocessimagesselected_clicked();
    void on_btRefresh_clicked();
    void on_btProcessAllData_clicked();
    void on_btProcessAllImages_clicked();
    void on_btViewVignettes_clicked();
    void on_btExportODV_clicked();
    void on_btViewChart_clicked();
    void on_btExportAllPlots_clicked();
    void on_btExportAllODV_clicked();

private:
    // The "profileid" of the table's current row; false when there is none.
    bool CurrentSampleId(QString* id) const;
    void QueueCurrent(const QString& type);
    // One task per sample whose cell in column reads value, one counter
    // update at the end.
    void QueueAll(int column, const QString& value, const QString& type);

    Ui::FPrjSample* ui;
    modelPrjSample sampleModel;
};
