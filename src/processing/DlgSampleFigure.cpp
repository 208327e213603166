#include "processing/DlgSampleFigure.h"

#include "core/MessageBoxSeam.h"
#include "core/PelTraceMgrDispatcher.h"
#include "core/SafeFile.h"
#include "core/ScreenFit.h"
#include "core/SafePath.h"
#include "project/Project.h"
#include "project/SampleHandler.h"
#include "ui_DlgSampleFigure.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QThread>
#include <QVBoxLayout>

#include <qcustomplot.h>

#include <exception>
#include <stdexcept>

DlgSampleFigure* g_SampleFigure = nullptr;
QDir g_SampleFigureResultsDir;
QString g_SampleFigureSampleId;
bool g_SampleFigureIsDepth = true;

namespace {

// The axis that carries the values of series i.
QCPAxis* ValueAxis(QCustomPlot* chart, int i)
{
    return chart->graph(i)->valueAxis();
}

// The chart as a PNG of the given size at 96 dots per inch; empty when it
// cannot be drawn or encoded.
QByteArray PngOf(QCustomPlot* chart, int width, int height)
{
    QImage image = chart->toPixmap(width, height, 1.0).toImage();
    if (image.isNull())
        return QByteArray();
    const int dotsPerMeter = int(96 / 0.0254);
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
        return QByteArray();
    return png;
}

} // namespace

DlgSampleFigure::DlgSampleFigure(QWidget* parent)
    : QDialog(parent), ui(new Ui::DlgSampleFigure)
{
    ui->setupUi(this);
}

DlgSampleFigure::~DlgSampleFigure()
{
    delete ui;
}

void DlgSampleFigure::Show(const SampleHandler& sample)
{
    // Read first: a sample that cannot be read leaves the window as it was.
    const SampleFigureData fig = SampleFigureData::Compute(sample);
    delete g_SampleFigure;
    g_SampleFigure = nullptr;
    g_SampleFigureResultsDir = sample.project->GetResultsDir();
    g_SampleFigureSampleId = sample.sampleId;
    g_SampleFigureIsDepth = fig.depthSample;
    auto* dlg = new DlgSampleFigure(nullptr);
    g_SampleFigure = dlg;
    if (!fig.depthSample) {
        // A time series reads best with both charts full width, one above the other.
        auto* column = new QVBoxLayout;
        dlg->ui->horizontalLayout->removeWidget(dlg->ui->chart1);
        dlg->ui->horizontalLayout->removeWidget(dlg->ui->chart2);
        column->addWidget(dlg->ui->chart1);
        column->addWidget(dlg->ui->chart2);
        const int at = dlg->ui->verticalLayout->indexOf(dlg->ui->horizontalLayout);
        dlg->ui->verticalLayout->removeItem(dlg->ui->horizontalLayout);
        delete dlg->ui->horizontalLayout;
        dlg->ui->horizontalLayout = nullptr;
        dlg->ui->verticalLayout->insertLayout(at, column);
    }
    dlg->setWindowTitle(QStringLiteral("Plots of sample ") + sample.sampleId);
    dlg->setWindowFlags(Qt::Window);
    dlg->setModal(false);
    ScreenFit::Show(dlg);
    DrawFigure(fig, dlg->ui->chart1, dlg->ui->chart2);
}

void DlgSampleFigure::ExportPlots(const SampleHandler& sample)
{
    // The sample is read where the call comes from (the worker); only the
    // charts, which are widgets, live and draw on the GUI thread.
    const SampleFigureData fig = SampleFigureData::Compute(sample);
    const QDir results = sample.project->GetResultsDir();
    std::exception_ptr failure;
    const auto draw = [&] {
        try {
            QCustomPlot total;
            QCustomPlot reduced;
            DrawFigure(fig, &total, &reduced);
            QString error;
            if (!SaveFigures(results, sample.sampleId, &total, &reduced, fig.depthSample, &error))
                throw std::runtime_error(error.toStdString());
        } catch (...) {
            failure = std::current_exception();
        }
    };
    if (QThread::currentThread() == qApp->thread())
        draw();
    else
        QMetaObject::invokeMethod(qApp, draw, Qt::BlockingQueuedConnection);
    if (failure)
        std::rethrow_exception(failure);
}

void DlgSampleFigure::DrawFigure(const SampleFigureData& fig, QCustomPlot* total, QCustomPlot* reduced)
{
    const bool depth = fig.depthSample;

    SetupChart(total, fig.total, fig.firstText, fig.secondText, depth);
    for (int i = 0; i < fig.total.size(); ++i)
        total->graph(i)->setData(fig.total[i].x, fig.total[i].y);
    total->rescaleAxes();
    QCPAxisRect* rect = total->axisRect();
    if (depth)
        rect->axis(QCPAxis::atLeft)->setRangeUpper(0);
    for (int i = 0; i < fig.total.size(); ++i)
        ValueAxis(total, i)->setRangeLower(0);
    // The black abundance reads on the same scale as the total abundance.
    ValueAxis(total, 1)->setRangeUpper(ValueAxis(total, 0)->range().upper);
    if (depth) {
        QMargins m = total->legend->margins();
        m.setTop(m.top() + 52);
        total->legend->setMargins(m);
        total->legend->setMinimumSize(10, 118);
    }

    SetupChart(reduced, fig.reduced, fig.firstText, fig.secondText, depth);
    for (int i = 0; i < fig.reduced.size(); ++i)
        reduced->graph(i)->setData(fig.reduced[i].x, fig.reduced[i].y);
    reduced->rescaleAxes();
    if (depth)
        reduced->axisRect()->axis(QCPAxis::atLeft)->setRangeUpper(0);
    for (int i = 0; i < fig.reduced.size(); ++i) {
        QCPAxis* axis = ValueAxis(reduced, i);
        axis->setRangeLower(0);
        if (axis->range().upper < 2)
            axis->setRangeUpper(2);
    }
    total->replot();
    reduced->replot();
}

void DlgSampleFigure::SetupChart(QCustomPlot* chart, const QVector<FigureSeries>& series, const QString& firstText,
                                 const QString& secondText, bool depthSample)
{
    chart->clearGraphs();
    chart->plotLayout()->clear();
    auto* legend = new QCPLegend;
    chart->legend = legend;
    chart->plotLayout()->addElement(1, 0, legend);
    if (depthSample) {
        QMargins m = legend->margins();
        m.setLeft(55);
        legend->setMargins(m);
    }
    legend->setLayer(QStringLiteral("legend"));
    legend->setVisible(true);
    legend->setFillOrder(QCPLayoutGrid::foColumnsFirst);
    legend->setWrap(2);
    legend->setRowSpacing(1);
    legend->setColumnSpacing(2);
    legend->setFont(QFont(QStringLiteral("Arial"), 9));
    legend->setBrush(QColor(255, 255, 255, 230));
    legend->setBorderPen(QPen(QColor(255, 255, 255, 230)));
    chart->plotLayout()->setRowStretchFactor(1, 0.001);

    auto* rect = new QCPAxisRect(chart);
    rect->setupFullAxesBox(true);
    chart->plotLayout()->addElement(0, 0, rect);
    if (depthSample) {
        rect->axis(QCPAxis::atLeft)->setLabel(QStringLiteral("Pressure [db]"));
    } else {
        QCPAxis* time = rect->axis(QCPAxis::atBottom);
        time->setLabel(QStringLiteral("Time"));
        QSharedPointer<QCPAxisTickerDateTime> ticker(new QCPAxisTickerDateTime);
        ticker->setDateTimeFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
        ticker->setDateTimeSpec(Qt::UTC);
        // Long labels: in the legend's font and a few to an axis they stay
        // apart on the narrowest plot area, the reduced chart's with its six
        // value axes on a 1000 pixel image.
        ticker->setTickCount(4);
        time->setTicker(ticker);
        time->setTickLabelFont(legend->font());
    }

    for (int i = 0; i < series.size(); ++i) {
        const QPen pen(series[i].colour, 1.0);
        QCPAxis* key;
        QCPAxis* value;
        if (depthSample) {
            key = rect->axis(QCPAxis::atLeft);
            value = i == 0 ? rect->axis(QCPAxis::atBottom) : rect->addAxis(QCPAxis::atBottom);
        } else {
            key = rect->axis(QCPAxis::atBottom);
            value = i == 0 ? rect->axis(QCPAxis::atLeft) : rect->addAxis(QCPAxis::atLeft);
        }
        QCPGraph* graph = chart->addGraph(key, value);
        graph->setName(series[i].name);
        graph->setPen(pen);
        value->setBasePen(pen);
        value->setTickPen(pen);
        value->setSubTickPen(pen);
        value->setTickLabelColor(series[i].colour);
    }

    // The texts in the legend's font: the charting library's title font
    // would make the line of image times wider than a portrait chart.
    auto* first = new QCPTextElement(chart, firstText, legend->font());
    auto* second = new QCPTextElement(chart, secondText, legend->font());
    for (QCPTextElement* text : { first, second }) {
        text->setLayer(QStringLiteral("legend"));
        text->setTextFlags(Qt::AlignLeft);
    }
    if (depthSample) {
        // Under the legend across the whole chart, in line with its items: in
        // a column of the legend the long line of image times would widen
        // that column and push the second column of items out of the chart.
        QCPLayoutGrid* layout = chart->plotLayout();
        for (int row : { 2, 3 }) {
            QCPTextElement* text = row == 2 ? first : second;
            QMargins m = text->margins();
            m.setLeft(m.left() + legend->margins().left());
            text->setMargins(m);
            layout->addElement(row, 0, text);
            layout->setRowStretchFactor(row, 0.001);
        }
    } else {
        legend->addElement(0, 2, first);
        legend->addElement(1, 2, second);
    }
}

bool DlgSampleFigure::SaveFigures(const QDir& folder, const QString& sampleId, QCustomPlot* total,
                                  QCustomPlot* reduced, bool depthSample, QString* error)
{
    const int width = depthSample ? 650 : 1000;
    const int height = depthSample ? 1000 : 650;
    const struct {
        QCustomPlot* chart;
        const char* suffix;
    } images[] = { { total, "_part_tot.png" }, { reduced, "_part_red.png" } };
    bool ok = true;
    for (const auto& image : images) {
        QString text;
        const QString path = SafePath::Join(folder.absolutePath(), sampleId + QLatin1String(image.suffix), &text);
        // Written aside and renamed when whole: a full disk never leaves a
        // cut image in place of the former one, and says why.
        QString why;
        if (!path.isEmpty()) {
            const QByteArray png = PngOf(image.chart, width, height);
            if (png.isEmpty())
                why = QStringLiteral("the chart gave no image");
            else if (SafeFile::Write(path, png, &why) == SafeFile::Result::Ok)
                continue;
        }
        if (!path.isEmpty())
            text = QStringLiteral("Unable to write the plot image %1: %2").arg(path, why);
        PelTraceMgrDispatcher::Instance()->Trace(PelTraceMgrLevel::Error, QStringLiteral("DlgSampleFigure"), text);
        if (error && ok)
            *error = text;
        ok = false;
    }
    return ok;
}

void DlgSampleFigure::on_btClose_clicked()
{
    close();
}

void DlgSampleFigure::on_btSaveImage_clicked()
{
    QString error;
    if (!SaveFigures(g_SampleFigureResultsDir, g_SampleFigureSampleId, ui->chart1, ui->chart2, g_SampleFigureIsDepth,
                     &error))
        MessageBoxSeam::Warning(this, QStringLiteral("Plots not saved"), error);
}
