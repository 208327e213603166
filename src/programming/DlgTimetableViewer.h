#pragma once

#include "instrument/timetable.h"

#include <QDialog>
#include <QPointer>

namespace Ui {
class DlgTimetableViewer;
}

// A time program as a table, one row per program in priority order: read
// only, or editable with rows to append, delete and change; "Save changes"
// checks every row and hands the list back in s_Result. The list given is
// never changed. One instance, child of the main window.
class DlgTimetableViewer : public QDialog {
    Q_OBJECT
public:
    // Fills the table and runs the dialog modally; returns its result code.
    static int Show(const QString& title, timetable_t* programs, bool editable);
    ~DlgTimetableViewer() override;

    // The last editing's outcome; empty when nothing was saved.
    static timetable_t s_Result;
    static QPointer<DlgTimetableViewer> s_Instance;

private slots:
    void on_btClose_clicked();
    void on_btCopy_clicked();
    void on_btDeleteRow_clicked();
    void on_btAppendRow_clicked();
    void on_btSaveChanges_clicked();

private:
    explicit DlgTimetableViewer(QWidget* parent);
    void SetRow(int row, const QStringList& cells);
    void Refuse(const QString& title, const QString& text);
    Ui::DlgTimetableViewer* ui;
};
