// Cut texts: every top-level form of the program is opened headless on a
// 1366x768 screen, the way the program opens it and with the application's
// style sheet, with the simulated instrument connected and a project open.
// Every visible label, button and combo box must show its whole text (a
// word-wrapped label all its lines), every list its column titles and the
// cells of its columns but the last, every table all its cells and its row
// labels (a table of named rows every row) and no column past its edge
// while others keep room they do not need, every tool bar all its buttons,
// and a field that shows a path its end, where the name is. Every window it
// opens lies within the screen, frame included, so that its buttons and last
// rows are within the operator's reach. Every message box must leave its
// title room in the window's frame.
#include "console/DlgSerialTerminal.h"
#include "console/SerialTraceWindow.h"
#include "core/PathLineEdit.h"
#include "core/PelTraceMgrChannel.h"
#include "core/QMobelApplication.h"
#include "core/ScreenFit.h"
#include "instrument/InterfaceCamera.h"
#include "instrument/ParamMgt.h"
#include "instrument/ParamMgtProgramming.h"
#include "mainwindow/DlgAppSettings.h"
#include "mainwindow/DlgLiveCamera.h"
#include "mainwindow/DlgLogin.h"
#include "mainwindow/MainWindow.h"
#include "processing/DlgSampleFigure.h"
#include "processing/SampleDataProcessor.h"
#include "programming/DlgAcqParamViewer.h"
#include "programming/DlgParamViewer.h"
#include "programming/FParamALS.h"
#include "programming/FParamAuto.h"
#include "programming/FParamCSCS.h"
#include "programming/FParamCTS5.h"
#include "programming/DlgTimetableViewer.h"
#include "programming/FParamCtd.h"
#include "programming/FParamFreeFile.h"
#include "programming/FParamSupervised.h"
#include "programming/FParamTime.h"
#include "project/Project.h"
#include "project/SampleHandler.h"
#include "project/FFileTransfert.h"
#include "project/SdSequenceList.h"
#include "project/dlgInputHelper.h"
#include "core/ZipEntryWriter.h"
#include "project/dlgeditprojet.h"
#include "sampletools/DlgCreateSample.h"
#include "sampletools/DlgMergeSequence.h"
#include "sampletools/DlgViewVignettes.h"

#include "BoxCapture.h"
#include "ProcessingFixture.h"
#include "QtTestStd.h"
#include "SimInstrument.h"
#include "TestProject.h"
#include "TestSandbox.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QGuiApplication>
#include <QScreen>
#include <QStyleFactory>
#include <QSet>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTabWidget>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QTableView>
#include <QTableWidget>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>

#include <opencv2/imgcodecs.hpp>

#include <functional>
#include <memory>
#include <vector>

namespace {

std::unique_ptr<sim::SimInstrument> g_Sim;
std::unique_ptr<MainWindow> g_Window;

// Set while a line's call is still building its window although it runs
// the event loop, which would have the window inspected half-built.
bool g_HoldInspection = false;

// The main window as at the end of its start-up against the simulated
// instrument, with a project of that instrument open that holds a sequence
// and a sample.
void OpenMainWindow()
{
    // Inspected once the project is open: the start-up runs the event loop.
    g_HoldInspection = true;
    g_Sim = std::make_unique<sim::SimInstrument>();
    QSettings().setValue("serialport", QString::fromStdString(g_Sim->devicePath()));
    g_Window = std::make_unique<MainWindow>(nullptr);
    g_Window->show();
    if (!QTest::qWaitFor([] { return g_Window->StartupDone(); }, 60000))
        qWarning("start-up did not end");
    const QString sn = QString::fromStdString(InterfaceCamera::SensorSN);
    // A project where an operator keeps one: deep in the home folder.
    const QString project = TestProject::Make(TestSandbox::Root() + QStringLiteral("/ann.lee/cruises/2024/north-atlantic-leg1"),
                                              QStringLiteral("zem6_sn%1_2024_leg1").arg(sn),
                                              { { { "profileid", "leg1_st042_cast01" },
                                                  { "stationid", "st042" },
                                                  { "filename", "20240612-101500" } } });
    TestProject::AddSequence(project, "20240612-101500", { "20240612-101500_data.txt", "images.zip" });
    // Names as the instrument and a merge make them: two sequences that a
    // merge would join, and the source of a merge done.
    for (const auto& seq : { std::make_pair("SEQ_20210612_100000", "seqA"), std::make_pair("SEQ_20210612_100030", "seqB") }) {
        TestProject::AddSequence(project, seq.first, {});
        QFile::copy(QStringLiteral(ZEM_FIXTURES_DIR "/sequencemerge/%1_data.txt").arg(seq.second),
                    QStringLiteral("%1/raw/%2/%2_data.txt").arg(project, seq.first));
    }
    TestProject::AddSequence(project, "SEQ_20210612_090000_UsedForMerge", { "images.zip" });
    g_Project->Load(project, true);
    // The project holds the instrument's configuration, as a new one does.
    ParamMgt::ArchiveSensorConfig();
    g_HoldInspection = false;
}

// The download page holding a list of the instrument's sequences, as the
// list task leaves it, one of them in the project already.
void OpenFileList()
{
    QByteArray listing;
    for (const char* seq : { "SEQ_20240101_120000", "SEQ_20240102_080000", "SEQ_20210612_100030" })
        listing += QByteArray("ZEM6_SIM001/2024/") + seq + '/' + seq + "_data.txt\n" + "ZEM6_SIM001/2024/" + seq
            + "/images/" + seq + "_1.vig\n";
    SdSequenceList::Replace(SdSequenceList::Parse(listing));
    g_Window->findChild<QAction*>("actionDownload_Data")->trigger();
    g_FileTransfert->findChild<QPushButton*>("btRefresh")->click();
}

// The viewer on a sample whose images archive holds a few vignettes.
void OpenVignettes()
{
    const QString id = QStringLiteral("leg1_st042_cast01");
    const QString path = g_Project->GetImagesZipPath(id);
    QDir().mkpath(QFileInfo(path).path());
    ZipEntryWriter zip(path);
    std::vector<uchar> png;
    cv::imencode(".png", cv::Mat(40, 60, CV_8UC1, cv::Scalar(90)), png);
    if (zip.Open())
        for (int i = 0; i < 12; ++i)
            zip.Add(QStringLiteral("v%1.png").arg(i), reinterpret_cast<const char*>(png.data()), qint64(png.size()));
    zip.Close();
    DlgViewVignettes::Show(id);
}

// The vignette viewer's zoom window on the first vignette. OpenCV runs the
// event loop between creating the window and sizing it.
void OpenZoom()
{
    g_HoldInspection = true;
    OpenVignettes();
    QTest::mouseClick(g_DlgViewVignettes->findChild<QWidget*>("label_1"), Qt::LeftButton);
    g_HoldInspection = false;
}

// The plots of a processed sample of the processing fixture (a depth and a
// time sample lay their charts out differently).
void OpenPlots(const char* id)
{
    static Project project;
    if (project.path.isEmpty()) {
        const QString path = ProcessingFixture::Make(TestSandbox::Root() + QStringLiteral("/plots"));
        for (const char* sample : { "depth1", "time1" })
            if (!SampleDataProcessor(path, sample).ProcessData())
                qWarning("fixture sample %s not processed", sample);
        project.Load(path, true);
    }
    DlgSampleFigure::Show(SampleHandler(id, &project));
}

struct Form {
    // The form's class; a page's line inspects the page only, and the other
    // lines leave the page to it.
    const char* name;
    // Opens the form the way the program does. The test inspects the
    // top-level windows this makes visible (or, for a page, the page), then
    // hides the windows again.
    std::function<void()> open;
    bool page = false;
    // Who mends the cuts this form has now: its cuts are then reported as
    // expected failures. Drop it with the mend (the test then says so).
    const char* mendBy = nullptr;
};

constexpr bool Page = true;

// REGISTER EVERY TOP-LEVEL FORM AND EVERY PAGE HERE, one line each, as it
// lands: the class and the call that opens it as the operator first sees it
// (usually its static Show; for a page of the main window, its menu action,
// and Page). The main window is open with the simulated instrument and a
// project holding a sequence and a sample; a form that needs more sets it up
// in its line. If the main window's library does not bring the form's, add
// the form's library to this test's LIBS in tests/CMakeLists.txt.
std::vector<Form> Forms()
{
    return {
        { "MainWindow", [] { OpenMainWindow(); } },
        { "FPrjSeq", [] { g_Window->on_actionProject_sequences_triggered(); }, Page },
        { "FPrjSample", [] { g_Window->on_actionProject_samples_triggered(); }, Page },
        { "FFileTransfert", [] { g_Window->findChild<QAction*>("actionDownload_Data")->trigger(); }, Page },
        { "FFileTransfert", [] { OpenFileList(); }, Page },
        { "DlgAppSettings", [] { DlgAppSettings::Show(); } },
        { "DlgLogin", [] { DlgLogin::Show(); } },
        { "dlgeditprojet", [] { dlgeditprojet::Show(true); } },
        { "dlgeditprojet", [] { dlgeditprojet::Show(false); } },
        { "dlgInputHelper", [] { dlgInputHelper::Show("station", nullptr); } },
        { "SerialTraceWindow", [] { SerialTraceWindow::Show(SerialTraceChannel); } },
        { "DlgSerialTerminal", [] { DlgSerialTerminal::Show(); } },
        { "DlgLiveCamera", [] { DlgLiveCamera::Show(); } },
        { "FParamCtd", [] { FParamCtd::Show(); } },
        { "FParamAuto", [] { FParamAuto::Show(); } },
        { "FParamALS", [] { FParamALS::Show(); } },
        { "FParamCSCS", [] { FParamCSCS::Show(); } },
        { "FParamCTS5", [] { FParamCTS5::Show(); } },
        { "DlgParamViewer", [] { DlgParamViewer::Show("Hardware", &ParamMgt::SensorHwConf); } },
        { "DlgAcqParamViewer", [] { DlgAcqParamViewer::Show("Acquisition", &ParamMgt::SensorAcqConf); } },
        { "FParamSupervised", [] { FParamSupervised::Show(); } },
        { "FParamTime", [] { FParamTime::Show(); } },
        { "FParamFreeFile", [] { FParamFreeFile::Show(); } },
        { "DlgCreateSample", [] { DlgCreateSample::Show("20240612-101500", QString()); } },
        { "DlgCreateSample", [] { DlgCreateSample::Show("20240612-101500", "leg1_st042_cast01"); } },
        { "DlgTimetableViewer", [] { DlgTimetableViewer::Show("Time program", &ParamMgt::SensorTimetable, true); } },
        { "DlgMergeSequence", [] { g_Window->findChild<QAction*>("actionMerge_sequences")->trigger(); } },
        { "DlgMergeSequence", [] {
             g_Window->findChild<QAction*>("actionMerge_sequences")->trigger();
             g_DlgMergeSequence->findChild<QTabWidget*>("tabWidget")->setCurrentIndex(1);
         } },
        { "DlgViewVignettes", [] { OpenVignettes(); } },
        { "Zoom", [] { OpenZoom(); } },
        { "DlgSampleFigure", [] { OpenPlots("depth1"); } },
        { "DlgSampleFigure", [] { OpenPlots("time1"); } },
    };
}

QString Describe(const QWidget* w, const QString& text)
{
    return QStringLiteral("%1 \"%2\"").arg(w->objectName().isEmpty() ? w->metaObject()->className() : w->objectName(),
                                            text);
}

// What a push button needs: its text (and icon) inside the style's contents
// rectangle, within the button's own bounds (a negative padding puts the
// rectangle outside them). Its size hint is no measure: styles widen it to
// 80 px.
QString PushButtonCut(QPushButton* b)
{
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    opt.icon = b->icon();
    opt.iconSize = b->iconSize();
    if (b->isFlat())
        opt.features |= QStyleOptionButton::Flat;
    if (b->autoDefault() || b->isDefault())
        opt.features |= QStyleOptionButton::AutoDefaultButton;
    const QRect contents = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b) & b->rect();
    const QFontMetrics fm(b->font());
    QSize need = fm.size(Qt::TextShowMnemonic, b->text());
    if (!b->icon().isNull())
        need.rwidth() += b->iconSize().width() + 4;
    if (need.width() <= contents.width() && need.height() <= contents.height())
        return QString();
    return QStringLiteral("%1 needs %2x%3 inside %4x%5")
        .arg(Describe(b, b->text()))
        .arg(need.width())
        .arg(need.height())
        .arg(contents.width())
        .arg(contents.height());
}

QString ComboCut(QComboBox* c)
{
    QStyleOptionComboBox opt;
    opt.initFrom(c);
    opt.editable = c->isEditable();
    opt.currentText = c->currentText();
    const QRect field = c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c);
    // The editor's own margins: 2 px on each side of the text.
    const int need = c->fontMetrics().horizontalAdvance(c->currentText()) + (c->isEditable() ? 4 : 0);
    if (need <= field.width())
        return QString();
    return QStringLiteral("%1 needs %2 px, its field has %3").arg(Describe(c, c->currentText())).arg(need).arg(field.width());
}

// A tool bar too narrow for its buttons folds the last ones into its "››"
// button, where nothing says what they are.
QString ToolBarCut(QToolBar* bar)
{
    const auto* fold = bar->findChild<QWidget*>(QStringLiteral("qt_toolbar_ext_button"));
    if (!fold || !fold->isVisible())
        return QString();
    QStringList folded;
    for (QAction* action : bar->actions()) {
        const QWidget* button = bar->widgetForAction(action);
        if (!action->isSeparator() && action->isVisible() && button && !button->isVisible())
            folded << action->text();
    }
    return QStringLiteral("%1 folds \"%2\" away, wants %3 px, has %4")
        .arg(Describe(bar, QString()), folded.join(QStringLiteral("\", \"")))
        .arg(bar->sizeHint().width())
        .arg(bar->width());
}

// A read-only field that shows a file's or folder's path: the path whole,
// or, where it is too long for the field, its end (the name, or as much of
// it as the field holds) behind a mark of the cut.
QString PathFieldCut(QLineEdit* field)
{
    const QString path = field->text();
    const auto* pathField = qobject_cast<const PathLineEdit*>(field);
    const QString shown = pathField ? pathField->ShownText() : path;
    QStyleOptionFrame opt;
    opt.initFrom(field);
    opt.lineWidth = field->hasFrame() ? field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, field) : 0;
    const QRect contents = field->style()->subElementRect(QStyle::SE_LineEditContents, &opt, field) - field->textMargins();
    const int room = contents.width() - 4; // the editor's 2 px on each side
    const int need = field->fontMetrics().horizontalAdvance(shown);
    if (need > room)
        return QStringLiteral("%1 needs %2 px, has %3").arg(Describe(field, shown)).arg(need).arg(room);
    if (shown != path && !(shown.startsWith(QChar(0x2026)) && path.endsWith(shown.mid(1))))
        return QStringLiteral("%1 does not show the end of \"%2\"").arg(Describe(field, shown), path);
    return QString();
}

// Labels and the other buttons: the width their size hint asks for.
QString WidthCut(QWidget* w, const QString& text)
{
    if (w->sizeHint().width() <= w->width())
        return QString();
    return QStringLiteral("%1 wants %2 px, has %3").arg(Describe(w, text)).arg(w->sizeHint().width()).arg(w->width());
}

// A table's columns that lie past the right edge of its view, where the
// operator only finds them by scrolling, while other columns are wider than
// their titles and cells need: the room they keep would bring them in.
QString ColumnsOutOfView(QTableView* view)
{
    QHeaderView* header = view->horizontalHeader();
    if (!view->model() || !header->isVisible())
        return QString();
    const int room = view->viewport()->width();
    QStringList out;
    QStringList roomy;
    for (int i = 0; i < header->count(); ++i) {
        if (header->isSectionHidden(i))
            continue;
        const QString title = view->model()->headerData(i, Qt::Horizontal).toString();
        if (header->sectionPosition(i) + header->sectionSize(i) > room)
            out << title;
        const int need = std::max(header->sectionSizeHint(i), static_cast<QAbstractItemView*>(view)->sizeHintForColumn(i));
        // A pixel either way: the view and its delegate round apart.
        if (header->sectionSize(i) > need + 1)
            roomy << QStringLiteral("\"%1\" by %2 px").arg(title).arg(header->sectionSize(i) - need);
    }
    if (out.isEmpty() || roomy.isEmpty())
        return QString();
    return QStringLiteral("%1 columns \"%2\" lie past the view's %3 px while %4 more than they need")
        .arg(Describe(view, QString()), out.join(QStringLiteral("\", \"")))
        .arg(room)
        .arg(roomy.join(QStringLiteral(", ")));
}

// Column titles of every list; in the trace lists also the cells of every
// column but the last (time and module: the operator reads them to find what
// went wrong and when). Lists elide, so nothing else would say it.
QStringList ListCuts(QAbstractItemView* view, QHeaderView* header)
{
    QStringList cuts;
    if (!header || !header->isVisible() || header->count() == 0)
        return cuts;
    // A style sheet may fix the sections' height below the font's.
    const int lineHeight = header->fontMetrics().height();
    if (lineHeight > header->height())
        cuts << QStringLiteral("%1 header needs %2 px high, has %3")
                    .arg(Describe(view, QString()))
                    .arg(lineHeight)
                    .arg(header->height());
    const bool traceList = view->objectName() == QLatin1String("PelTraceMgrTreeView");
    int last = -1;
    for (int v = header->count() - 1; v >= 0 && last < 0; --v) {
        if (!header->isSectionHidden(header->logicalIndex(v)))
            last = header->logicalIndex(v);
    }
    for (int i = 0; i < header->count(); ++i) {
        if (header->isSectionHidden(i) || (i == last && header->stretchLastSection()))
            continue;
        const QString title = view->model()->headerData(i, header->orientation()).toString();
        int need = header->sectionSizeHint(i);
        if (traceList && i != last)
            need = std::max(need, view->sizeHintForColumn(i));
        if (need > header->sectionSize(i))
            cuts << QStringLiteral("%1 column \"%2\" needs %3 px, has %4")
                        .arg(Describe(view, QString()), title)
                        .arg(need)
                        .arg(header->sectionSize(i));
    }
    return cuts;
}

// A table's row labels: the header as wide as its widest label, each row as
// high as its label's lines in the header's font (the measure the column
// titles get). A table whose rows are named (a table of parameters, not a
// numbered list) also shows every row in its view: the operator reads them
// as one set, and a scroll bar beside a few rows goes unnoticed.
QStringList RowLabelCuts(QTableView* view)
{
    QStringList cuts;
    QHeaderView* header = view->verticalHeader();
    if (!header->isVisible() || !view->model() || header->count() == 0)
        return cuts;
    if (header->sizeHint().width() > header->width())
        cuts << QStringLiteral("%1 row labels need %2 px, have %3")
                    .arg(Describe(view, QString()))
                    .arg(header->sizeHint().width())
                    .arg(header->width());
    for (int r = 0; r < header->count(); ++r) {
        if (header->isSectionHidden(r))
            continue;
        const QString label = view->model()->headerData(r, Qt::Vertical).toString();
        const int need = header->fontMetrics().size(0, label).height();
        if (need > header->sectionSize(r))
            cuts << QStringLiteral("%1 row \"%2\" needs %3 px high, has %4")
                        .arg(Describe(view, QString()), label.simplified())
                        .arg(need)
                        .arg(header->sectionSize(r));
        const int top = header->sectionViewportPosition(r);
        if (label != QString::number(r + 1) && (top < 0 || top + header->sectionSize(r) > header->height()))
            cuts << QStringLiteral("%1 row \"%2\" is out of the table's view")
                        .arg(Describe(view, QString()), label.simplified());
    }
    return cuts;
}

// A word-wrapped label: the height its lines take at its width. The lines
// of a rich text are cut from the bottom, descenders first.
QString WrappedLabelCut(QLabel* label)
{
    const int need = label->heightForWidth(label->width());
    if (need <= label->height())
        return QString();
    const QString plain = QTextDocumentFragment::fromHtml(label->text()).toPlainText().simplified();
    return QStringLiteral("%1 needs %2 px high at %3 px wide, has %4")
        .arg(Describe(label, plain.size() > 40 ? plain.left(40) + QStringLiteral("...") : plain))
        .arg(need)
        .arg(label->width())
        .arg(label->height());
}

// Every cell of a table, the last column's too: as wide as the delegate
// paints it, unless the cell is wider than the whole view (nothing could
// show it then), and rows at least one line of text high.
QStringList CellCuts(QTableView* view)
{
    QStringList cuts;
    QHeaderView* header = view->horizontalHeader();
    if (!view->model() || view->model()->rowCount(view->rootIndex()) == 0)
        return cuts;
    const int room = view->viewport()->width();
    for (int c = 0; c < header->count(); ++c) {
        if (header->isSectionHidden(c))
            continue;
        const int need = static_cast<QAbstractItemView*>(view)->sizeHintForColumn(c);
        const int has = header->sectionSize(c);
        if (need > has && has < room)
            cuts << QStringLiteral("%1 cells of column \"%2\" need %3 px, have %4")
                        .arg(Describe(view, QString()),
                             view->model()->headerData(c, Qt::Horizontal).toString())
                        .arg(need)
                        .arg(has);
    }
    const int line = view->fontMetrics().height();
    for (int r = 0; r < view->model()->rowCount(view->rootIndex()); ++r) {
        if (!view->isRowHidden(r) && view->rowHeight(r) < line) {
            cuts << QStringLiteral("%1 row %2 needs %3 px high, has %4")
                        .arg(Describe(view, QString()))
                        .arg(r)
                        .arg(line)
                        .arg(view->rowHeight(r));
            break;
        }
    }
    return cuts;
}

// Laid entirely under a later sibling (its own or an ancestor's): unseen.
bool Covered(const QWidget* w, const QWidget* window)
{
    for (; w && w != window && w->parentWidget(); w = w->parentWidget()) {
        const QObjectList& siblings = w->parentWidget()->children();
        for (int i = siblings.indexOf(const_cast<QWidget*>(w)) + 1; i < siblings.size(); ++i) {
            const auto* above = qobject_cast<const QWidget*>(siblings[i]);
            if (above && above->isVisible() && !above->isWindow() && above->geometry().contains(w->geometry()))
                return true;
        }
    }
    return false;
}

// Inside one of the pages, which their own lines inspect.
bool InPage(const QWidget* w, const QWidget* root, const QSet<QString>& pages)
{
    for (; w && w != root; w = w->parentWidget()) {
        if (pages.contains(QString::fromLatin1(w->metaObject()->className())))
            return true;
    }
    return false;
}

QStringList CutTexts(QWidget* root, const QSet<QString>& pages)
{
    QStringList cuts;
    const auto children = root->findChildren<QWidget*>();
    for (QWidget* w : children) {
        if (!w->isVisible() || Covered(w, root->window()) || InPage(w, root, pages))
            continue;
        QString cut;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (!label->wordWrap() && !label->text().isEmpty())
                cut = WidthCut(label, label->text());
            else if (!label->text().isEmpty())
                cut = WrappedLabelCut(label);
        } else if (auto* push = qobject_cast<QPushButton*>(w)) {
            if (!push->text().isEmpty())
                cut = PushButtonCut(push);
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            if (!button->text().isEmpty())
                cut = WidthCut(button, button->text());
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            cut = ComboCut(combo);
        } else if (auto* bar = qobject_cast<QToolBar*>(w)) {
            cut = ToolBarCut(bar);
        } else if (auto* field = qobject_cast<QLineEdit*>(w)) {
            if (field->isReadOnly() && field->text().startsWith(QLatin1Char('/')))
                cut = PathFieldCut(field);
        } else if (auto* tree = qobject_cast<QTreeView*>(w)) {
            cuts << ListCuts(tree, tree->header());
        } else if (auto* table = qobject_cast<QTableView*>(w)) {
            cuts << ListCuts(table, table->horizontalHeader()) << RowLabelCuts(table) << CellCuts(table);
            cut = ColumnsOutOfView(table);
        }
        if (!cut.isEmpty())
            cuts << cut;
    }
    return cuts;
}

// The check measures laid-out widgets. A text set by a queued signal (the
// dashboard's supply voltage comes in after start-up) changes the label's
// size hint at once, but its layout is redone by a request the event loop
// delivers later, one level of the tree at a time: how many levels are done
// when the check runs depends on the machine's load. Redo every pending
// layout now, until none is left to redo.
void SettleLayouts(QWidget* window)
{
    bool redone = true;
    for (int pass = 0; redone && pass < 100; ++pass) {
        redone = false;
        QList<QWidget*> widgets = window->findChildren<QWidget*>();
        widgets.prepend(window);
        for (QWidget* w : qAsConst(widgets)) {
            if (w->layout() && w->layout()->activate())
                redone = true;
        }
    }
}

// The screen of the smallest laptop the operators take to sea. CTest gives
// the test a headless platform of that size (tests/CMakeLists.txt).
constexpr QSize LaptopScreen(1366, 768);

QString ScreenMismatch()
{
    const QSize size = QGuiApplication::primaryScreen()->availableGeometry().size();
    if (size == LaptopScreen)
        return QString();
    return QStringLiteral("the screen is %1x%2, not %3x%4: run the test through CTest")
        .arg(size.width())
        .arg(size.height())
        .arg(LaptopScreen.width())
        .arg(LaptopScreen.height());
}

// Windows that reach out of their screen's available area, frame included:
// their title bar, buttons or last rows are out of reach. Where the platform
// draws no frame, a window manager will, at the window's place (but around a
// maximised window).
QStringList OutsideScreen(const QList<QWidget*>& windows)
{
    QStringList outside;
    for (const QWidget* w : windows) {
        QRect frame = w->frameGeometry();
        if (frame == w->geometry() && !(w->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
            && !(w->windowFlags() & Qt::FramelessWindowHint))
            frame = QRect(w->pos(), w->size().grownBy(ScreenFit::AssumedFrame()));
        const QRect area = w->screen()->availableGeometry();
        if (area.contains(frame))
            continue;
        outside << QStringLiteral("%1: %2x%3 at (%4, %5), frame included, is not within the screen's %6x%7 at (%8, %9)")
                       .arg(w->windowTitle())
                       .arg(frame.width())
                       .arg(frame.height())
                       .arg(frame.x())
                       .arg(frame.y())
                       .arg(area.width())
                       .arg(area.height())
                       .arg(area.x())
                       .arg(area.y());
    }
    return outside;
}

QList<QWidget*> VisibleWindows()
{
    QList<QWidget*> shown;
    const auto all = QApplication::topLevelWidgets();
    for (QWidget* w : all) {
        if (w->isVisible() && w->isWindow())
            shown << w;
    }
    return shown;
}

// Message boxes: each line runs a path of the program that ends in the box
// named; every box the path shows (the questions before it too) is built by
// the program's own message-box code and opened, not run.
struct Box {
    const char* title;
    std::function<void()> open;
};

void Trigger(const char* action)
{
    g_Window->findChild<QAction*>(action)->trigger();
}

std::vector<Box> Boxes()
{
    return {
        { "Project creation folder", [] {
             dlgeditprojet::Show(true);
             QWidget* dialog = QApplication::activeModalWidget();
             for (QWidget* w : QApplication::topLevelWidgets()) {
                 if (w->isVisible() && w->inherits("dlgeditprojet"))
                     dialog = w;
             }
             dialog->findChild<QLineEdit*>("edyear")->setText("2024");
             dialog->findChild<QLineEdit*>("edcruise")->setText("leg9");
             dialog->findChild<QPushButton*>("btcheckfolder")->click();
             dialog->hide();
         } },
        { "Time Read Result", [] { Trigger("actionRead_ZEM_Time"); } },
        { "Time Synchronization Result", [] { Trigger("actionSynchronize_ZEM_Time"); } },
        { "AutoCheck Result", [] { Trigger("actionAutocheck"); } },
        { "Format result", [] { Trigger("actionErase_data_in_ZEM6"); } },
    };
}

// What a window's frame needs to show its title whole: the title in the
// title bar's bold font, and beside it the frame's icon and its three
// buttons (on each side of a centred title).
int TitleNeed(const QString& title)
{
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(title) + 150;
}

// Opens the box a request makes, as the program would, and says whether its
// title is cut.
QString BoxTitleCut(const MessageBoxSeam::Request& request)
{
    const std::unique_ptr<QMessageBox> box = MessageBoxSeam::Make(request);
    box->show();
    if (!QTest::qWaitForWindowExposed(box.get()))
        return QStringLiteral("\"%1\" never shown").arg(request.title);
    const int need = TitleNeed(box->windowTitle());
    const int has = box->width();
    box->hide();
    if (need <= has)
        return QString();
    return QStringLiteral("box \"%1\" needs %2 px for its title, is %3 px wide").arg(request.title).arg(need).arg(has);
}

}

class TestTextFit : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void textsFit_data();
    void textsFit();
    void boxTitlesFit_data();
    void boxTitlesFit();
    void windowsKeptOnScreen_data();
    void windowsKeptOnScreen();

private:
    std::unique_ptr<BoxCapture> boxes; // none is expected on these paths
};

void TestTextFit::initTestCase()
{
    const QString screen = ScreenMismatch();
    QVERIFY2(screen.isEmpty(), qPrintable(screen));
    // The headless platforms measure texts alike once they draw in one style.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    qApp->setStyleSheet(QMobelApplication::StyleSheet());
    QCoreApplication::setOrganizationName(QStringLiteral("DIZOvo"));
    QCoreApplication::setApplicationName(QStringLiteral("DIZOvo"));
    QSettings s;
    s.setValue("user_name", "Ann Lee");
    s.setValue("user_email", "ann@sea.org");
    s.setValue("hidelogin", "Y");
    // The shipped templates and help texts, where the program looks first.
    QDirIterator files(QStringLiteral(ZEM_DATA_DIR), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString from = files.next();
        const QString to = QDir(QStringLiteral(ZEM_DATA_DIR)).relativeFilePath(from);
        QDir().mkpath(QFileInfo(to).path());
        QFile::copy(from, to);
    }
    boxes = std::make_unique<BoxCapture>();
}

void TestTextFit::cleanupTestCase()
{
    boxes.reset();
    g_Window.reset();
    g_Sim.reset();
}

void TestTextFit::textsFit_data()
{
    QTest::addColumn<int>("index");
    const auto forms = Forms();
    for (int i = 0; i < int(forms.size()); ++i)
        QTest::addRow("%d %s", i, forms[size_t(i)].name) << i;
}

void TestTextFit::textsFit()
{
    QFETCH(int, index);
    const std::vector<Form> forms = Forms();
    const Form& form = forms[size_t(index)];
    QSet<QString> pages;
    for (const Form& f : forms) {
        if (f.page && f.name != QLatin1String(form.name))
            pages << QString::fromLatin1(f.name);
    }

    boxes->shown.clear();
    const QList<QWidget*> before = VisibleWindows();
    // Some forms run their own modal loop inside the call that opens them:
    // they are inspected from within it, then hidden, which ends the loop.
    bool inspected = false;
    QStringList cuts;
    QStringList outside;
    auto inspect = [&] {
        QList<QWidget*> opened;
        for (QWidget* w : VisibleWindows()) {
            if (!before.contains(w))
                opened << w;
        }
        QList<QWidget*> roots = opened;
        if (form.page) {
            roots.clear();
            for (QWidget* w : g_Window->findChildren<QWidget*>()) {
                if (w->isVisible() && QLatin1String(w->metaObject()->className()) == QLatin1String(form.name))
                    roots << w;
            }
        }
        if (roots.isEmpty())
            return;
        inspected = true;
        for (QWidget* w : qAsConst(roots)) {
            if (!QTest::qWaitForWindowExposed(w->window()))
                cuts << QStringLiteral("%1 never shown").arg(w->window()->windowTitle());
            QCoreApplication::processEvents();
            SettleLayouts(w->window());
            for (const QString& cut : CutTexts(w, pages))
                cuts << QStringLiteral("%1: %2").arg(w->window()->windowTitle(), cut);
        }
        outside = OutsideScreen(opened);
        // The main window stays open behind the dialogs that follow.
        for (QWidget* w : qAsConst(opened)) {
            if (w != g_Window.get())
                w->hide();
        }
    };
    QTimer poll;
    poll.setInterval(10);
    connect(&poll, &QTimer::timeout, this, [&] {
        if (!inspected && !g_HoldInspection)
            inspect();
    });
    poll.start();
    form.open();
    if (!inspected)
        inspect();
    QTRY_VERIFY2_WITH_TIMEOUT(inspected, "the line opened nothing", 10000);
    poll.stop();

    QVERIFY2(boxes->shown.isEmpty(), qPrintable(boxes->titles().join(", ")));
    QVERIFY2(outside.isEmpty(), qPrintable(outside.join("; ")));
    for (const QString& cut : qAsConst(cuts))
        qInfo().noquote() << "cut:" << cut;
    if (form.mendBy)
        QEXPECT_FAIL("", qPrintable(QStringLiteral("cut texts known, mended with %1").arg(form.mendBy)), Continue);
    QVERIFY2(cuts.isEmpty(), qPrintable(QStringLiteral("%1 cut text(s), listed above").arg(cuts.size())));
}

void TestTextFit::boxTitlesFit_data()
{
    QTest::addColumn<int>("index");
    const auto lines = Boxes();
    for (int i = 0; i < int(lines.size()); ++i)
        QTest::addRow("%s", lines[size_t(i)].title) << i;
}

void TestTextFit::boxTitlesFit()
{
    QFETCH(int, index);
    const Box line = Boxes()[size_t(index)];
    if (!g_Window)
        OpenMainWindow();
    QStringList titles;
    QStringList cuts;
    boxes.reset();
    MessageBoxSeam::SetHandler([&](const MessageBoxSeam::Request& r) {
        titles << r.title;
        const QString cut = BoxTitleCut(r);
        if (!cut.isEmpty())
            cuts << cut;
        return (r.buttons & QMessageBox::Yes) && !(r.buttons & QMessageBox::Ok) ? QMessageBox::Yes : QMessageBox::Ok;
    });
    line.open();
    boxes = std::make_unique<BoxCapture>();

    QVERIFY2(titles.contains(QLatin1String(line.title)), qPrintable(titles.join(", ")));
    for (const QString& cut : qAsConst(cuts))
        qInfo().noquote() << "cut:" << cut;
    QVERIFY2(cuts.isEmpty(), qPrintable(QStringLiteral("%1 cut title(s), listed above").arg(cuts.size())));
}

// A window is shrunk only where it does not fit, and moved only where it
// reaches out of the screen, whatever placed it there.
void TestTextFit::windowsKeptOnScreen_data()
{
    QTest::addColumn<QRect>("placed");
    QTest::addColumn<QRect>("expected");
    // With the title bar and borders the platform does not draw: 8 px wider, 36 px higher.
    QTest::newRow("fits") << QRect(100, 100, 800, 500) << QRect(100, 100, 800, 500);
    QTest::newRow("too high") << QRect(50, 0, 900, 825) << QRect(50, 0, 900, 732);
    QTest::newRow("too large") << QRect(0, 0, 1500, 900) << QRect(0, 0, 1358, 732);
    QTest::newRow("out at the bottom right") << QRect(1000, 500, 600, 400) << QRect(758, 332, 600, 400);
    QTest::newRow("title bar above the top") << QRect(100, -20, 600, 400) << QRect(100, 0, 600, 400);
    QTest::newRow("too high, placed low") << QRect(40, 40, 1018, 757) << QRect(40, 0, 1018, 732);
}

void TestTextFit::windowsKeptOnScreen()
{
    QFETCH(QRect, placed);
    QFETCH(QRect, expected);
    QWidget window;
    window.move(placed.topLeft());
    window.resize(placed.size());
    ScreenFit::Show(&window);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(QRect(window.pos(), window.size()), expected);
    QVERIFY2(OutsideScreen({ &window }).isEmpty(), qPrintable(OutsideScreen({ &window }).join("; ")));
}

ZEM_TEST_MAIN_APP(TestTextFit, QMobelApplication)
#include "test_textfit.moc"
