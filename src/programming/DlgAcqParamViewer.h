#pragma once

#include "instrument/params.h"

#include <QDialog>
#include <QPointer>

namespace Ui {
class DlgAcqParamViewer;
}

// Read-only view of the ten acquisition slots side by side, with the help
// text of each parameter as the tooltip of its name. One instance, child of
// the main window.
class DlgAcqParamViewer : public QDialog {
    Q_OBJECT
public:
    // Fills the viewer from the slots (copied as text) and shows it modal
    // without waiting. A list shorter than ten slots with configurations to
    // show throws std::out_of_range before the viewer is shown.
    static void Show(const QString& title, acq_conf_slots_t* slotList);
    ~DlgAcqParamViewer() override;

    static QPointer<DlgAcqParamViewer> s_Instance;

private slots:
    void on_btCopy_clicked();
    void on_btClose_clicked();

private:
    explicit DlgAcqParamViewer(QWidget* parent);
    Ui::DlgAcqParamViewer* ui;
};
