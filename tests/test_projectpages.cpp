/*
 * Qt Test cases for the sequences page (FPrjSeq), the samples page (FPrjSample), their models,
 * their worker buttons and TableColumnFit's column sizing. Each test builds a fresh small project
 * in a temporary folder with TestProject, then loads it into g_Project, which both pages follow. A
 * BoxCapture per test answers and records message boxes. To count queued tasks, a test first parks
 * the CThWorker inside the registered "Gated" task, whose semaphores keep later tasks pending.
 * cleanup opens every gate and waits for an idle worker before unloading the project.
 */
#include "core/MessageBoxSeam.h"
#include "core/TableColumnFit.h"
#include "mainwindow/FPrjSample.h"
#include "mainwindow/FPrjSeq.h"
#include "mainwindow/MainWindow.h"
#include "project/CThWorker.h"
#include "project/ProcessingTasks.h"
#include "sampletools/DlgMergeSequence.h"
#include "project/Project.h"

#include "BoxCapture.h"
#include "TestProject.h"
#include "TestSandbox.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QListWidget>
#include <QPushButton>
#include <QSemaphore>
#include <QStackedWidget>
#include <QTableView>
#include <QTableWidget>

#include <atomic>
#include <memory>
#include <stdexcept>

// The sequences and samples pages with their models, on small project
// folders; message boxes are answered through the seam.
class TestProjectPages : public QObject {
    Q_OBJECT
private slots:
    // The globals are created only when absent.
    void initTestCase();
    void init();
    void cleanup();
    void sequenceRows();
    void sequenceDeletion_data();
    void sequenceDeletion();
    void zipButtons();
    void sampleRows();
    void sampleHeaders();
    void processAllAndExports();
    void withoutProject();
    void pagesInMainWindow();
    void columnWidths();
    void floorsGiveWayAtTheViewsEdge();

private:
    QString makeSequencesProject();
    QString makeSamplesProject();
    // Holds the worker in a task until gate is released.
    void holdWorker();
    // Aborts through qFatal when the object name is not found, so a renamed widget stops the run
    // instead of dereferencing null.
    template <class T>
    T* child(QWidget* page, const char* name)
    {
        T* w = page->findChild<T*>(QLatin1String(name));
        if (!w)
            qFatal("no child %s", name);
        return w;
    }

    // Root under which every made project lives, one new folder per call.
    QTemporaryDir dir;
    std::unique_ptr<BoxCapture> boxes;
    // gate holds "Gated" and zipGate holds the zip hook. Both the Gated task and the zip hook
    // release started once they are inside.
    QSemaphore gate;
    QSemaphore started;
    std::atomic<bool> holdZip { false }; // the zip task then waits for zipGate
    QSemaphore zipGate;
};

void TestProjectPages::initTestCase()
{
    if (!g_Project)
        g_Project = new Project(nullptr);
    if (!g_Worker)
        g_Worker = new CThWorker();
    // The task signals started and then waits up to ten seconds for the gate. If the gate never
    // opens, it throws, so a stuck test cannot hold the worker forever.
    CThWorker::RegisterTask(QStringLiteral("Gated"), [this](CThWorker& w, const ZemTaskInfo&) {
        w.SetStatusText(QStringLiteral("Gated"));
        started.release();
        if (!gate.tryAcquire(1, 10000))
            throw std::runtime_error("gate never opened");
    });
    // A download that does nothing: only its being queued matters here.
    CThWorker::RegisterTask(QStringLiteral("retrievefromsensor"), [](CThWorker&, const ZemTaskInfo&) {});
    ProcessingTasks::Work work;
    // Holds the vignette zip only while holdZip is set. It always reports an empty string.
    work.zipVignettes = [this](const QString&, const QString&) {
        if (holdZip) {
            started.release();
            zipGate.tryAcquire(1, 10000);
        }
        return QString();
    };
    ProcessingTasks::Register(work);
}

void TestProjectPages::init()
{
    boxes = std::make_unique<BoxCapture>();
    // acquire(available()) drains any permits left by the previous test, so no gate opens early
    // and no stale start is counted.
    gate.acquire(gate.available());
    started.acquire(started.available());
    zipGate.acquire(zipGate.available());
    holdZip = false;
}

void TestProjectPages::cleanup()
{
    // Releasing many permits frees any task still held, whatever its count. The worker must then
    // be empty and idle before the project is unloaded.
    gate.release(100);
    zipGate.release(100);
    QTRY_VERIFY_WITH_TIMEOUT(g_Worker->pendingCount == 0 && g_Worker->busy == 0, 10000);
    g_Project->Load(QString(), true);
    boxes.reset();
}

// Waits until the worker is inside Gated. Tasks queued after this stay pending and can be counted
// with pendingCount.
void TestProjectPages::holdWorker()
{
    g_Worker->QueueTask(dir.path(), QString(), "Gated");
    QVERIFY(started.tryAcquire(1, 5000));
}

QString TestProjectPages::makeSequencesProject()
{
    // The static counter gives each call a new folder name, so a test never reuses an earlier
    // project.
    static int n = 0;
    // Two samples name b_seq, and one names "a_seq", which does not match the A_seq folder. Rows
    // therefore expect sample counts of 2 for b_seq and 0 for A_seq.
    const QString p = TestProject::Make(dir.path(), QStringLiteral("zem6_sn042_2024_seq%1").arg(++n),
                                        { { { "profileid", "S1" }, { "filename", "b_seq" } },
                                          { { "profileid", "S2" }, { "filename", "b_seq" } },
                                          { { "profileid", "S3" }, { "filename", "a_seq" } } });
    TestProject::AddSequence(p, "b_seq", { "b_seq_data.txt", "b_seq_synthetic.txt" });
    TestProject::AddSequence(p, "A_seq", { "images.zip" });
    TestProject::AddSequence(p, "a2", {});
    TestProject::AddSequence(p, ".a2.part", {}); // a download's temporary copy
    // Of these four lines, the HW_CONF one is not a data row. The deletion box reports "Data file
    // contains 3 rows".
    TestProject::Touch(p + "/raw/a2/a2_data.txt", "20210612-101500-001,1.25,3.5,1:64,3,120.5,0.25;\n"
                                                  "HW_CONF,ZEM6LP0042\n"
                                                  "20210612-101500-002,1.26,3.5,0:64,0,0,0;\n"
                                                  "20210612-101501-003,1.30,3.5,1:64,5,120.5,0.25;\n");
    TestProject::Touch(p + "/raw/a2/img_0001.png");
    TestProject::Touch(p + "/autocheck/20240101_1200/x.txt");
    return p;
}

// Constructing the page registers it as g_PrjSeq. The expected rows show the ".a2.part" folder
// left out and a case-insensitive order: a2, A_seq, b_seq.
void TestProjectPages::sequenceRows()
{
    FPrjSeq page;
    QCOMPARE(g_PrjSeq, &page);
    const QString p = makeSequencesProject();
    g_Project->Load(p, true);
    const modelPrjSeq& m = page.seqModel;
    QStringList shown;
    for (int r = 0; r < m.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < m.columnCount(); ++c)
            cells << m.data(m.index(r, c)).toString();
        shown << cells.join(' ');
    }
    QCOMPARE(shown, QStringList({ "a2 Y N N 0", "A_seq N N Y 0", "b_seq Y Y N 2" }));
    // The sample count is returned as an int rather than text.
    QCOMPARE(m.data(m.index(2, 4)).type(), QVariant::Int);
    QVERIFY(!m.data(m.index(0, 0), Qt::ToolTipRole).isValid());
    // Column 5 is past the five columns, and it gives an invalid QVariant, as do the tooltip role
    // and vertical headers.
    QVERIFY(!m.data(m.index(0, 5)).isValid());
    QVERIFY(!m.headerData(0, Qt::Vertical).isValid());
    QStringList headers;
    for (int c = 0; c < 5; ++c)
        headers << m.headerData(c, Qt::Horizontal).toString();
    QCOMPARE(headers, QStringList({ "Sequence", "DATA file", "Synth file", "images.zip", "# of sample" }));

    // Between two loads the rows stay as they were; an update reloads them.
    TestProject::AddSequence(p, "c_seq", {});
    QCOMPARE(m.rowCount(), 3);
    // Sequences added on disk appear only once ProjectUpdated is emitted.
    emit g_Project->ProjectUpdated();
    QCOMPARE(m.rowCount(), 4);
}

void TestProjectPages::sequenceDeletion_data()
{
    QTest::addColumn<QString>("sequence");
    // reply is the answer queued for the confirmation box. refusal is the start of the expected
    // error text; when it is empty, the confirmation box is expected instead.
    QTest::addColumn<QString>("task"); // "", "queued" or "running" zip, or "download" queued
    QTest::addColumn<int>("reply");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<bool>("removed");
    QTest::newRow("yes removes") << "a2" << "" << int(QMessageBox::Yes) << "" << true;
    QTest::newRow("no keeps") << "a2" << "" << int(QMessageBox::No) << "" << false;
    QTest::newRow("cancel keeps") << "a2" << "" << int(QMessageBox::Cancel) << "" << false;
    QTest::newRow("with samples") << "b_seq" << "" << int(QMessageBox::Yes)
                                  << "It's impossible to delete a sequence with an associated sample, delete it first."
                                  << false;
    QTest::newRow("zip queued") << "a2" << "queued" << int(QMessageBox::Yes)
                                << "The sequence a2 is waiting for or in a download or a vignette zip" << false;
    QTest::newRow("download queued") << "a2" << "download" << int(QMessageBox::Yes)
                                     << "The sequence a2 is waiting for or in a download or a vignette zip" << false;
    QTest::newRow("zip running") << "a2" << "running" << int(QMessageBox::Yes)
                                 << "The sequence a2 is waiting for or in a download or a vignette zip" << false;
    QTest::newRow("name refused") << "a\\b" << "" << int(QMessageBox::Yes)
                                  << "The sequence cannot be erased. Refused name" << false;
    QTest::newRow("linked in from elsewhere") << "linked" << "" << int(QMessageBox::Yes) << "" << true;
}

// Every row also adds a sequence named with a backslash. Its keep.txt must survive whatever is
// deleted.
void TestProjectPages::sequenceDeletion()
{
    QFETCH(QString, sequence);
    QFETCH(QString, task);
    QFETCH(int, reply);
    QFETCH(QString, refusal);
    QFETCH(bool, removed);
    // Queued before the click so the confirmation box takes it as its answer.
    boxes->answers << QMessageBox::StandardButton(reply);

    FPrjSeq page;
    const QString p = makeSequencesProject();
    TestProject::AddSequence(p, "a\\b", { "keep.txt" });
    // A sequence kept outside the project: only the link may go.
    const QString outside = p + "_outside/linked";
    if (sequence == "linked") {
        QVERIFY(QDir().mkpath(outside));
        QVERIFY(QFile::copy(p + "/raw/a2/a2_data.txt", outside + "/linked_data.txt"));
        // The linked sequence is a symlink to a folder beside the project. Deleting it must remove
        // the link and keep the outside data.
        QVERIFY(QFile::link(outside, p + "/raw/linked"));
    }
    g_Project->Load(p, true);
    const int rows = page.seqModel.rowCount();
    // For "queued" and "download", the worker is parked first, so the zip or download task stays
    // pending on this sequence.
    if (task == "queued" || task == "download") {
        holdWorker();
        g_Worker->QueueTask(p, sequence, task == "queued" ? "ZipVignettes" : "retrievefromsensor");
    } else if (task == "running") {
        // For "running", the zip itself starts and blocks on zipGate, so the sequence is busy at
        // the click.
        holdZip = true;
        g_Worker->QueueTask(p, sequence, "ZipVignettes");
        QVERIFY(started.tryAcquire(1, 5000));
    }

    auto* table = child<QTableView>(&page, "tableView");
    int row = 0;
    while (page.seqModel.data(page.seqModel.index(row, 0)).toString() != sequence)
        ++row;
    // Any column selects the row; column 2 is used here.
    table->setCurrentIndex(page.seqModel.index(row, 2));
    child<QPushButton>(&page, "btdelete")->click();
    // Lets a held zip finish so cleanup does not wait on it.
    zipGate.release();

    // isSymLink is checked as well because exists() follows the link. A dangling link would
    // otherwise count as removed.
    QCOMPARE(QFileInfo::exists(p + "/raw/" + sequence) || QFileInfo(p + "/raw/" + sequence).isSymLink(), !removed);
    QVERIFY(QFileInfo::exists(p + "/raw/a\\b/keep.txt"));
    if (sequence == "linked")
        QVERIFY(QFileInfo::exists(outside + "/linked_data.txt"));
    QCOMPARE(page.seqModel.rowCount(), removed ? rows - 1 : rows);
    // Refusals come as one Critical box parented to the page, and the sequence stays.
    if (!refusal.isEmpty()) {
        QCOMPARE(boxes->shown.size(), 1);
        QCOMPARE(boxes->shown[0].icon, QMessageBox::Critical);
        QCOMPARE(boxes->shown[0].title, QString("Delete sequence!!!"));
        QCOMPARE(boxes->shown[0].parent, &page);
        QVERIFY2(boxes->shown[0].text.startsWith(refusal), qPrintable(boxes->shown[0].text));
        return;
    }
    // The confirmation is a parentless Warning with Yes, No and Cancel, defaulting to Cancel. Only
    // Yes removes the folder.
    QCOMPARE(boxes->shown.size(), 1);
    const MessageBoxSeam::Request& box = boxes->shown[0];
    QCOMPARE(box.parent, nullptr);
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.text, "Do you want to delete sequence " + sequence
                           + "\nThis operation is irreversible and may cause data loss.");
    QCOMPARE(box.informativeText, QString("Data file contains 3 rows"));
    QCOMPARE(box.buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    QCOMPARE(box.defaultButton, QMessageBox::Cancel);
}

// Row 1 is A_seq, which already has images.zip. A single-row zip queues it anyway.
void TestProjectPages::zipButtons()
{
    FPrjSeq page;
    const QString p = makeSequencesProject();
    g_Project->Load(p, true);
    holdWorker();
    // One sequence: queued whatever its flag.
    child<QTableView>(&page, "tableView")->setCurrentIndex(page.seqModel.index(1, 0));
    child<QPushButton>(&page, "btMakeZipVignette")->click();
    QVERIFY(g_Worker->IsTaskQueued("ZipVignettes", "A_seq"));
    // All: the page reloads first, then each sequence without images.zip.
    TestProject::AddSequence(p, "c_seq", {});
    // "All" emits UpdatedCounter once and reloads, so the new c_seq appears. It queues a2, b_seq
    // and c_seq, which with A_seq's earlier task makes four pending.
    QSignalSpy counter(g_Worker, &CThWorker::UpdatedCounter);
    child<QPushButton>(&page, "btMakeZipVignetteAll")->click();
    QCOMPARE(counter.size(), 1);
    QCOMPARE(page.seqModel.rowCount(), 4);
    QCOMPARE(g_Worker->pendingCount.load(), 4);
    for (const char* s : { "a2", "b_seq", "c_seq" })
        QVERIFY2(g_Worker->IsTaskQueued("ZipVignettes", s), s);
}

QString TestProjectPages::makeSamplesProject()
{
    static int n = 0;
    // S1 is a depth profile with every field filled, S2 has type T and S3 has a lowercase "p". The
    // Particule zip marks S1's data as processed and the Images zip marks S2's images.
    const QString p = TestProject::Make(
        dir.path(), QStringLiteral("zem6_sn042_2024_smp%1").arg(++n),
        { { { "profileid", "S1" }, { "filename", "seqA" }, { "sampletype", "P" }, { "latitude", "43.5" },
            { "longitude", "7.25" }, { "firstimage", "12" }, { "endimg", "240" }, { "stationid", "st1" },
            { "sampledatetime", "20240101-120000" } },
          { { "profileid", "S2" }, { "filename", "seqA" }, { "sampletype", "T" } },
          { { "profileid", "S3" }, { "filename", "seqB" }, { "sampletype", "p" } } });
    TestProject::Touch(p + "/vindata/S1/S1_Particule.zip");
    TestProject::Touch(p + "/vindata/S2/S2_Images.zip");
    return p;
}

// Expected mapping: "P" becomes Depth and "T" becomes Time, while lowercase "p" is shown as is. A
// missing first or last image shows "nan".
void TestProjectPages::sampleRows()
{
    FPrjSample page;
    g_Project->Load(makeSamplesProject(), true);
    auto* table = child<QTableView>(&page, "tableView");
    const QAbstractItemModel* m = table->model();
    QCOMPARE(m->rowCount(), 3);
    QCOMPARE(m->columnCount(), 11);
    QStringList shown;
    for (int r = 0; r < 3; ++r) {
        QStringList cells;
        for (int c = 0; c < 11; ++c)
            cells << m->data(m->index(r, c)).toString();
        shown << cells.join('|');
    }
    QCOMPARE(shown, QStringList({ "S1|seqA|20240101-120000|st1|43.5|7.25|12|240|Depth|Yes|No",
                                  "S2|seqA|||||nan|nan|Time|No|Yes", "S3|seqB|||||nan|nan|p|No|No" }));
    QVERIFY(!m->data(m->index(3, 0)).isValid());
    QVERIFY(!m->data(m->index(0, 11)).isValid());
    // The model answers only the display role, so EditRole gives nothing.
    QVERIFY(!m->data(m->index(0, 0), Qt::EditRole).isValid());
}

void TestProjectPages::sampleHeaders()
{
    modelPrjSample m;
    QStringList headers, tips;
    // Only Lat., Long., the image columns and the two processed columns carry tooltips; the rest
    // return empty text.
    for (int c = 0; c < 11; ++c) {
        headers << m.headerData(c, Qt::Horizontal).toString();
        tips << m.headerData(c, Qt::Horizontal, Qt::ToolTipRole).toString();
    }
    QCOMPARE(headers, QStringList({ "Sample ID", "Source Seq.", "Date & Time", "Station ID", "Lat.", "Long.",
                                    "1st img.", "Last img.", "Type", "Data proc.", "Img. proc." }));
    QCOMPARE(tips, QStringList({ "", "", "", "", "Latitude", "Longitude", "First image", "Last image", "",
                                 "Data processed", "Image processed" }));
    QVERIFY(!m.headerData(0, Qt::Vertical).isValid());
    QVERIFY(!m.headerData(11, Qt::Horizontal).isValid());
}

void TestProjectPages::processAllAndExports()
{
    FPrjSample page;
    const QString p = makeSamplesProject();
    g_Project->Load(p, true);
    holdWorker();
    QSignalSpy counter(g_Worker, &CThWorker::UpdatedCounter);

    // Processing all data skips S1, whose data is already processed, so only S2 and S3 are queued.
    child<QPushButton>(&page, "btProcessAllData")->click();
    QCOMPARE(counter.size(), 1);
    QCOMPARE(g_Worker->pendingCount.load(), 2);
    QVERIFY(!g_Worker->IsTaskQueued("Data", "S1"));
    QVERIFY(g_Worker->IsTaskQueued("Data", "S2") && g_Worker->IsTaskQueued("Data", "S3"));

    // Plots are queued for S1 alone, bringing pending to three.
    child<QPushButton>(&page, "btExportAllPlots")->click();
    QCOMPARE(g_Worker->pendingCount.load(), 3);
    QVERIFY(g_Worker->IsTaskQueued("ExportPlots", "S1"));

    // The selection plays no part in the project's ODV export.
    child<QTableView>(&page, "tableView")->setCurrentIndex(page.findChild<QTableView*>()->model()->index(2, 0));
    // The ODV export is queued with an empty sample id.
    child<QPushButton>(&page, "btExportAllODV")->click();
    QVERIFY(g_Worker->IsTaskQueued("ExportODV", ""));

    // Row 2 is S3. Processing selected images adds the fifth pending task.
    child<QPushButton>(&page, "btprocessimagesselected")->click();
    QVERIFY(g_Worker->IsTaskQueued("Images", "S3"));
    QCOMPARE(g_Worker->pendingCount.load(), 5);
    QVERIFY(boxes->shown.isEmpty());
}

// With no project, the batch buttons still emit UpdatedCounter, three times in all, but queue
// nothing and show no box.
void TestProjectPages::withoutProject()
{
    FPrjSample samples;
    FPrjSeq sequences;
    g_Project->Load(QString(), true);
    QSignalSpy counter(g_Worker, &CThWorker::UpdatedCounter);
    for (const char* b : { "btProcessAllData", "btProcessAllImages", "btExportAllPlots", "btprocessdataselected" })
        child<QPushButton>(&samples, b)->click();
    for (const char* b : { "btMakeZipVignetteAll", "btMakeZipVignette", "btdelete" })
        child<QPushButton>(&sequences, b)->click();
    QCOMPARE(counter.size(), 3); // one for each button that queues a batch
    QCOMPARE(g_Worker->pendingCount.load(), 0);
    QVERIFY(boxes->shown.isEmpty());

    // The project ODV export is the one button here that warns.
    child<QPushButton>(&samples, "btExportAllODV")->click();
    QCOMPARE(boxes->shown.size(), 1);
    QCOMPARE(boxes->shown[0].icon, QMessageBox::Warning);
    QCOMPARE(boxes->shown[0].text, QString("No project open"));
    QCOMPARE(g_Worker->pendingCount.load(), 0);
}

// The main window's bottom stack holds three pages, sequences at 0 and samples at 1. Buttons and
// menu actions switch between them.
void TestProjectPages::pagesInMainWindow()
{
    MainWindow w(nullptr);
    auto* stack = w.findChild<QStackedWidget*>("swBottom");
    QVERIFY(stack);
    QCOMPARE(stack->count(), 3);
    auto* sequences = qobject_cast<FPrjSeq*>(stack->widget(0));
    auto* samples = qobject_cast<FPrjSample*>(stack->widget(1));
    QVERIFY(sequences && samples);
    QCOMPARE(sequences->objectName(), QString("pageFPrjSeq"));
    QCOMPARE(samples->objectName(), QString("pageFPrjSample"));
    QCOMPARE(g_PrjSeq, sequences);

    child<QPushButton>(sequences, "btManageSamples")->click();
    QCOMPARE(stack->currentWidget(), samples);
    child<QPushButton>(samples, "btManageSequences")->click();
    QCOMPARE(stack->currentWidget(), sequences);
    w.findChild<QAction*>("actionProject_samples")->trigger();
    QCOMPARE(stack->currentWidget(), samples);
    w.findChild<QAction*>("actionProject_sequences")->trigger();
    QCOMPARE(stack->currentWidget(), sequences);

    // Every button has its window.
    for (const char* b : { "BtCreateSample", "BtMergeSequence" })
        QVERIFY2(child<QPushButton>(sequences, b)->isEnabled(), b);
    for (const char* b : { "btProcessAllData", "btExportAllODV", "btExportAllPlots", "btRefresh", "btViewChart",
                           "btExportODV", "btViewVignettes", "btEditSample" })
        QVERIFY2(child<QPushButton>(samples, b)->isEnabled(), b);

    // Both pages follow the main window's project.
    g_Project->Load(makeSamplesProject(), true);
    QCOMPARE(child<QTableView>(samples, "tableView")->model()->rowCount(), 3);

    // The merge button and the menu entry end in the one merge dialog,
    // which lists the page's sequences that have a data file.
    g_Project->Load(makeSequencesProject(), true);
    // Only a2 and b_seq have a data file, so the merge dialog lists two sequences, with b_seq
    // second.
    child<QPushButton>(sequences, "BtMergeSequence")->click();
    QVERIFY(g_DlgMergeSequence && g_DlgMergeSequence->isVisible());
    auto* available = child<QListWidget>(g_DlgMergeSequence, "LBGauche");
    QCOMPARE(available->count(), 2);
    QCOMPARE(available->item(1)->text(), QString("b_seq"));
    g_DlgMergeSequence->hide();
    // The menu action shows the same global merge dialog.
    w.findChild<QAction*>("actionMerge_sequences")->trigger();
    QVERIFY(g_DlgMergeSequence->isVisible());
    g_DlgMergeSequence->hide();
}

// The columns of the pages' tables: as wide as their widest cell once the
// rows change, never below their floor nor above the view's width, the last
// one filling the view; a column the operator drags keeps its width until
// the rows change again.
void TestProjectPages::columnWidths()
{
    // The two floors of 80 apply to the first two columns, and the third fills the remaining
    // viewport width, room - 160.
    QTableWidget table(0, 3);
    table.setHorizontalHeaderLabels({ "A", "B", "C" });
    table.resize(600, 300);
    TableColumnFit::Apply(&table, { 80, 80 });
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    QHeaderView* header = table.horizontalHeader();
    // Hidden before room is measured, so the viewport width does not change under the checks.
    table.verticalHeader()->hide(); // its width would follow the rows
    const int room = table.viewport()->width();
    const auto sizes = [header] {
        return QList<int>({ header->sectionSize(0), header->sectionSize(1), header->sectionSize(2) });
    };
    QCOMPARE(sizes(), QList<int>({ 80, 80, room - 160 }));

    const QString name = QStringLiteral("SEQ_20210612_100000_Merged-002_UsedForMerge");
    table.setRowCount(1);
    table.setItem(0, 0, new QTableWidgetItem(name));
    // QTRY waits because the refit may happen only after events are processed.
    QTRY_VERIFY(header->sectionSize(0) > table.fontMetrics().horizontalAdvance(name));
    const int named = header->sectionSize(0);
    QCOMPARE(sizes(), QList<int>({ named, 80, room - named - 80 }));

    // A cell wider than the view: its column stops at the view's width.
    table.setItem(0, 1, new QTableWidgetItem(QString(300, QLatin1Char('W'))));
    QTRY_COMPARE(header->sectionSize(1), room);

    table.setItem(0, 1, new QTableWidgetItem(QStringLiteral("x")));
    QTRY_COMPARE(header->sectionSize(1), 80);
    // The dragged width holds and the last column shrinks by ten. Changing the row count refits
    // column 0 back to its content width.
    header->resizeSection(0, named + 10); // the operator's drag
    QCOMPARE(sizes(), QList<int>({ named + 10, 80, room - named - 90 }));
    table.setRowCount(2);
    QTRY_COMPARE(header->sectionSize(0), named);
}

// Columns that would run past the view's edge: the floors give way, each
// column down to what its title and cells need, so that the last column
// stays in view (a page's last title at the main window's first size).
void TestProjectPages::floorsGiveWayAtTheViewsEdge()
{
    // Floors of 200 + 200 on a 360-wide table cannot fit. Columns shrink so the third column ends
    // exactly at the viewport's edge, yet each stays at or above TableColumnFit::Need.
    QTableWidget table(1, 3);
    table.setHorizontalHeaderLabels({ "A", "B", "Img. proc." });
    table.verticalHeader()->hide();
    table.resize(360, 200);
    TableColumnFit::Apply(&table, { 200, 200 });
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    QHeaderView* header = table.horizontalHeader();
    const int room = table.viewport()->width();
    QTRY_COMPARE(header->sectionPosition(2) + header->sectionSize(2), room);
    for (int c = 0; c < 3; ++c)
        QVERIFY2(header->sectionSize(c) >= TableColumnFit::Need(&table, c), qPrintable(QString::number(c)));
    // Alike floors over alike needs give way alike.
    QCOMPARE(header->sectionSize(0), header->sectionSize(1));

    // Texts that need more than the view: no column keeps more than its need.
    table.setItem(0, 0, new QTableWidgetItem(QString(40, QLatin1Char('W'))));
    QTRY_COMPARE(header->sectionSize(0), std::min(room, TableColumnFit::Need(&table, 0)));
    QCOMPARE(header->sectionSize(1), TableColumnFit::Need(&table, 1));
    QCOMPARE(header->sectionSize(2), TableColumnFit::Need(&table, 2));
}

ZEM_TEST_MAIN(TestProjectPages)
#include "test_projectpages.moc"
