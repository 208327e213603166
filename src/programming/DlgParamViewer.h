#pragma once

#include "instrument/params.h"

#include <QDialog>
#include <QPointer>

namespace Ui {
class DlgParamViewer;
}

// Read-only view of one hardware parameter set with the help text of each
// parameter. One instance, child of the main window.
class DlgParamViewer : public QDialog {
    Q_OBJECT
public:
    // Fills the viewer from `set` (copied as text) and shows it modal
    // without waiting; also while it is open.
    static void Show(const QString& title, param_list_t* set);
    ~DlgParamViewer() override;

    static QPointer<DlgParamViewer> s_Instance;

private slots:
    void on_btClose_clicked();
    void on_btCopy_clicked();
    void on_tbl_cellDoubleClicked(int row, int column);

private:
    explicit DlgParamViewer(QWidget* parent);
    Ui::DlgParamViewer* ui;
};
