#pragma once

#include "project/PrjSeqRow.h"
#include "sampletools/SequenceMergeInfo.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>

class QLabel;
class QListWidget;
class QListWidgetItem;

namespace Ui {
class DlgMergeSequence;
}

// Joins consecutive raw sequences of the open project into one: proposed
// by time gap, acquisition settings and group size on the automatic tab,
// chosen by hand on the manual tab. The lists come from the sequences page.
class DlgMergeSequence : public QDialog {
    Q_OBJECT
public:
    // What the dialog uses of the sequences page and the main window; the
    // main window sets it up.
    struct Host {
        std::function<QList<PrjSeqRow>()> pageRows; // the page's rows, in its order
        std::function<void()> reloadPage;
        std::function<void(const QString&)> mainWaitMessage; // an empty text hides it
    };
    static void SetHost(const Host& host);

    // Makes the one dialog on first use (without parent), refills its lists
    // and shows it modal without waiting.
    static void Show(QWidget* parent);

    explicit DlgMergeSequence(QWidget* parent = nullptr);
    ~DlgMergeSequence() override;

    static QString MergedName(const QString& head, int count);
    // Rebuilds both tabs' lists from the page's rows and the data files.
    void RefreshList();
    // Shows the dialog's wait label (an empty text hides it) and lets it paint.
    void ShowWaitMessage(const QString& text);
    void MoveSelectedItems(QListWidget* from, QListWidget* to);
    // One merge, with its boxes; the wait label stays shown. True when done;
    // the sequences page has then been reloaded.
    bool MergeSequences(const QString& destName, const QStringList& sources);

public slots:
    void on_btcancel_clicked();

private slots:
    void on_btRefresh_clicked();
    void on_btRefreshList_clicked();
    void on_btMoveToDroite_clicked();
    void on_pushButton_2_clicked();
    void on_LBGauche_itemDoubleClicked(QListWidgetItem* item);
    void on_LBDroite_itemDoubleClicked(QListWidgetItem* item);
    void on_BtRemove_UsedForMergeFromList_clicked();
    void on_btMergeSequenceAuto_clicked();
    void on_btMergeAllSequenceAuto_clicked();
    void on_btMergeSequence_clicked();
    void on_btRemove_UsedForMerge_clicked();

private:
    // The one-second pause after a merge, painting but taking no input.
    static void Settle();
    void MainWaitMessage(const QString& text);

    Ui::DlgMergeSequence* ui;
};

extern DlgMergeSequence* g_DlgMergeSequence;
extern QLabel* g_MergeWaitLabel;
// The sequences of the automatic table by name, rebuilt by every refresh.
extern std::map<QString, SequenceMergeInfo> g_MergeSequences;
