#pragma once

#include <QDialog>

#include <string>

class QLineEdit;
class QTableWidgetItem;

namespace Ui {
class dlgInputHelper;
}

// Offers the values already used in one column of the open project's sample
// header table; a double click writes one into the field that asked.
class dlgInputHelper : public QDialog {
    Q_OBJECT
public:
    // key "sampleid" lists the "profileid" column, "station" the "stationid"
    // column; any other key throws std::runtime_error("Invalid col") before
    // anything is shown. Shows the picker modal without waiting.
    static void Show(const std::string& key, QLineEdit* target);
    ~dlgInputHelper() override;

private slots:
    void on_btClose_clicked();
    void on_tbl_itemDoubleClicked(QTableWidgetItem* item);
    void on_tbl_itemClicked(QTableWidgetItem* item);

private:
    dlgInputHelper();
    void Fill(const QStringList& values);

    Ui::dlgInputHelper* ui;
};
