/*
 * Edits one sample of the open project: a new sample drawn from a sequence, or an existing row of
 * the sample header table. One dialog is kept in g_DlgCreateSample; Show fills it, GetField and
 * SetField convert between stored column text and the widgets listed in g_SampleFieldWidgets, and
 * the chart shows pressure and four particle-count series from g_SampleSequence. Two dashed lines
 * follow the first and last image fields and can be dragged to change them, and a cursor line
 * follows the mouse. Saving runs SampleSaveCheck, asks about discarding results and overlapping
 * samples, then writes through SampleStore and emits ProjectUpdated before closing.
 */
#include "sampletools/DlgCreateSample.h"

#include "core/MessageBoxSeam.h"
#include "processing/ProcessingHelpers.h"
#include "project/Project.h"
#include "project/dlgInputHelper.h"
#include "sampletools/SampleChartData.h"
#include "sampletools/SampleOpening.h"
#include "sampletools/SampleRangeDetection.h"
#include "sampletools/SampleSaveCheck.h"
#include "sampletools/SampleSequenceCache.h"
#include "sampletools/SampleStore.h"

#include "ui_DlgCreateSample.h"

#include <QCoreApplication>
#include <QIntValidator>
#include <QMouseEvent>

#include <qcustomplot.h>

#include <algorithm>
#include <array>
#include <cmath>

// The one dialog; Show creates it on first use, the destructor nulls it.
DlgCreateSample* g_DlgCreateSample = nullptr;
// Header table row being edited, or -1 for a new sample; passed to overlap, save and delete.
int g_SampleRow = -1;
// Header column name to its widget; the constructor fills it and the destructor of the registered
// dialog empties it.
std::map<QByteArray, QWidget*> g_SampleFieldWidgets;
// These plot items belong to the plot; they are nulled with the dialog, which is why most methods
// return early when g_LastLimitLine is null.
QCPItemLine* g_CursorLine = nullptr;
QCPItemLine* g_FirstLimitLine = nullptr;
QCPItemLine* g_LastLimitLine = nullptr;
// True from a press close to a selected limit line until release, or until no limit line is
// selected.
bool g_LimitLineDrag = false;
// Created once and parented to the application so it outlives every dialog; accepts 0 to
// 999999999.
QIntValidator* g_ImageNumberValidator = nullptr;

namespace {

// Stored for an empty constant depth or integration time, and shown back as an empty field.
const QString kNan = QStringLiteral("nan");
// A press this close (in pixels) to the selected limit line drags it.
const int kDragReach = 10;

// An empty list stands for no loaded sequence, so callers need no null check.
const std::vector<SequenceHandler::stDataRaw>& Records()
{
    static const std::vector<SequenceHandler::stDataRaw> none;
    return g_SampleSequence ? g_SampleSequence->records : none;
}

int RecordCount()
{
    return int(Records().size());
}

// Cancel is the default button; callers go on only when Save is returned.
QMessageBox::StandardButton SaveDiscardCancel(QWidget* parent, const QString& title, const QString& text)
{
    return MessageBoxSeam::Warning(parent, title, text,
                                   QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                                   QMessageBox::Cancel);
}

} // namespace

DlgCreateSample::DlgCreateSample(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::DlgCreateSample)
{
    ui->setupUi(this);

    // Shared by both image fields and by every later dialog.
    if (!g_ImageNumberValidator)
        g_ImageNumberValidator = new QIntValidator(0, 999999999, QCoreApplication::instance());
    ui->edFirstOK->setValidator(g_ImageNumberValidator);
    ui->edLastOK->setValidator(g_ImageNumberValidator);

    // Keys are header column names. "sampletype" maps to the P radio button, but GetField and
    // SetField handle it before any lookup.
    g_SampleFieldWidgets = {
        { "aa", ui->edaa },
        { "argoid", ui->edargoid },
        { "comment", ui->edcomment },
        { "constantdepth", ui->edconstantdepth },
        { "cruise", ui->edCruise },
        { "ctdrosettefilename", ui->edctdfilename },
        { "endimg", ui->edLastOK },
        { "exp", ui->edexp },
        { "filename", ui->edfilename },
        { "firstimage", ui->edFirstOK },
        { "integrationtime", ui->edintegtime },
        { "latitude", ui->edlatitudedec },
        { "longitude", ui->edlongitudedec },
        { "pixelsize", ui->edpixelarea },
        { "profileid", ui->edSampleName },
        { "sampledatetime", ui->edsampledatetime },
        { "sampletype", ui->rbsampletypeP },
        { "ship", ui->edShip },
        { "stationid", ui->edstationid },
        { "volimage", ui->edvolimage },
    };
    // Clearing through SetField leaves P checked (an empty type is not "T") and puts "x" in the
    // pixel field, since pixel sizes are shown as value x value.
    for (const auto& binding : g_SampleFieldWidgets)
        SetField(binding.first, QString());

    QCustomPlot* plot = ui->customPlot;
    g_CursorLine = new QCPItemLine(plot);
    // Not selectable, so clicks reach the limit lines and graphs beneath it.
    g_CursorLine->setSelectable(false);

    // HandleMouseEvent runs before mousePress on a press: it decides the drag first.
    connect(plot, &QCustomPlot::mouseMove, this, &DlgCreateSample::HandleMouseEvent);
    connect(plot, &QCustomPlot::mousePress, this, &DlgCreateSample::HandleMouseEvent);
    connect(plot, &QCustomPlot::mouseRelease, this, &DlgCreateSample::HandleMouseEvent);
    // Connected only when a project exists at construction time.
    if (g_Project)
        connect(g_Project, &Project::ProjectLoaded, this, &DlgCreateSample::ProjectLoaded);

    // Thick lines through thousands of noisy counts: stroked as one polyline
    // they take a quarter of a second per graph to draw, as segments a few ms.
    plot->setPlottingHint(QCP::phFastPolylines, true);
    plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom | QCP::iSelectPlottables | QCP::iSelectAxes
                          | QCP::iSelectLegend | QCP::iSelectItems);
    // Starting ranges, replaced by the rescale below and again by LoadCharts.
    plot->xAxis->setRange(-8, 8);
    plot->yAxis->setRange(-5, 5);
    plot->axisRect()->setupFullAxesBox(false);
    plot->xAxis2->setVisible(false);
    // The right axis carries the particle counts.
    plot->yAxis2->setVisible(true);
    plot->yAxis2->setTickLabels(true);
    plot->xAxis->setLabel(QStringLiteral("Image #"));
    plot->yAxis->setLabel(QStringLiteral("Pressure"));
    plot->yAxis2->setLabel(QStringLiteral("Particules #"));
    plot->legend->setVisible(true);
    QFont legendFont = font();
    legendFont.setPointSize(10);
    plot->legend->setFont(legendFont);
    plot->legend->setSelectedFont(legendFont);
    plot->legend->setSelectableParts(QCPLegend::spItems);

    QPen pen(QColor(QStringLiteral("#0772A1")), 2.0);
    // Graph indices are fixed: 0 is pressure on the left axis, 1 to 4 the counts on the right;
    // LoadCharts, RefreshCharts and HandleMouseEvent address them by these numbers.
    QCPGraph* pressure = plot->addGraph(plot->xAxis, plot->yAxis);
    pressure->setName(QStringLiteral("Pressure (db)"));
    pressure->setPen(pen);
    const std::array<std::pair<const char*, const char*>, 4> counts = { {
        { "LPM 1", "#FFAD00" },
        { "BLACK 1", "#A67000" },
        { "LPM 2", "#8BF13C" },
        { "BLACK 2", "#409300" },
    } };
    for (const auto& [name, colour] : counts) {
        QCPGraph* g = plot->addGraph(plot->xAxis, plot->yAxis2);
        g->setName(QString::fromLatin1(name));
        // The same pen is reused; only its colour changes, keeping width 2.
        pen.setColor(QColor(QString::fromLatin1(colour)));
        g->setPen(pen);
    }
    for (int i = 0; i < 5; ++i)
        plot->graph(i)->setLineStyle(QCPGraph::lsLine);
    plot->rescaleAxes(false);

    // The first line is a lighter red than the last one, both dashed.
    pen.setColor(QColor(QStringLiteral("#FB000D")));
    pen.setStyle(Qt::DashLine);
    g_FirstLimitLine = new QCPItemLine(plot);
    g_FirstLimitLine->setPen(pen);
    // Selectable because dragging follows only a selected line.
    g_FirstLimitLine->setSelectable(true);
    pen.setColor(QColor(QStringLiteral("#A30008")));
    g_LastLimitLine = new QCPItemLine(plot);
    g_LastLimitLine->setPen(pen);
    g_LastLimitLine->setSelectable(true);

    connect(plot, &QCustomPlot::selectionChangedByUser, this, &DlgCreateSample::selectionChanged);
    connect(plot, &QCustomPlot::mousePress, this, &DlgCreateSample::mousePress);
    connect(plot, &QCustomPlot::mouseWheel, this, &DlgCreateSample::mouseWheel);
}

DlgCreateSample::~DlgCreateSample()
{
    // Globals are cleared only by the registered dialog, so destroying any other instance leaves
    // them pointing at the live one.
    if (g_DlgCreateSample == this) {
        g_DlgCreateSample = nullptr;
        g_SampleFieldWidgets.clear();
        g_CursorLine = g_FirstLimitLine = g_LastLimitLine = nullptr;
    }
    delete ui;
}

void DlgCreateSample::Show(const QString& sequenceName, const QString& sampleId)
{
    // Without a project nothing is shown.
    if (!g_Project)
        return;
    if (!g_DlgCreateSample)
        g_DlgCreateSample = new DlgCreateSample(nullptr);
    DlgCreateSample* d = g_DlgCreateSample;
    Ui::DlgCreateSample* ui = d->ui;

    const SequenceHandler& sequence = SampleSequenceCache::Load(sequenceName);
    // Refused before any field is touched; a dialog created just above stays hidden.
    if (SampleOpening::SaveImagesForbidden(sequence.GetAcqConf())) {
        MessageBoxSeam::Critical(nullptr, QStringLiteral("Save_images mode not allowed"),
            QStringLiteral("This sequence use Save_images mode 3 (full : no process), it's not allowed to create "
                           "sample from this kind of sequence."));
        return;
    }
    // Only a warning: the new sample can still be typed in.
    if (sampleId.isEmpty() && SampleOpening::AllPressureMissing(sequence))
        MessageBoxSeam::Warning(d, QStringLiteral("No pressure data"),
            QStringLiteral("All pressure data are missing in the selected images of the sequence.\n If you want to "
                           "create a sample, correct the file or select the TIME option and fill in the INTEGRATION "
                           "TIME and the INSTRUMENT DEPTH fields first."));
    const SequenceHandler::ConfMap hw = sequence.GetHwConf();
    RAMCsv& table = g_Project->meta;

    if (!sampleId.isEmpty()) {
        g_SampleRow = table.Locate(QStringLiteral("profileid"), sampleId);
        // Locate gives a negative row when no profileid matches.
        if (g_SampleRow < 0) {
            MessageBoxSeam::Critical(nullptr, QStringLiteral("Invalid sample"),
                QStringLiteral("This sample doesn't exist in the sample header file."));
            return;
        }
        const uint32_t row = uint32_t(g_SampleRow);
        for (const auto& binding : g_SampleFieldWidgets)
            d->SetField(binding.first, table.GetValue(row, QString::fromLatin1(binding.first)));
        // The typed coordinate fields get the stored text converted back; recomputing the decimal
        // fields from them replaces what SetField put there.
        ui->edlatitude->setText(SampleOpening::TypedCoordinate(table.GetValue(row, QStringLiteral("latitude"))));
        ui->edlongitude->setText(SampleOpening::TypedCoordinate(table.GetValue(row, QStringLiteral("longitude"))));
        d->UpdateDecimalCoordinates();
        ui->btShowSampleID->hide();
        ui->edSampleName->setReadOnly(true);
        ui->edSampleName->setStyleSheet(QStringLiteral("/*b*/")); // the read-only look applies anew
        ui->btDeleteSample->show();
    } else {
        ui->edfilename->setText(sequenceName);
        // Clearing fires the fields' slots, which redraw the chart and hide the limit lines.
        ui->edFirstOK->clear();
        ui->edLastOK->clear();
        const SampleOpening::NewSample fresh =
            SampleOpening::ForNewSample(hw, g_Project->GetCruiseAcronym(), table);
        ui->edSampleName->setReadOnly(false);
        ui->edSampleName->setText(fresh.sampleName);
        ui->edSampleName->setStyleSheet(QStringLiteral("/*a*/"));
        ui->edCruise->setText(fresh.cruise);
        for (const auto& [column, value] : fresh.instrument)
            d->SetField(column, value);
        // Buttons in an exclusive group cannot all be unchecked, so exclusivity is turned off to
        // clear both and back on, leaving a new sample with no type until the user picks one.
        ui->rbsampletypeP->setAutoExclusive(false);
        ui->rbsampletypeT->setAutoExclusive(false);
        ui->rbsampletypeP->setChecked(false);
        ui->rbsampletypeT->setChecked(false);
        ui->rbsampletypeP->setAutoExclusive(true);
        ui->rbsampletypeT->setAutoExclusive(true);
        g_SampleRow = -1;
        // Values of the last row are copied only when ForNewSample says so.
        if (fresh.fromLastRow) {
            for (const auto& [column, value] : fresh.copied)
                d->SetField(column, value);
            ui->edlatitude->setText(fresh.latitude);
            ui->edlongitude->setText(fresh.longitude);
            d->UpdateDecimalCoordinates();
        }
        ui->btShowSampleID->show();
        ui->btDeleteSample->hide();
    }

    ui->lblmessage->hide();
    ui->edSN->setText(g_Project->GetSN());
    d->setModal(true);
    d->show();
    // Runs after show; the limit line ends are worked out from the plot's current pixel height.
    d->LoadCharts();
}

// Example: a pixel field reading "12x12" gives "12"; an empty depth gives "nan"; an unknown column
// or a widget that is not a line edit gives an empty string.
QString DlgCreateSample::GetField(const QByteArray& column) const
{
    if (column == "sampletype") {
        if (ui->rbsampletypeP->isChecked())
            return QStringLiteral("P");
        // Neither radio checked gives an empty type.
        return ui->rbsampletypeT->isChecked() ? QStringLiteral("T") : QString();
    }
    const auto it = g_SampleFieldWidgets.find(column);
    const auto* edit = it == g_SampleFieldWidgets.end() ? nullptr : qobject_cast<const QLineEdit*>(it->second);
    if (!edit)
        return QString();
    const QString text = edit->text().trimmed();
    if (column == "constantdepth" || column == "integrationtime")
        return text.isEmpty() ? kNan : text;
    if (column == "pixelsize")
        return text.section(QLatin1Char('x'), 0, 0).trimmed();
    return text;
}

// The reverse of GetField: "12" for pixelsize shows "12x12", "nan" for depth or integration time
// clears the field.
void DlgCreateSample::SetField(const QByteArray& column, const QString& value)
{
    if (column == "sampletype") {
        // Any value other than "T", empty included, checks P.
        const bool time = value == QLatin1String("T");
        ui->rbsampletypeT->setChecked(time);
        ui->rbsampletypeP->setChecked(!time);
        return;
    }
    const auto it = g_SampleFieldWidgets.find(column);
    auto* edit = it == g_SampleFieldWidgets.end() ? nullptr : qobject_cast<QLineEdit*>(it->second);
    if (!edit)
        return;
    if ((column == "constantdepth" || column == "integrationtime") && value == kNan)
        edit->clear();
    else if (column == "pixelsize")
        edit->setText(value + QLatin1Char('x') + value);
    else
        edit->setText(value);
}

void DlgCreateSample::UpdateDecimalCoordinates()
{
    ui->edlatitudedec->setText(LatLonToDecimal(ui->edlatitude->text()));
    ui->edlongitudedec->setText(LatLonToDecimal(ui->edlongitude->text()));
}

// Clears the fields that belong to the previous project's data.
void DlgCreateSample::ProjectLoaded()
{
    // The same sequence name in the new project is another file.
    SampleSequenceCache::Drop();
    ui->edsampledatetime->clear();
    ui->edlatitude->clear();
    ui->edlongitude->clear();
    ui->edstationid->clear();
}

void DlgCreateSample::on_edlatitude_textChanged(const QString&)
{
    UpdateDecimalCoordinates();
}

void DlgCreateSample::on_edlongitude_textChanged(const QString&)
{
    UpdateDecimalCoordinates();
}

void DlgCreateSample::on_btShowStation_clicked()
{
    ui->edstationid->setFocus();
    dlgInputHelper::Show("station", ui->edstationid);
}

void DlgCreateSample::on_btShowSampleID_clicked()
{
    ui->edSampleName->setFocus();
    dlgInputHelper::Show("sampleid", ui->edSampleName);
}

// Offers the image after the last processed one as first, and up to 1000 images later as last,
// capped at the final record: last 500 with 3000 records gives 501 and 1500; with 1200 records,
// 501 and 1199.
void DlgCreateSample::on_BtSearchMaxLI_clicked()
{
    if (!g_Project)
        return;
    const int last = SampleSaveCheck::LastProcessedImage(g_Project->meta, ui->edfilename->text().trimmed(),
                                                         ui->edSampleName->text().trimmed());
    MessageBoxSeam::Request box;
    box.title = QStringLiteral("Last processed image");
    box.informativeText = QStringLiteral("The last image currently processed is #%1").arg(last);
    box.buttons = QMessageBox::Save | QMessageBox::Close;
    box.defaultButton = QMessageBox::Close;
    box.buttonTexts.insert(QMessageBox::Save, QStringLiteral("Use it"));
    if (MessageBoxSeam::Ask(box) != QMessageBox::Save)
        return;
    // Setting the fields redraws the chart and lines through their slots.
    ui->edFirstOK->setText(QString::number(last + 1));
    ui->edLastOK->setText(QString::number(std::min(RecordCount() - 1, last + 1000)));
}

void DlgCreateSample::on_btHelp_clicked()
{
    MessageBoxSeam::Request box;
    box.styleSheet = QStringLiteral("QLabel{min-width: 600px;}");
    box.title = QStringLiteral("Help");
    box.informativeText =
        QStringLiteral("\n<b>Chart Zoom</b><br>\n"
                       "You can click on any vertical or horizontal axis and use your wheel to zoom. <br>\n"
                       "<b>Chart Pan</b><br>\n"
                       "Once clicked on any vertical or horizontal axis you can drag the plot. <br>\n"
                       "<b>Show value</b><br>\n"
                       "Simple click on the plot will show you all values for the current image <br>\n"
                       "<b>Range adjustement</b><br>\n"
                       "Click on \"detect range\" or set First/Last image # manually, then select one limit "
                       "vertical red line then drag it <br>\n\n")
        + QString(30, QLatin1Char(' '));
    MessageBoxSeam::Ask(box);
}

void DlgCreateSample::on_btcancel_clicked()
{
    close();
}

// Each keystroke refreshes the values shown for that image and moves its limit line.
void DlgCreateSample::on_edFirstOK_textChanged(const QString&)
{
    RefreshCharts();
    UpdateLimitLines();
}

void DlgCreateSample::on_edLastOK_textChanged(const QString&)
{
    RefreshCharts();
    UpdateLimitLines();
}

void DlgCreateSample::LoadCharts()
{
    // Nothing to plot without a sequence or once the plot items are gone.
    if (!g_SampleSequence || !g_LastLimitLine)
        return;
    QCustomPlot* plot = ui->customPlot;
    const SampleChartData::Series s = SampleChartData::Build(Records());

    // A single black image would not show as a line: it gets symbols.
    for (int i : { 2, 4 }) {
        QCPGraph* g = plot->graph(i);
        if (s.blackKeys.size() == 1) {
            const QColor c = g->pen().color();
            g->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, c, c, 15));
        } else {
            g->setScatterStyle(QCPScatterStyle());
        }
    }
    // The pressure axis fits pressure alone, then its upper end is pinned to 0.
    plot->graph(0)->setData(s.allKeys, s.pressures, true);
    plot->graph(0)->rescaleAxes(false);
    plot->graph(0)->valueAxis()->setRangeUpper(0);
    plot->graph(1)->setData(s.litKeys, s.litCount1, true);
    plot->graph(2)->setData(s.blackKeys, s.blackCount1, true);
    plot->graph(3)->setData(s.litKeys, s.litCount2, true);
    plot->graph(4)->setData(s.blackKeys, s.blackCount2, true);
    // Graph 1 sets the right axis, then graphs 2 to 4 only widen it so all four counts fit, before
    // its lower end is pinned to 0.
    plot->graph(1)->rescaleAxes(false);
    for (int i : { 2, 3, 4 })
        plot->graph(i)->rescaleAxes(true);
    plot->graph(1)->valueAxis()->setRangeLower(0);
    UpdateLimitLines();
}

void DlgCreateSample::RefreshCharts()
{
    if (!g_SampleSequence || !g_LastLimitLine)
        return;
    // The reference class sizes label the count fields and the legend.
    const QString class1 = QString::number(g_SampleSequence->refClass1);
    const QString class2 = QString::number(g_SampleSequence->refClass2);
    ui->lblblack1->setText(QStringLiteral("counts %1px").arg(class1));
    ui->lblblack2->setText(QStringLiteral("counts %1px").arg(class2));
    QCustomPlot* plot = ui->customPlot;
    plot->graph(1)->setName(QStringLiteral("LPM %1px").arg(class1));
    plot->graph(2)->setName(QStringLiteral("BLACK %1px").arg(class1));
    plot->graph(3)->setName(QStringLiteral("LPM %1px").arg(class2));
    plot->graph(4)->setName(QStringLiteral("BLACK %1px").arg(class2));

    const QString firstText = ui->edFirstOK->text();
    // Any non-empty first field is described, even one reading 0; the last field needs a number
    // above 0.
    const SampleChartData::ImageInfo first = firstText.isEmpty()
        ? SampleChartData::ImageInfo()
        : SampleChartData::Describe(Records(), SampleSaveCheck::ImageNumber(firstText));
    // An image number of 0 in the last field shows nothing.
    const int lastImage = SampleSaveCheck::ImageNumber(ui->edLastOK->text());
    const SampleChartData::ImageInfo last =
        lastImage > 0 ? SampleChartData::Describe(Records(), lastImage) : SampleChartData::ImageInfo();

    ui->edfip->setText(first.pressure);
    ui->edfib1->setText(first.count1);
    ui->edfib2->setText(first.count2);
    ui->edfit->setText(first.kind);
    ui->edlip->setText(last.pressure);
    ui->edlib1->setText(last.count1);
    ui->edlib2->setText(last.count2);
    ui->edlit->setText(last.kind);
    // The sample date and time come from the first image's key.
    ui->edsampledatetime->setText(RemoveLastDashPart(first.key));
}

void DlgCreateSample::UpdateLimitLines()
{
    if (!g_LastLimitLine)
        return;
    QCustomPlot* plot = ui->customPlot;
    // Pixel 0 and the plot height, turned into left-axis values, make each line span the visible
    // height.
    const double top = plot->yAxis->pixelToCoord(0);
    const double bottom = plot->yAxis->pixelToCoord(plot->height());
    const auto place = [top, bottom](QCPItemLine* line, int image) {
        line->start->setCoords(image, top);
        line->end->setCoords(image, bottom);
        line->setVisible(true);
    };
    if (!ui->edFirstOK->text().isEmpty())
        place(g_FirstLimitLine, SampleSaveCheck::ImageNumber(ui->edFirstOK->text()));
    else
        g_FirstLimitLine->setVisible(false);
    const int last = SampleSaveCheck::ImageNumber(ui->edLastOK->text());
    if (last != 0)
        place(g_LastLimitLine, last);
    else
        g_LastLimitLine->setVisible(false);
    // Redraws at every call, so each field change costs one replot.
    plot->replot();
}

void DlgCreateSample::on_btZoomAll_clicked()
{
    LoadCharts();
}

void DlgCreateSample::selectionChanged()
{
    QCustomPlot* plot = ui->customPlot;
    // Clicking any part of a y axis selects the whole axis and its labels, and makes it the axis
    // dragged and zoomed together with x.
    for (QCPAxis* axis : { plot->yAxis, plot->yAxis2 }) {
        if (axis->selectedParts() == QCPAxis::spNone)
            continue;
        axis->setSelectedParts(QCPAxis::spAxis | QCPAxis::spTickLabels);
        plot->axisRect()->setRangeDragAxes(plot->xAxis, axis);
        plot->axisRect()->setRangeZoomAxes(plot->xAxis, axis);
    }
    for (int i = 0; i < plot->graphCount(); ++i) {
        QCPGraph* graph = plot->graph(i);
        QCPPlottableLegendItem* item = plot->legend->itemWithPlottable(graph);
        // Graph and legend item are kept in step: selecting either selects both, with the graph's
        // full data range.
        if ((item && item->selected()) || graph->selected()) {
            if (item)
                item->setSelected(true);
            graph->setSelection(QCPDataSelection(graph->data()->dataRange()));
        }
    }
}

void DlgCreateSample::on_btZoomFirst_clicked()
{
    const int first = SampleSaveCheck::ImageNumber(ui->edFirstOK->text());
    // Shows 200 images centred on the first image.
    ui->customPlot->xAxis->setRange(first - 100, first + 100);
    ui->customPlot->replot();
}

void DlgCreateSample::on_btZoomLast_clicked()
{
    const int last = SampleSaveCheck::ImageNumber(ui->edLastOK->text());
    ui->customPlot->xAxis->setRange(last - 100, last + 100);
    ui->customPlot->replot();
}

void DlgCreateSample::on_btZoomFirstLast_clicked()
{
    ui->customPlot->xAxis->setRange(SampleSaveCheck::ImageNumber(ui->edFirstOK->text()),
                                    SampleSaveCheck::ImageNumber(ui->edLastOK->text()));
    ui->customPlot->replot();
}

void DlgCreateSample::mousePress()
{
    if (!g_LastLimitLine)
        return;
    QCustomPlot* plot = ui->customPlot;
    const auto axisLineSelected = [](const QCPAxis* axis) { return axis->selectedParts().testFlag(QCPAxis::spAxis); };
    // With a selected limit line being dragged, the chart does not pan; with only a y axis line
    // selected it pans vertically; otherwise horizontally.
    if ((g_FirstLimitLine->selected() || g_LastLimitLine->selected()) && g_LimitLineDrag)
        plot->axisRect()->setRangeDrag(Qt::Orientations()); // the line moves, not the chart
    else if (!axisLineSelected(plot->xAxis) && (axisLineSelected(plot->yAxis) || axisLineSelected(plot->yAxis2)))
        plot->axisRect()->setRangeDrag(plot->yAxis->orientation());
    else
        plot->axisRect()->setRangeDrag(plot->xAxis->orientation());
}

void DlgCreateSample::mouseWheel(QWheelEvent*)
{
    QCustomPlot* plot = ui->customPlot;
    const auto axisLineSelected = [](const QCPAxis* axis) { return axis->selectedParts().testFlag(QCPAxis::spAxis); };
    // Zooms vertically only when a y axis line is selected and the x axis line is not.
    if (axisLineSelected(plot->xAxis) || (!axisLineSelected(plot->yAxis) && !axisLineSelected(plot->yAxis2)))
        plot->axisRect()->setRangeZoom(plot->xAxis->orientation());
    else
        plot->axisRect()->setRangeZoom(plot->yAxis->orientation());
}

void DlgCreateSample::HandleMouseEvent(QMouseEvent* event)
{
    if (!g_SampleSequence || !g_LastLimitLine)
        return;
    QCustomPlot* plot = ui->customPlot;
    // The pointer is rounded to the nearest pixel; the cursor line is drawn at the matching key.
    const int x = int(std::floor(event->localPos().x() + 0.5));
    const double key = plot->xAxis->pixelToCoord(x);
    g_CursorLine->start->setCoords(key, plot->yAxis->pixelToCoord(0));
    g_CursorLine->end->setCoords(key, plot->yAxis->pixelToCoord(plot->height()));

    std::array<SampleChartData::Point, 5> points;
    std::array<QString, 5> names;
    for (int i = 0; i < 5; ++i) {
        QCPGraph* g = plot->graph(i);
        names[size_t(i)] = g->name();
        if (g->dataCount() == 0)
            continue; // an empty graph gives image 0, value 0
        // Each graph contributes the data point findBegin returns for the pointer key.
        const int j = g->findBegin(key, true);
        points[size_t(i)].key = int(g->dataMainKey(j));
        points[size_t(i)].value = g->dataMainValue(j);
    }
    QCPGraph* pressure = plot->graph(0);
    // -2 stands for no pressure data.
    const double lastKey = pressure->dataCount() > 0 ? pressure->dataMainKey(pressure->dataCount() - 1) : -2.0;
    const int image = SampleChartData::ImageAt(key, lastKey, points);
    const int n = RecordCount();

    const bool press = event->type() == QEvent::MouseButtonPress;
    const bool release = event->type() == QEvent::MouseButtonRelease;
    // A drag step is a move with the left button held after a drag began.
    const bool dragStep = event->type() == QEvent::MouseMove && (event->buttons() & Qt::LeftButton) && g_LimitLineDrag;
    // Works only for a selected line. A press within kDragReach pixels of the field's image starts
    // the drag: pointer at pixel 305, image drawn at 300, gives 5, so it starts.
    const auto follow = [&](QCPItemLine* line, QLineEdit* field, int beyond) -> bool {
        if (!line->selected())
            return false;
        if (press) {
            if (std::abs(x - plot->xAxis->coordToPixel(SampleSaveCheck::ImageNumber(field->text()))) < kDragReach)
                g_LimitLineDrag = true;
        } else if (release) {
            g_LimitLineDrag = false;
        } else if (dragStep) {
            // A changed field places the lines and redraws through its slot: one redraw per step.
            const QString text = QString::number(image >= 0 ? image : beyond);
            if (field->text() != text)
                field->setText(text);
            else
                UpdateLimitLines();
        }
        return true;
    };
    // The last line is tried first; when it is selected the first line is not looked at. With
    // neither selected the drag ends.
    if (!follow(g_LastLimitLine, ui->edLastOK, n - 1) && !follow(g_FirstLimitLine, ui->edFirstOK, 0))
        g_LimitLineDrag = false;
    // Only a press redraws the cursor and updates the value label.
    if (press) {
        plot->replot();
        ui->lblGraphValue->setText(SampleChartData::PointerText(image, points, names, Records()));
    }
}

void DlgCreateSample::on_btDetectRange_clicked()
{
    if (!g_SampleSequence)
        return;
    // Time wins when checked; neither checked asks for no type.
    const SampleRangeDetection::SampleType type = ui->rbsampletypeT->isChecked()
        ? SampleRangeDetection::SampleType::Time
        : ui->rbsampletypeP->isChecked() ? SampleRangeDetection::SampleType::Pressure
                                         : SampleRangeDetection::SampleType::None;
    const SampleRangeDetection::Result result = SampleRangeDetection::Detect(Records(), type);
    // A warning is shown for any outcome but Found, yet the range may still be applied.
    if (result.outcome != SampleRangeDetection::Outcome::Found)
        MessageBoxSeam::Warning(this, SampleRangeDetection::Title(result.outcome),
                                SampleRangeDetection::Text(result.outcome));
    if (!result.Applies())
        return;
    ui->edFirstOK->setText(QString::number(result.first));
    ui->edLastOK->setText(QString::number(result.last));
    // Deselecting the lines stops them following later drags.
    g_FirstLimitLine->setSelected(false);
    g_LastLimitLine->setSelected(false);
    RefreshCharts();
    UpdateLimitLines();
}

QString DlgCreateSample::FindOverlappingSample() const
{
    if (!g_Project)
        return QString();
    return SampleSaveCheck::FindOverlappingSample(g_Project->meta, g_SampleRow, ui->edfilename->text().trimmed(),
                                                  ui->edFirstOK->text(), ui->edLastOK->text());
}

void DlgCreateSample::on_btsavemetadata_clicked()
{
    if (!g_Project || !g_SampleSequence)
        return;
    SampleSaveCheck::Input input;
    // Every bound column is read through GetField, so types and units are already in stored form.
    for (const auto& binding : g_SampleFieldWidgets)
        input.fields[binding.first] = GetField(binding.first);
    input.timeChosen = ui->rbsampletypeT->isChecked();
    input.constantDepthText = ui->edconstantdepth->text().trimmed();
    input.firstText = ui->edFirstOK->text();
    input.lastText = ui->edLastOK->text();
    input.row = g_SampleRow;
    input.cruiseAcronym = g_Project->GetCruiseAcronym();
    const QStringList errors = SampleSaveCheck::Errors(input, g_Project->meta, Records());
    if (!errors.isEmpty()) {
        ui->lblmessage->setText(SampleSaveCheck::MessageHtml(errors));
        // The label is sized to fit the list of errors.
        ui->lblmessage->setMaximumHeight(ui->lblmessage->sizeHint().height());
        ui->lblmessage->show();
        return;
    }

    // Both questions come before anything is erased or written.
    const QString sampleId = input.fields["profileid"];
    // Results exist when either archive of the typed sample id exists; saving then asks before
    // they are erased.
    const bool discard = g_Project->ParticuleZipExists(sampleId) || g_Project->ImagesZipExists(sampleId);
    if (discard
        && SaveDiscardCancel(this, QStringLiteral("Result discarding"),
                             QStringLiteral("As you have modified Metadata, result files will be erased.\n"
                                            "Do you want to continue ?"))
               != QMessageBox::Save)
        return;
    const QString overlap = FindOverlappingSample();
    if (!overlap.isEmpty()
        && SaveDiscardCancel(this, QStringLiteral("Image in 2 sample"),
                             QStringLiteral("Some image selected by the current sample are also available in at "
                                            "least sample '%1'.\nDo you want to continue ?")
                                 .arg(overlap))
               != QMessageBox::Save)
        return;

    QString error;
    // The archives are discarded only when the user agreed above.
    if (!SampleStore::Save(*g_Project, g_SampleRow, input.fields, &error,
                           discard ? SampleStore::Results::Discard : SampleStore::Results::Keep)) {
        MessageBoxSeam::Critical(this, QStringLiteral("Sample not saved"),
            error + QStringLiteral("\nThe sample header table is unchanged."));
        return;
    }
    // Listeners learn the project changed before the dialog closes.
    emit g_Project->ProjectUpdated();
    close();
}

void DlgCreateSample::on_btDeleteSample_clicked()
{
    if (!g_Project)
        return;
    // The id is read before the question so it names the sample shown.
    const QString sampleId = GetField("profileid");
    if (MessageBoxSeam::Warning(this, QStringLiteral("Delete sample ?"),
                                QStringLiteral("You are erasing a sample, result files will be erased.\n"
                                               "Do you want to continue ?"),
                                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel)
        != QMessageBox::Yes)
        return;
    QString error;
    if (!SampleStore::Delete(*g_Project, g_SampleRow, sampleId, &error)) {
        MessageBoxSeam::Critical(this, QStringLiteral("Sample not deleted"), error);
        return;
    }
    emit g_Project->ProjectUpdated();
    close();
}
