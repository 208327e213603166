#pragma once

#include <QByteArray>
#include <QDialog>
#include <QString>

#include <map>

class QCPItemLine;
class QIntValidator;
class QMouseEvent;
class QWheelEvent;

namespace Ui {
class DlgCreateSample;
}

// The sample editor: the operator cuts a sample out of a sequence on its
// chart (first and last image typed, detected or dragged), describes it and
// saves it into the open project's sample header table, or deletes a stored
// sample. The dialog moves values between its form and the logic of
// SampleOpening, SampleRangeDetection, SampleSaveCheck, SampleStore and
// SampleChartData; its state is process-wide (below). GUI thread.
class DlgCreateSample : public QDialog {
    Q_OBJECT
public:
    explicit DlgCreateSample(QWidget* parent = nullptr);
    ~DlgCreateSample() override;

    // Opens the one editor on a sequence of the open project: an empty
    // sample id starts a new sample, any other edits the stored sample with
    // that "profileid". Shown modal without waiting.
    static void Show(const QString& sequenceName, const QString& sampleId);

    // The field bound to a column of the sample header table, read and
    // written by that column's rules.
    QString GetField(const QByteArray& column) const;
    void SetField(const QByteArray& column, const QString& value);
    void UpdateDecimalCoordinates();

    // Fills the five graphs from the held sequence and rescales to them.
    void LoadCharts();
    // Count graph names and the first and last image information.
    void RefreshCharts();
    // Places, shows or hides the two limit lines and redraws.
    void UpdateLimitLines();
    // The first other sample of the sequence that shares an image with the edited range.
    QString FindOverlappingSample() const;

public slots:
    void ProjectLoaded();

private slots:
    void on_edlatitude_textChanged(const QString& text);
    void on_edlongitude_textChanged(const QString& text);
    void on_btShowStation_clicked();
    void on_btShowSampleID_clicked();
    void on_BtSearchMaxLI_clicked();
    void on_btHelp_clicked();
    void on_btcancel_clicked();
    void on_edFirstOK_textChanged(const QString& text);
    void on_edLastOK_textChanged(const QString& text);
    void on_btZoomAll_clicked();
    void selectionChanged();
    void on_btZoomFirst_clicked();
    void on_btZoomLast_clicked();
    void on_btZoomFirstLast_clicked();
    void mousePress();
    void mouseWheel(QWheelEvent* event);
    void HandleMouseEvent(QMouseEvent* event);
    void on_btDetectRange_clicked();
    void on_btsavemetadata_clicked();
    void on_btDeleteSample_clicked();

private:
    Ui::DlgCreateSample* ui;
};

// The editor's process-wide state (the held sequence is g_SampleSequence of
// SampleSequenceCache).
extern DlgCreateSample* g_DlgCreateSample;
extern int g_SampleRow; // the edited row of the sample header table, -1 for a new sample
extern std::map<QByteArray, QWidget*> g_SampleFieldWidgets; // column -> field, in byte order
extern QCPItemLine* g_CursorLine;
extern QCPItemLine* g_FirstLimitLine;
extern QCPItemLine* g_LastLimitLine;
extern bool g_LimitLineDrag;
extern QIntValidator* g_ImageNumberValidator;
