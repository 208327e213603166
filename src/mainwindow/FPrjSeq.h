#pragma once

#include "project/modelPrjSeq.h"

#include <QModelIndex>
#include <QWidget>

namespace Ui {
class FPrjSeq;
}

// The sequences page: the raw sequences of the open project, from which the
// operator starts a sample, packs vignettes, erases a sequence or merges.
class FPrjSeq : public QWidget {
    Q_OBJECT
public:
    explicit FPrjSeq(QWidget* parent = nullptr);
    ~FPrjSeq() override;

    // The merge dialog reads the page's rows.
    modelPrjSeq seqModel;

public slots:
    // Reloads the rows from the open project's "raw" folder.
    void ProjectLoaded();

private slots:
    void on_BtCreateSample_clicked();
    void on_tableView_doubleClicked(QModelIndex index);
    void on_btMakeZipVignette_clicked();
    void on_btMakeZipVignetteAll_clicked();
    void on_btRefresh_clicked();
    void on_btdelete_clicked();
    void on_BtMergeSequence_clicked();

private:
    // The row of the table's current index, or null.
    const PrjSeqRow* CurrentRow() const;

    Ui::FPrjSeq* ui;
};

// The sequences page, set by its constructor.
extern FPrjSeq* g_PrjSeq;
