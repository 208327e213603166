#pragma once

#include "processing/SampleFigureData.h"

#include <QDialog>
#include <QDir>
#include <QString>
#include <QVector>

class QCustomPlot;
class SampleHandler;

namespace Ui {
class DlgSampleFigure;
}

// The two charts of one processed sample (total and reduced size classes)
// and their PNG export. Draws what SampleFigureData computes. One window at
// a time, GUI thread only; ExportPlots may be called from the worker.
class DlgSampleFigure : public QDialog {
    Q_OBJECT
public:
    explicit DlgSampleFigure(QWidget* parent = nullptr);
    ~DlgSampleFigure() override;

    // Replaces the window by one showing the sample. Throws what the sample
    // reader throws; the window shown before then stays as it was.
    static void Show(const SampleHandler& sample);
    // Writes both images of the sample into its project's results folder
    // without a window. The sample is read on the calling thread; from the
    // worker the drawing runs on the GUI thread, which the call waits for.
    // Throws on any failure, an image that could not be written included.
    static void ExportPlots(const SampleHandler& sample);

    static void DrawFigure(const SampleFigureData& fig, QCustomPlot* total, QCustomPlot* reduced);
    static void SetupChart(QCustomPlot* chart, const QVector<FigureSeries>& series, const QString& firstText,
                           const QString& secondText, bool depthSample);
    // <id>_part_tot.png and <id>_part_red.png, 650 x 1000 for a depth sample,
    // 1000 x 650 for a time sample. False with the reason (traced) when an
    // image could not be written.
    static bool SaveFigures(const QDir& folder, const QString& sampleId, QCustomPlot* total, QCustomPlot* reduced,
                            bool depthSample, QString* error = nullptr);

private slots:
    void on_btClose_clicked();
    void on_btSaveImage_clicked();

private:
    Ui::DlgSampleFigure* ui;
};

// The window now shown and what its save button saves.
extern DlgSampleFigure* g_SampleFigure;
extern QDir g_SampleFigureResultsDir;
extern QString g_SampleFigureSampleId;
extern bool g_SampleFigureIsDepth;
