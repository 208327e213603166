#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace Ui {
class FFileTransfert;
}

// The file-transfer page: the sequences the instrument holds, whether the
// open project has a complete copy of each, and the buttons that queue the
// file list and the downloads for the worker. The work itself is
// SdSequenceList and SequenceRetrieval.
class FFileTransfert : public QWidget {
    Q_OBJECT
public:
    explicit FFileTransfert(QWidget* parent = nullptr);
    ~FFileTransfert() override;

    // The page's own wait banner; an empty text hides it.
    void ShowWaitMessage(const QString& text);

    // Worker thread: the work of the list tasks and of the download task.
    static void RetrieveFileList(bool treeUpdate);
    static void RetrieveSequence(const QString& projectPath, const QString& sequence);

private slots:
    void on_btGetFileList_clicked();
    void on_btTrsf1Seq_clicked();
    void RefreshGrid();
    void on_btTransfertMissing_clicked();
    void SDListDone();
    void on_btRefresh_clicked();

private:
    // The open project's path, or the "No project open" box and empty.
    QString ProjectOrRefuse();
    void QueueDownloads(const QString& projectPath, const QStringList& sequences);

    Ui::FFileTransfert* ui;
    QLabel* banner = nullptr;
};

// The page, set by its constructor.
extern FFileTransfert* g_FileTransfert;
