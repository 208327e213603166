/*
 * Builds small project folders in a fresh temporary directory and loads them into the global
 * g_Project. It then drives DlgCreateSample and SampleStore on them, checking the table on disk,
 * the sample's result files and what the user is shown. The editor is reached through the global
 * g_DlgCreateSample and its widgets by object name, and set() types into fields so that the
 * editor's own change handling runs. Every box is recorded by BoxCapture in boxes->shown and
 * answered from boxes->answers, so answers are queued before the click that raises the boxes.
 * Failures come from FileSizeLimit caps, folder permissions, a FileSync observer acting on
 * renames, and KillPoint, which interrupts a save or delete at a chosen step; init and cleanup
 * reset folder, boxes, editor state and project, so cases do not depend on their order.
 */
#include "core/FileSync.h"
#include "mainwindow/FPrjSample.h"
#include "mainwindow/FPrjSeq.h"
#include "processing/OdvExport.h"
#include "processing/SampleDataProcessor.h"
#include "project/Project.h"
#include "project/RAMCsv.h"
#include "sampletools/DlgCreateSample.h"
#include "sampletools/SampleSequenceCache.h"
#include "sampletools/SampleStore.h"

#include "BoxCapture.h"
#include "FileSizeLimit.h"
#include "KillPoint.h"
#include "StyledButtons.h"
#include "SyncLog.h"
#include "TestFiles.h"
#include "TestProject.h"
#include "TestSandbox.h"

#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTableView>

#include <qcustomplot.h>

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>

using Fields = QMap<QString, QString>; // field object name -> text

// The sample editor on small project folders: opening, range detection,
// saving and deleting, the chart and its mouse handling. Boxes are answered
// through the seam; mouse events are sent to the chart offscreen.
class TestSampleEditor : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void openNewSample();
    void openStoredSample();
    void openingRefusals();
    void lastProcessedSearch();
    void rangeDetection_data();
    void rangeDetection();
    void saveRefused_data();
    void saveRefused();
    void saveAccepted();
    void typedPositionReachesTheOdvLine_data();
    void typedPositionReachesTheOdvLine();
    void saveOverlap();
    void resultsDiscardedOnlyOnCompletedSave();
    void unwritableTableKeepsEverything();
    void resultsThatCannotGoBackAreNamed_data();
    void resultsThatCannotGoBackAreNamed();
    void deleteSample_data();
    void deleteSample();
    void deleteHostileName();
    void deleteStopsWithoutItsBackup();
    void deletesInOneSecond();
    void deleteBesideALinkThatLeadsNowhere_data();
    void deleteBesideALinkThatLeadsNowhere();
    void saveOrDeleteCutAtAnyStep_data();
    void saveOrDeleteCutAtAnyStep();
    void chartGraphs();
    void pointerTexts();
    void limitLineDrag_data();
    void limitLineDrag();
    void panAndZoomAxes_data();
    void panAndZoomAxes();
    void projectSwitch();
    void pagesOpenEditor();

private:
    // A project "zem6_sn000042lp_2021_mycruise" (or the name given) holding
    // the samples and, for each sequence name, a copy of a fixture data file.
    QString makeProject(const QMap<QString, QString>& sequences, const QList<TestProject::Sample>& samples,
                        const QString& name = QStringLiteral("zem6_sn000042lp_2021_mycruise"));
    // The usual project: sequence seqA (editor_data.txt) with the stored
    // samples prev1 (images 6..9) and prev2 (9..13), seqB (oneblack_data.txt).
    QString makeUsualProject();
    // g_DlgCreateSample may still be null before the first Show, which is why openNewSample checks
    // editor() before using it.
    DlgCreateSample* editor() const { return g_DlgCreateSample; }
    template <class T>
    T* w(const char* name) const
    {
        // Looks the widget up by object name among the editor's children. A wrong name stops the
        // run with qFatal at once, rather than crashing later on a null pointer.
        T* found = g_DlgCreateSample ? g_DlgCreateSample->findChild<T*>(QLatin1String(name)) : nullptr;
        if (!found)
            qFatal("no widget %s", name);
        return found;
    }
    // The editor's chart, itself found by name.
    QCustomPlot* plot() const { return w<QCustomPlot>("customPlot"); }
    void set(const Fields& fields);
    // A new sample of seqA that passes every check: images 0..5.
    void fillValidNewSample();
    // The sample table file of whichever project g_Project has loaded.
    QString tablePath() const { return g_Project->GetMetaHeaderPath(); }
    QStringList errorsShown() const;
    // Sends a mouse event at a horizontal pixel of the chart, at the vertical middle of its axis
    // rect.
    void sendMouse(QEvent::Type type, double x, Qt::MouseButtons buttons);

    // Made fresh in init and dropped in cleanup, so each case starts with an empty folder and no
    // captured boxes or queued answers.
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<BoxCapture> boxes;
};

namespace {
// ZEM_FIXTURES_DIR must expand to a string literal, since it is joined to the next literal before
// QStringLiteral sees it.
QString Fixture(const QString& name)
{
    return QStringLiteral(ZEM_FIXTURES_DIR "/sampleeditor/") + name;
}

// The first stored sample, covering images 6 to 9 of seqA. makeUsualProject copies it into prev2,
// changing only the name and range, so both rows carry the same cruise, ship and station that a
// new sample takes over.
const TestProject::Sample kPrev1 = {
    { "cruise", "MyCruise" }, { "ship", "Atalante" }, { "filename", "seqA" }, { "profileid", "prev1" },
    { "latitude", "43.5" }, { "longitude", "7.25" }, { "firstimage", "6" }, { "endimg", "9" },
    { "aa", "0.0023" }, { "exp", "1.36" }, { "volimage", "0.56" }, { "pixelsize", "73" },
    { "stationid", "st1" }, { "comment", "first cast" }, { "sampletype", "" }, { "sampledatetime", "20210612-101506" },
};
}

void TestSampleEditor::initTestCase()
{
    // g_Project is global and outlives the cases; it is made once, and only if nothing made it
    // before.
    if (!g_Project)
        g_Project = new Project(nullptr);
}

void TestSampleEditor::init()
{
    // Each case gets its own temporary folder and a new BoxCapture.
    dir = std::make_unique<QTemporaryDir>();
    boxes = std::make_unique<BoxCapture>();
}

void TestSampleEditor::cleanup()
{
    // The editor is a global kept between cases, so its limit-line selections, drag flag and chart
    // selection are cleared here. Otherwise a line selected in one case would change what a press
    // does in the next.
    if (g_DlgCreateSample) {
        g_DlgCreateSample->hide();
        g_FirstLimitLine->setSelected(false);
        g_LastLimitLine->setSelected(false);
        g_LimitLineDrag = false;
        plot()->deselectAll();
    }
    // Loads an empty path, so the next case does not start inside this project, which is about to
    // be deleted with dir.
    g_Project->Load(QString(), true);
    boxes.reset();
    // The folder goes last, once the project no longer points into it.
    dir.reset();
}

QString TestSampleEditor::makeProject(const QMap<QString, QString>& sequences,
                                      const QList<TestProject::Sample>& samples, const QString& name)
{
    // Writes the project folder with the given samples in its table.
    const QString p = TestProject::Make(dir->path(), name, samples);
    for (auto it = sequences.constBegin(); it != sequences.constEnd(); ++it)
        TestProject::Touch(p + "/raw/" + it.key() + "/" + it.key() + "_data.txt", TestFiles::Read(Fixture(it.value())));
    // Loaded into g_Project, so the editor opened next sees this project.
    g_Project->Load(p, true);
    return p;
}

QString TestSampleEditor::makeUsualProject()
{
    // prev2 covers images 9 to 13 and so shares image 9 with prev1; the overlap and
    // result-discarding cases rely on that.
    TestProject::Sample prev2 = kPrev1;
    prev2["profileid"] = "prev2";
    prev2["firstimage"] = "9";
    prev2["endimg"] = "13";
    return makeProject({ { "seqA", "editor_data.txt" }, { "seqB", "oneblack_data.txt" } }, { kPrev1, prev2 });
}

void TestSampleEditor::set(const Fields& fields)
{
    // Fields is a QMap, so fields are set in key order, not in the order written. The two radio
    // names are only checked and their value is ignored. Every other key is a QLineEdit whose
    // setText emits textChanged, so the editor reacts as it would to typing, as the decimal
    // latitude in openNewSample shows.
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it) {
        if (it.key() == "rbsampletypeT" || it.key() == "rbsampletypeP")
            w<QRadioButton>(qPrintable(it.key()))->setChecked(true);
        else
            w<QLineEdit>(qPrintable(it.key()))->setText(it.value());
    }
}

void TestSampleEditor::fillValidNewSample()
{
    // An empty sample name opens the editor on a new sample.
    DlgCreateSample::Show("seqA", QString());
    set({ { "edSampleName", "mycruise_1" }, { "edFirstOK", "0" }, { "edLastOK", "5" } });
}

QStringList TestSampleEditor::errorsShown() const
{
    // The label holds HTML, so a '<' in an error arrives as &lt;.
    QString html = w<QLabel>("lblmessage")->text();
    const QString head = "<font color=red><b>";
    const QString tail = "</b></font>";
    // Any other text comes back as a single entry that cannot match an expected list, and QCOMPARE
    // prints it.
    if (!html.startsWith(head) || !html.endsWith(tail))
        return { "unexpected label text: " + html };
    // Strips the red bold wrapper and splits on <br>, giving one entry per error in the label's
    // order.
    return html.mid(head.size(), html.size() - head.size() - tail.size()).split("<br>");
}

void TestSampleEditor::sendMouse(QEvent::Type type, double x, Qt::MouseButtons buttons)
{
    // The vertical middle of the axis rect, so the press lands inside the plot whatever the
    // vertical ranges are.
    const QPointF pos(x, plot()->axisRect()->center().y());
    // A move carries no button of its own; buttons gives the ones held, as Qt expects for moves.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, pos, plot()->mapToGlobal(pos.toPoint()), button, buttons, Qt::NoModifier);
    // sendEvent delivers the event at once, so the chart has handled it when this returns.
    QCoreApplication::sendEvent(plot(), &event);
}

void TestSampleEditor::openNewSample()
{
    makeUsualProject();
    DlgCreateSample::Show("seqA", QString());
    // The editor is open and modal, and no box was raised for a sequence that has pressures.
    QVERIFY(editor() && editor()->isVisible() && editor()->isModal());
    QVERIFY(boxes->shown.isEmpty());
    // The form colours its own blue buttons: disabled, they do not look clickable.
    QCOMPARE(DisabledLooksEnabled(editor()).join(", "), QString());
    // From the sequence's configuration: Aa is given in millionths.
    QCOMPARE(w<QLineEdit>("edaa")->text(), QString("0.0023"));
    QCOMPARE(w<QLineEdit>("edexp")->text(), QString("1.36"));
    QCOMPARE(w<QLineEdit>("edvolimage")->text(), QString("0.56"));
    // A pixelsize of 73 shows as the area 73x73, while GetField gives back the stored 73.
    QCOMPARE(w<QLineEdit>("edpixelarea")->text(), QString("73x73"));
    QCOMPARE(editor()->GetField("pixelsize"), QString("73"));
    QCOMPARE(w<QLineEdit>("edfilename")->text(), QString("seqA"));
    // A new sample's name starts with the cruise part of the project's folder name followed by an
    // underscore, and stays editable.
    QCOMPARE(w<QLineEdit>("edSampleName")->text(), QString("mycruise_"));
    QVERIFY(!w<QLineEdit>("edSampleName")->isReadOnly());
    // The serial number is the sn part of the project's folder name.
    QCOMPARE(w<QLineEdit>("edSN")->text(), QString("000042lp"));
    // From the table's last sample: its cruise replaces the acronym; an empty
    // sample type is a depth sample; a blank integration time shows empty.
    QCOMPARE(w<QLineEdit>("edCruise")->text(), QString("MyCruise"));
    QCOMPARE(w<QLineEdit>("edShip")->text(), QString("Atalante"));
    QCOMPARE(w<QLineEdit>("edstationid")->text(), QString("st1"));
    QCOMPARE(w<QLineEdit>("edlatitude")->text(), QString("43.5"));
    QCOMPARE(w<QLineEdit>("edlatitudedec")->text(), QString("43.5"));
    QVERIFY(w<QRadioButton>("rbsampletypeP")->isChecked());
    QCOMPARE(w<QLineEdit>("edintegtime")->text(), QString());
    // The blank field's stored value is the text nan, which is also what a save writes for it.
    QCOMPARE(editor()->GetField("integrationtime"), QString("nan"));
    QCOMPARE(w<QLineEdit>("edFirstOK")->text(), QString());
    // Delete is offered only for stored samples and the sample ID button only for new ones;
    // openStoredSample shows the reverse.
    QVERIFY(!w<QPushButton>("btDeleteSample")->isVisibleTo(editor()));
    QVERIFY(w<QPushButton>("btShowSampleID")->isVisibleTo(editor()));
    // The message label stays hidden until a save is refused.
    QVERIFY(!w<QLabel>("lblmessage")->isVisibleTo(editor()));

    // Typed coordinates show their decimal form.
    set({ { "edlatitude", "-43°30 36" }, { "edlongitude", "7°15.5" } });
    // -43°30 36 gives -(43 + 30/60 + 36/3600) = -43.51, and 7°15.5 gives 7 + 15.5/60 = 7.25833 to
    // five decimals.
    QCOMPARE(editor()->GetField("latitude"), QString("-43.51"));
    QCOMPARE(editor()->GetField("longitude"), QString("7.25833"));
}

void TestSampleEditor::openStoredSample()
{
    makeUsualProject();
    DlgCreateSample::Show("seqA", "prev1");
    QVERIFY(editor()->isVisible());
    // prev1 is row 0 of the table.
    QCOMPARE(g_SampleRow, 0);
    QCOMPARE(w<QLineEdit>("edSampleName")->text(), QString("prev1"));
    // A stored sample's name is read-only.
    QVERIFY(w<QLineEdit>("edSampleName")->isReadOnly());
    QVERIFY(w<QPushButton>("btDeleteSample")->isVisibleTo(editor()));
    QVERIFY(!w<QPushButton>("btShowSampleID")->isVisibleTo(editor()));
    // Its range, 6 to 9, fills the limit fields.
    QCOMPARE(w<QLineEdit>("edFirstOK")->text(), QString("6"));
    QCOMPARE(w<QLineEdit>("edLastOK")->text(), QString("9"));
    QCOMPARE(w<QLineEdit>("edpixelarea")->text(), QString("73x73"));
    QCOMPARE(w<QLineEdit>("edcomment")->text(), QString("first cast"));
    QVERIFY(w<QRadioButton>("rbsampletypeP")->isChecked());
    QCOMPARE(w<QLineEdit>("edsampledatetime")->text(), QString("20210612-101506"));
    // The information rows of the first and last image.
    QCOMPARE(w<QLineEdit>("edfip")->text(), QString("70"));
    QCOMPARE(w<QLineEdit>("edfib1")->text(), QString("7"));
    QCOMPARE(w<QLineEdit>("edfit")->text(), QString("DATA"));
    QCOMPARE(w<QLineEdit>("edlip")->text(), QString("95"));
    QCOMPARE(w<QLineEdit>("edlib2")->text(), QString("20"));
    QCOMPARE(w<QLineEdit>("edlit")->text(), QString("BLACK"));
    QCOMPARE(w<QLabel>("lblblack1")->text(), QString("counts 64px"));
}

void TestSampleEditor::openingRefusals()
{
    makeProject({ { "mode3", "mode3_data.txt" }, { "nopress", "nopressure_data.txt" }, { "seqA", "editor_data.txt" } },
                { kPrev1 });
    // A mode 3 sequence is refused before the editor shows. The critical box has no parent because
    // the editor is not open.
    DlgCreateSample::Show("mode3", QString());
    QVERIFY(!editor()->isVisible());
    QCOMPARE(boxes->titles(), QStringList({ "Save_images mode not allowed" }));
    QCOMPARE(boxes->shown[0].icon, QMessageBox::Critical);
    QVERIFY(!boxes->shown[0].parent);
    QCOMPARE(BoxCapture::textOf(boxes->shown[0]),
             QString("This sequence use Save_images mode 3 (full : no process), it's not allowed to create sample "
                     "from this kind of sequence."));

    // An unknown stored sample name is refused the same way, and the editor stays hidden.
    DlgCreateSample::Show("seqA", "nosuchsample");
    QVERIFY(!editor()->isVisible());
    QCOMPARE(boxes->titles().last(), QString("Invalid sample"));
    QCOMPARE(BoxCapture::textOf(boxes->shown.last()), QString("This sample doesn't exist in the sample header file."));

    // A sequence without any pressure warns and opens all the same.
    DlgCreateSample::Show("nopress", QString());
    QVERIFY(editor()->isVisible());
    QCOMPARE(boxes->titles().last(), QString("No pressure data"));
    // This warning's parent is the editor, which is open.
    QCOMPARE(boxes->shown.last().parent, editor());
}

void TestSampleEditor::lastProcessedSearch()
{
    makeUsualProject();
    // Editing prev1: prev2 (ending at 13) is the other sample of seqA.
    DlgCreateSample::Show("seqA", "prev1");
    // Close dismisses the box without taking the number, so prev1's first image stays 6.
    boxes->answers << QMessageBox::Close;
    w<QPushButton>("BtSearchMaxLI")->click();
    QCOMPARE(BoxCapture::textOf(boxes->shown.last()), QString("The last image currently processed is #13"));
    // The box's Save button is relabelled Use it; answering Save takes the proposal.
    QCOMPARE(boxes->shown.last().buttonTexts.value(QMessageBox::Save), QString("Use it"));
    QCOMPARE(w<QLineEdit>("edFirstOK")->text(), QString("6"));

    // No sample of seqB yet: #-1, and "Use it" proposes its whole sequence.
    DlgCreateSample::Show("seqB", QString());
    // Save is the Use it answer.
    boxes->answers << QMessageBox::Save;
    w<QPushButton>("BtSearchMaxLI")->click();
    QCOMPARE(BoxCapture::textOf(boxes->shown.last()), QString("The last image currently processed is #-1"));
    // With nothing processed (-1), the proposal fills in 0 and 2 for seqB's fixture.
    QCOMPARE(w<QLineEdit>("edFirstOK")->text(), QString("0"));
    QCOMPARE(w<QLineEdit>("edLastOK")->text(), QString("2"));
}

void TestSampleEditor::rangeDetection_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("type"); // "P", "T" or "" (neither checked)
    QTest::addColumn<QString>("box");  // the warning's title, "" for none
    QTest::addColumn<QString>("first"); // "1" and "2" were there before
    QTest::addColumn<QString>("last");
    // Deep black counts 10, 12, 8, 10: threshold 10 + 5 * sqrt(2). Lit, 'E'
    // and pressure-less images are left out of the statistics but keep
    // their image numbers; 80.0 is shallow.
    QTest::newRow("ascent") << "ascent_data.txt" << "P" << "" << "0" << "8";
    QTest::newRow("descent") << "descent_data.txt" << "P" << "" << "4" << "10";
    // 14 black images: the first shallow count (30) crosses alone, the
    // window of 10 only one image later.
    QTest::newRow("smoothed") << "smoothed_data.txt" << "P" << "" << "0" << "9";
    // When the limit is not reached, a range is still taken, with a warning, and the fields move
    // to 0 and 7.
    QTest::newRow("limit not reached") << "limit_data.txt" << "P" << "Limit not reached" << "0" << "7";
    // Rows with any other warning leave the fields at the 1 and 2 set before the click.
    QTest::newRow("no direction") << "nodirection_data.txt" << "P" << "No direction" << "1" << "2";
    QTest::newRow("no deep data") << "nopressure_data.txt" << "P" << "No deep data" << "1" << "2";
    // Shallow images exist, but lit, 'E' or without pressure: none is kept.
    QTest::newRow("only deep") << "onlydeep_data.txt" << "P" << "Only deep" << "1" << "2";
    QTest::newRow("empty sequence") << "empty_data.txt" << "P" << "Empty sequence" << "1" << "2";
    // A time sample needs no pressure: nopressure_data.txt gives 0 to 4 with no warning, where a
    // depth sample is warned that there is no deep data.
    QTest::newRow("time sample") << "nopressure_data.txt" << "T" << "" << "0" << "4";
    // With neither type checked, detection is refused until one is chosen.
    QTest::newRow("no type") << "ascent_data.txt" << "" << "Sample Type Required" << "1" << "2";
}

void TestSampleEditor::rangeDetection()
{
    QFETCH(QString, fixture);
    QFETCH(QString, type);
    QFETCH(QString, box);
    QFETCH(QString, first);
    QFETCH(QString, last);
    // A project without samples: a new sample starts with neither type checked.
    makeProject({ { "seq", fixture } }, {});
    DlgCreateSample::Show("seq", QString());
    // Opening may raise boxes of its own, such as the missing-pressure warning, so they are
    // cleared before the detection's boxes are compared.
    boxes->shown.clear();
    if (!type.isEmpty())
        set({ { "rbsampletype" + type, "1" } });
    set({ { "edFirstOK", "1" }, { "edLastOK", "2" } });
    // Selected beforehand, so the check below can see a detection that took a range deselect it.
    g_FirstLimitLine->setSelected(true);

    w<QPushButton>("btDetectRange")->click();
    // At most one box is raised: its title is compared, or none.
    QCOMPARE(boxes->titles(), box.isEmpty() ? QStringList() : QStringList({ box }));
    if (!box.isEmpty()) {
        // Detection warnings carry the Warning icon and are owned by the editor.
        QCOMPARE(boxes->shown[0].icon, QMessageBox::Warning);
        QCOMPARE(boxes->shown[0].parent, editor());
    }
    QCOMPARE(w<QLineEdit>("edFirstOK")->text(), first);
    QCOMPARE(w<QLineEdit>("edLastOK")->text(), last);
    // Whenever the fields moved, the limit lines moved with them to the new first and last images.
    if (box.isEmpty() || box == "Limit not reached") {
        QVERIFY(!g_FirstLimitLine->selected());
        QCOMPARE(g_FirstLimitLine->start->coords().x(), first.toDouble());
        QCOMPARE(g_LastLimitLine->start->coords().x(), last.toDouble());
    }
}

// Each row changes some fields of the valid new sample from fillValidNewSample and lists the
// errors expected, in the label's order.
void TestSampleEditor::saveRefused_data()
{
    QTest::addColumn<Fields>("fields");
    QTest::addColumn<QStringList>("errors");
    const QString allMissing = "All pressure data are missing in the selected images of the sequence.\n If you want "
                               "to create a sample, correct the file or select the TIME option and fill in the "
                               "INTEGRATION TIME and the INSTRUMENT DEPTH fields first.";
    QTest::newRow("name format") << Fields { { "edSampleName", "my cruise" } }
                                 << QStringList { "Field 'Sample Name' has an invalid format, allowed char are : "
                                                  "Letter, figures, _" };
    QTest::newRow("name is the cruise") << Fields { { "edSampleName", "MYCRUISE_" } }
                                        << QStringList { "Field 'Sample Name' must not just be equal to the project "
                                                         "cruise name." };
    // prev1 is a stored sample of the project, so the name is taken.
    QTest::newRow("name exists") << Fields { { "edSampleName", "prev1" } }
                                 << QStringList { "This 'Sample Name' Already exists" };
    // Both fields are checked, and each is refused for its ';', which is the table's separator.
    QTest::newRow("separator") << Fields { { "edShip", "a;b" }, { "edcomment", "x;y" } }
                               << QStringList { "Field 'comment' character ';' is forbiden",
                                                "Field 'ship' character ';' is forbiden" };
    // 43 without degree marks has no unit, so the decimal latitude stays empty and the field
    // counts as missing.
    QTest::newRow("degrees alone") << Fields { { "edlatitude", "43" } }
                                   << QStringList { "Field 'latitude' is required" };
    QTest::newRow("depth not a number") << Fields { { "edconstantdepth", "deep" } }
                                        << QStringList { "Field 'constantdepth' must be a valid number" };
    QTest::newRow("time without integration")
        << Fields { { "rbsampletypeT", "1" } }
        << QStringList { "Field 'integrationtime' is required" };
    // Emptying the range also empties the date taken from the first image, hence the four errors.
    QTest::newRow("no range") << Fields { { "edFirstOK", "" }, { "edLastOK", "" } }
                              << QStringList { "Field 'endimg' is required", "Field 'firstimage' is required",
                                               "Field 'sampledatetime' is required", "Last image &lt; first image" };
    // A one-image range is refused with the same message as a last image before the first.
    QTest::newRow("one image") << Fields { { "edFirstOK", "2" }, { "edLastOK", "2" } }
                               << QStringList { "Last image &lt; first image" };
    // seqA has images 0 to 13, so 14 is past the end; the pressure count still runs and adds its
    // own error.
    QTest::newRow("past the end")
        << Fields { { "edLastOK", "14" } }
        << QStringList { "Last image after the last available image (must be &lt; 14)",
                         "3 missing pressure data over the 14 images in the data file of the sequence.\nThe sample "
                         "cannot be created !!!\nCorrect the file before trying again to create a sample" };
    // Images 7, 8 and 9 of seqA are all black ones, as chartGraphs shows, so the selection holds
    // no lit image.
    QTest::newRow("no lit image") << Fields { { "edFirstOK", "7" }, { "edLastOK", "9" } }
                                  << QStringList { "No valid images in your selection, at leat one image ok with "
                                                   "flash is required" };
    // Image 10 has no pressure and image 9 has one: one missing over two.
    QTest::newRow("some pressures missing")
        << Fields { { "edFirstOK", "9" }, { "edLastOK", "10" } }
        << QStringList { "1 missing pressure data over the 2 images in the data file of the sequence.\nThe sample "
                         "cannot be created !!!\nCorrect the file before trying again to create a sample" };
    // Images 10 to 12 are all without pressure, so no depth sample can be made from them.
    QTest::newRow("no pressure, depth sample") << Fields { { "edFirstOK", "10" }, { "edLastOK", "12" } }
                                               << QStringList { allMissing };
    // A time sample also needs its constant depth before missing pressures are accepted;
    // saveAccepted shows the same range passing once the depth is given.
    QTest::newRow("no pressure, time sample without depth")
        << Fields { { "edFirstOK", "10" }, { "edLastOK", "12" }, { "rbsampletypeT", "1" }, { "edintegtime", "10" } }
        << QStringList { allMissing };
}

void TestSampleEditor::saveRefused()
{
    QFETCH(Fields, fields);
    QFETCH(QStringList, errors);
    makeUsualProject();
    // The table's bytes before the attempt, to compare afterwards.
    const QByteArray before = TestFiles::Read(tablePath());
    fillValidNewSample();
    set(fields);
    // Counts ProjectUpdated, which a save that goes through emits once.
    QSignalSpy updated(g_Project, &Project::ProjectUpdated);
    w<QPushButton>("btsavemetadata")->click();
    // The label must list exactly these errors, in this order.
    QCOMPARE(errorsShown(), errors);
    QVERIFY(w<QLabel>("lblmessage")->isVisible());
    QVERIFY(editor()->isVisible());
    QVERIFY(boxes->shown.isEmpty());
    // A refused save changes nothing: the file keeps the same bytes, memory still holds two rows,
    // and neither an update nor a box comes.
    QCOMPARE(TestFiles::Read(tablePath()), before);
    QCOMPARE(g_Project->meta.rows.size(), 2);
    QCOMPARE(updated.count(), 0);
}

void TestSampleEditor::saveAccepted()
{
    makeUsualProject();
    // Made before the save, so the one update the save emits is counted.
    QSignalSpy updated(g_Project, &Project::ProjectUpdated);
    fillValidNewSample();
    // A whole degree comes out of the conversion as "43" and "0": a position like any other.
    set({ { "edlatitude", "43°0 0" }, { "edlongitude", "0.0" }, { "edctdfilename", "ctd01.cnv" } });
    w<QPushButton>("btsavemetadata")->click();
    // The label stays hidden; if it does not, its text is printed.
    QVERIFY2(!w<QLabel>("lblmessage")->isVisible(), qPrintable(w<QLabel>("lblmessage")->text()));
    QVERIFY(!editor()->isVisible());
    QCOMPARE(updated.count(), 1);
    // The new row is appended after prev1 and prev2, at index 2.
    QCOMPARE(g_SampleRow, 2);

    // The table is read again from disk with its ';' separator, so what is checked is what was
    // written.
    RAMCsv disk(";");
    QVERIFY(disk.LoadFile(tablePath()));
    QCOMPARE(disk.rows.size(), 3);
    // Whole degrees are stored without decimals and blank numeric fields as nan. The type is P and
    // the cruise is taken over from the last sample, while sampledatetime is the time of image 0.
    const QMap<QString, QString> expected = {
        { "profileid", "mycruise_1" }, { "filename", "seqA" },      { "firstimage", "0" },
        { "endimg", "5" },             { "latitude", "43" },        { "longitude", "0" },
        { "aa", "0.0023" },            { "pixelsize", "73" },       { "sampletype", "P" },
        { "integrationtime", "nan" },  { "constantdepth", "nan" },  { "cruise", "MyCruise" },
        { "ctdrosettefilename", "ctd01.cnv" }, { "sampledatetime", "20210612-101500" }, { "bottomdepth", "nan" },
    };
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it)
        QCOMPARE(disk.GetValue(2, it.key()), it.value());

    // Opened again, the stored whole degrees show and save again.
    DlgCreateSample::Show("seqA", "mycruise_1");
    QCOMPARE(w<QLineEdit>("edlatitudedec")->text(), QString("43"));
    QCOMPARE(w<QLineEdit>("edlongitudedec")->text(), QString("0"));
    // Saving the stored sample again, unchanged, also goes through.
    w<QPushButton>("btsavemetadata")->click();
    QVERIFY2(!editor()->isVisible(), qPrintable(w<QLabel>("lblmessage")->text()));

    // A time sample at a constant depth needs no pressure.
    DlgCreateSample::Show("seqA", QString());
    set({ { "edSampleName", "mycruise_2" }, { "edFirstOK", "10" }, { "edLastOK", "12" }, { "rbsampletypeT", "1" },
          { "edintegtime", "10" }, { "edconstantdepth", "25.5" } });
    boxes->answers << QMessageBox::Save; // prev2 holds images 9..13
    w<QPushButton>("btsavemetadata")->click();
    QVERIFY2(!editor()->isVisible(), qPrintable(w<QLabel>("lblmessage")->text()));
    QVERIFY(disk.LoadFile(tablePath()));
    // Row 3 comes after prev1, prev2 and mycruise_1.
    QCOMPARE(disk.GetValue(3, "sampletype"), QString("T"));
    QCOMPARE(disk.GetValue(3, "constantdepth"), QString("25.5"));
}

void TestSampleEditor::typedPositionReachesTheOdvLine_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored"); // empty: the save is refused
    QTest::addColumn<QString>("odv");
    // Typed in degrees, minutes and seconds, a whole degree is stored as 43 and exported as 43.
    QTest::newRow("whole degree, dms") << "43°0 0" << "43" << "43";
    QTest::newRow("whole degree, decimal") << "43.0" << "43" << "43";
    // A bare 0 has no unit and is refused, so nothing is stored or exported.
    QTest::newRow("no unit") << "0" << "" << "";
    // A signed zero is stored as 0, not -0.
    QTest::newRow("zero with a sign") << "-0°00 00" << "0" << "0";
    // The sign applies to the whole position even though the degrees are zero: -(0 + 30/60) =
    // -0.5.
    QTest::newRow("west of zero") << "-0°30 00" << "-0.5" << "-0.5";
    QTest::newRow("decimal") << "43.5" << "43.5" << "43.5";
}

// From the latitude typed in the editor, through its save check and the
// particle processing, to the station's fields of the ODV line.
void TestSampleEditor::typedPositionReachesTheOdvLine()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QFETCH(QString, odv);
    // The project folder is used by the processing and export below.
    const QString p = makeUsualProject();
    fillValidNewSample();
    set({ { "edlatitude", typed }, { "edlongitude", "7.25" } });
    w<QPushButton>("btsavemetadata")->click();
    if (stored.isEmpty()) {
        // A bare number has no unit: its decimal field stays empty.
        QCOMPARE(errorsShown(), QStringList { "Field 'latitude' is required" });
        return;
    }
    QVERIFY2(!editor()->isVisible(), qPrintable(w<QLabel>("lblmessage")->text()));
    RAMCsv disk(";");
    QVERIFY(disk.LoadFile(tablePath()));
    QCOMPARE(disk.GetValue(2, "latitude"), stored);

    // Processes the saved sample's data, which reads the stored latitude back.
    QVERIFY(SampleDataProcessor(p, "mycruise_1").ProcessData());
    // A separate Project loaded from the folder, so the export works from what is on disk rather
    // than from g_Project's memory.
    Project project;
    project.Load(p, true);
    OdvExportSampleFile(project, "mycruise_1");
    const QList<QByteArray> lines = TestFiles::Read(p + "/results/mycruise_1_odv.txt").split('\n');
    // At least eight lines are needed for the station line to be read.
    QVERIFY(lines.size() > 7);
    // The line at index 7 belongs to the station. Split at ';', its field 2 holds the sample name,
    // 9 the latitude and 10 the longitude. value() gives an empty array for a missing field, so a
    // short line fails the comparison instead of crashing.
    const QList<QByteArray> station = lines[7].split(';');
    QCOMPARE(QString::fromLatin1(station.value(2)), QString("mycruise_1"));
    QCOMPARE(QString::fromLatin1(station.value(9)), odv);
    QCOMPARE(QString::fromLatin1(station.value(10)), QString("7.25"));
}

void TestSampleEditor::saveOverlap()
{
    makeUsualProject();
    const QByteArray before = TestFiles::Read(tablePath());
    fillValidNewSample();
    set({ { "edLastOK", "6" } }); // prev1 starts at 6
    // Cancel declines to continue after the overlap warning.
    boxes->answers << QMessageBox::Cancel;
    w<QPushButton>("btsavemetadata")->click();
    QCOMPARE(boxes->titles(), QStringList({ "Image in 2 sample" }));
    QCOMPARE(BoxCapture::textOf(boxes->shown[0]),
             QString("Some image selected by the current sample are also available in at least sample 'prev1'.\n"
                     "Do you want to continue ?"));
    // Cancel is the default, so a plain Enter does not save an overlapping sample.
    QCOMPARE(boxes->shown[0].defaultButton, QMessageBox::Cancel);
    QVERIFY(editor()->isVisible());
    // Once declined, the save has changed neither the file nor the rows in memory.
    QCOMPARE(TestFiles::Read(tablePath()), before);
    QCOMPARE(g_Project->meta.rows.size(), 2);

    // Save accepts the overlap, and the sample is written as a third row.
    boxes->answers << QMessageBox::Save;
    w<QPushButton>("btsavemetadata")->click();
    QVERIFY(!editor()->isVisible());
    QCOMPARE(g_Project->meta.rows.size(), 3);
    QVERIFY(TestFiles::Read(tablePath()) != before);

    // The sample being edited never overlaps itself; a stored row without
    // an end (read 0) still meets a range holding its first image.
    DlgCreateSample::Show("seqA", "mycruise_1");
    // mycruise_1 now covers 0 to 6 and meets prev1 at image 6; it is not counted against itself.
    QCOMPARE(editor()->FindOverlappingSample(), QString("prev1"));
    set({ { "edFirstOK", "0" }, { "edLastOK", "3" } });
    // 0 to 3 is clear of prev1 at 6 and of prev2 at 9.
    QCOMPARE(editor()->FindOverlappingSample(), QString());
    // In memory only, prev2 (row 1) gets first image 2 and no end, so the range 0 to 3, which
    // holds image 2, meets it.
    g_Project->meta.SetValue(1, "firstimage", "2");
    g_Project->meta.SetValue(1, "endimg", "");
    QCOMPARE(editor()->FindOverlappingSample(), QString("prev2"));
}

void TestSampleEditor::resultsDiscardedOnlyOnCompletedSave()
{
    const QString p = makeUsualProject();
    // prev1's result archives give the discarding question something to remove.
    const QString particles = p + "/vindata/prev1/prev1_Particule.zip";
    const QString images = p + "/vindata/prev1/prev1_Images.zip";
    TestProject::Touch(particles, "zip");
    TestProject::Touch(images, "zip");
    const QByteArray before = TestFiles::Read(tablePath());

    // prev1 (6..9) meets prev2 (9..13): both questions come before anything goes.
    DlgCreateSample::Show("seqA", "prev1");
    // Save agrees to discard the results and Cancel then refuses the overlap, so the whole save
    // stops.
    boxes->answers << QMessageBox::Save << QMessageBox::Cancel;
    w<QPushButton>("btsavemetadata")->click();
    QCOMPARE(boxes->titles(), QStringList({ "Result discarding", "Image in 2 sample" }));
    QCOMPARE(BoxCapture::textOf(boxes->shown[0]),
             QString("As you have modified Metadata, result files will be erased.\nDo you want to continue ?"));
    // The archives still stand and the table is unchanged, even though the first answer agreed to
    // discard them.
    QVERIFY(QFile::exists(particles) && QFile::exists(images));
    QCOMPARE(TestFiles::Read(tablePath()), before);

    // Discard, given to the first question, also stops the save with the results in place.
    boxes->answers << QMessageBox::Discard;
    w<QPushButton>("btsavemetadata")->click();
    QVERIFY(QFile::exists(particles) && QFile::exists(images));

    // Save to both questions this time, with a changed comment to store.
    boxes->answers << QMessageBox::Save << QMessageBox::Save;
    set({ { "edcomment", "second look" } });
    w<QPushButton>("btsavemetadata")->click();
    QVERIFY(!editor()->isVisible());
    // Only now, with the table written, are both archives gone.
    QVERIFY(!QFile::exists(particles) && !QFile::exists(images));
    RAMCsv disk(";");
    QVERIFY(disk.LoadFile(tablePath()));
    // Still two rows, with prev1 at row 0 carrying the new comment.
    QCOMPARE(disk.rows.size(), 2);
    QCOMPARE(disk.GetValue(0, "comment"), QString("second look"));
}

void TestSampleEditor::unwritableTableKeepsEverything()
{
    const QString p = makeUsualProject();
    const QString particles = p + "/vindata/prev1/prev1_Particule.zip";
    TestProject::Touch(particles, "zip");
    const QByteArray before = TestFiles::Read(tablePath());
    // Kept so the folder can be made writable again at the end.
    const QFileDevice::Permissions writable = QFile(p + "/meta").permissions();
    // Without write permission on meta, no file can be created or renamed in it, so the table
    // cannot be replaced.
    QFile(p + "/meta").setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // Permissions do not bind root: a file-size cap of 0 makes the write fail there too.
    std::unique_ptr<FileSizeLimit> cap;
    // A geteuid() of 0 means root.
    if (geteuid() == 0)
        cap = std::make_unique<FileSizeLimit>(0);

    fillValidNewSample();
    w<QPushButton>("btsavemetadata")->click();
    // One critical box says the sample was not saved.
    QCOMPARE(boxes->titles(), QStringList({ "Sample not saved" }));
    QCOMPARE(boxes->shown[0].icon, QMessageBox::Critical);
    // With the file system's reason.
    const QString reason = cap ? FileSizeLimit::Reason() : QString::fromLocal8Bit(std::strerror(EACCES));
    QVERIFY2(BoxCapture::textOf(boxes->shown[0]).contains("could not be written: " + reason),
             qPrintable(BoxCapture::textOf(boxes->shown[0])));
    // The editor stays open with the typed values, the new sample unsaved (row -1) and the rows in
    // memory unchanged.
    QVERIFY(editor()->isVisible());
    QCOMPARE(g_SampleRow, -1);
    QCOMPARE(g_Project->meta.rows.size(), 2);

    // A stored sample with results: the results stay when the table does.
    DlgCreateSample::Show("seqA", "prev1");
    set({ { "edcomment", "changed" } });
    boxes->answers << QMessageBox::Save << QMessageBox::Save;
    w<QPushButton>("btsavemetadata")->click();
    QCOMPARE(boxes->titles().last(), QString("Sample not saved"));
    // The results stay because the table was not written.
    QVERIFY(QFile::exists(particles));
    // The row in memory keeps the old comment too.
    QCOMPARE(g_Project->meta.GetValue(0, "comment"), QString("first cast"));

    // Yes confirms the delete, which must fail the same way.
    boxes->answers << QMessageBox::Yes;
    w<QPushButton>("btDeleteSample")->click();
    QCOMPARE(boxes->titles().last(), QString("Sample not deleted"));
    const QString deleteText = BoxCapture::textOf(boxes->shown.last());
    // The reason is followed by the sentence that nothing was removed.
    QVERIFY2(deleteText.contains("could not be written: " + reason)
                 && deleteText.endsWith("\nThe sample and its result files are kept."),
             qPrintable(deleteText));
    QVERIFY(editor()->isVisible());
    QVERIFY(QFile::exists(particles));
    QCOMPARE(g_Project->meta.rows.size(), 2);

    // The cap is dropped and the permissions are restored, which also lets the temporary folder be
    // removed at cleanup.
    cap.reset();
    QFile(p + "/meta").setPermissions(writable);
    // The table is byte for byte as it was before all three attempts.
    QCOMPARE(TestFiles::Read(tablePath()), before);
}

// A save or a delete that fails after it set the sample's results aside (the
// table cannot be written, or another archive cannot go aside) puts them
// back; what cannot take its name back (something else took it meanwhile)
// stands aside, where the next save or delete of a sample or opening of the
// project removes it: the reason says which and where, so that the operator
// can rename it back in time, and no box says the results are kept. A delete
// whose results folder cannot go aside at all keeps the sample and its
// results where they are, and says so.
void TestSampleEditor::resultsThatCannotGoBackAreNamed_data()
{
    QTest::addColumn<bool>("deleting"); // through the editor's box, else a save
    // The name aside of the images (in a save) or of the results folder (in a
    // delete) is taken as they go, else the table cannot be written.
    QTest::addColumn<bool>("asideTaken");
    QTest::addColumn<QString>("particlesStand"); // in the project
    QTest::addColumn<QString>("imagesStand");
    QTest::addColumn<QString>("expected"); // {p} the project, {efbig} and {eexist} the system's reasons
    const QString unwritable
        = "The sample header file {p}/meta/zem6_header_sn000042lp_2021_mycruise.txt could not be written: {efbig}.";
    // later and stranded are the tails shared by the expected texts.
    const QString later = " by hand before the next save or delete of a sample, or the next opening of the project, "
                          "which removes ";
    // A set-aside name is the original's name with a leading dot and a .discarded suffix, in the
    // same folder: prev1_Particule.zip stands as .prev1_Particule.zip.discarded.
    const QString stranded = " These result files could not be put back: {p}/vindata/prev1/prev1_Particule.zip stands "
                             "as {p}/vindata/prev1/.prev1_Particule.zip.discarded. Rename them back" + later + "them.";
    // The particles went aside and the cap then made the table write fail. The images stand back
    // at their own name, but the particles could not return to theirs.
    QTest::newRow("save, the table unwritable")
        << false << false << "vindata/prev1/.prev1_Particule.zip.discarded" << "vindata/prev1/prev1_Images.zip"
        << unwritable + stranded;
    // The images' aside name is taken, so their rename fails with EEXIST; the particles, already
    // aside, cannot go back either.
    QTest::newRow("save, an archive that cannot go aside")
        << false << true << "vindata/prev1/.prev1_Particule.zip.discarded" << "vindata/prev1/prev1_Images.zip"
        << "These result files could not be erased: {p}/vindata/prev1/prev1_Images.zip (Unable to rename "
           "{p}/vindata/prev1/prev1_Images.zip to {p}/vindata/prev1/.prev1_Images.zip.discarded : {eexist})"
            + stranded;
    // In a delete the whole prev1 folder goes aside as .prev1.discarded and is stranded there with
    // its files inside.
    QTest::newRow("delete, the table unwritable")
        << true << false << "vindata/.prev1.discarded/prev1_Particule.zip"
        << "vindata/.prev1.discarded/prev1_Images.zip"
        << unwritable + " The result folder could not be put back: {p}/vindata/prev1 stands as "
                        "{p}/vindata/.prev1.discarded. Rename it back" + later + "it.\n"
                        "The sample is kept in the table; its result files stand as {p}/vindata/.prev1.discarded.";
    // The folder's aside name is taken, so nothing moves and the sample keeps its results.
    QTest::newRow("delete, the results folder cannot go aside")
        << true << true << "vindata/prev1/prev1_Particule.zip" << "vindata/prev1/prev1_Images.zip"
        << "The result folder {p}/vindata/prev1 could not be removed: Unable to rename {p}/vindata/prev1 to "
           "{p}/vindata/.prev1.discarded : {eexist}\nThe sample and its result files are kept.";
}

void TestSampleEditor::resultsThatCannotGoBackAreNamed()
{
    QFETCH(bool, deleting);
    QFETCH(bool, asideTaken);
    QFETCH(QString, particlesStand);
    QFETCH(QString, imagesStand);
    QFETCH(QString, expected);
    const QString p = makeUsualProject();
    const QString particles = p + "/vindata/prev1/prev1_Particule.zip";
    const QString images = p + "/vindata/prev1/prev1_Images.zip";
    TestProject::Touch(particles, "particles");
    TestProject::Touch(images, "images");
    const QByteArray table = TestFiles::Read(tablePath());
    if (deleting) {
        // A delete goes through the editor and its confirmation box, answered Yes.
        DlgCreateSample::Show("seqA", "prev1");
        boxes->answers << QMessageBox::Yes;
    }
    // Once the results went aside the table cannot be written; something
    // takes the name they go back to as they go back (or the name aside of
    // what goes aside last as it goes).
    const QString back = deleting ? p + "/vindata/prev1" : particles;
    const QString last = deleting ? back : images;
    std::unique_ptr<FileSizeLimit> cap;
    // Called at each FileSync step; only renames matter here.
    FileSync::SetObserver([&](FileSync::Step step, const QString& from, const QString& to) {
        if (step != FileSync::Step::Rename)
            return;
        // The first rename of back sets a cap of 0, so the table write that follows fails. back is
        // the particles going aside in a save, or the prev1 folder in a delete. No cap is set when
        // the aside name is to be taken instead.
        if (from == back && !asideTaken && !cap)
            cap = std::make_unique<FileSizeLimit>(0);
        // A rename to back is the way home, so a file is made at that name first and the rename
        // fails. With asideTaken, the target of last's rename is made as well, so that rename
        // fails too.
        if (to == back || (asideTaken && from == last))
            TestProject::Touch(to);
    });
    // Removes the observer on every way out of this slot, a failed check included, so later cases
    // run without it.
    const auto noObserver = qScopeGuard([] { FileSync::SetObserver({}); });
    QString error;
    int row = 0;
    // The save goes straight to SampleStore: it narrows prev1 (row 0) to end at 8 and discards its
    // results.
    if (deleting)
        w<QPushButton>("btDeleteSample")->click();
    else
        QVERIFY(!SampleStore::Save(*g_Project, row, { { "profileid", "prev1" }, { "endimg", "8" } }, &error,
                                   SampleStore::Results::Discard));
    // One of the two failures must have been set up; otherwise the case could pass for another
    // reason.
    QVERIFY(asideTaken || (cap && cap->active));
    // The cap is lifted before the files are read back.
    cap.reset();
    if (deleting) {
        QCOMPARE(boxes->titles(), QStringList({ "Delete sample ?", "Sample not deleted" }));
        // For a delete, the reason is the text of the second box.
        error = BoxCapture::textOf(boxes->shown[1]);
    }
    // Whole, since the texts differ at their ends; the project's folder as {p}.
    error.replace(QDir::toNativeSeparators(p), "{p}");
    expected.replace("{efbig}", FileSizeLimit::Reason())
        .replace("{eexist}", QString::fromLocal8Bit(std::strerror(EEXIST)));
    QVERIFY2(error == expected, qPrintable("\n   error:    " + error + "\n   expected: " + expected));
    // Each result file is found, by its content, where the expected row says it stands.
    QCOMPARE(TestFiles::Read(p + "/" + particlesStand), QByteArray("particles"));
    QCOMPARE(TestFiles::Read(p + "/" + imagesStand), QByteArray("images"));
    QCOMPARE(g_Project->meta.rows.size(), 2);
    // prev1 keeps its end of 9 in memory, and the table file is unchanged.
    QCOMPARE(g_Project->meta.GetValue(0, "endimg"), QString("9"));
    QCOMPARE(TestFiles::Read(tablePath()), table);
}

void TestSampleEditor::deleteSample_data()
{
    QTest::addColumn<bool>("linked");
    QTest::newRow("results folder") << false;
    // Results kept outside the project: only the link may go.
    QTest::newRow("results folder linked in from elsewhere") << true;
}

void TestSampleEditor::deleteSample()
{
    QFETCH(bool, linked);
    const QString p = makeUsualProject();
    // A sibling of the project folder, so it lies outside the project.
    const QString outside = p + "_outside/prev1";
    TestProject::Touch((linked ? outside : p + "/vindata/prev1") + "/prev1_Particule.zip", "zip");
    TestProject::Touch(p + "/vindata/prev2/prev2_Particule.zip", "zip");
    // vindata/prev1 becomes a link to that folder.
    if (linked)
        QVERIFY(QFile::link(outside, p + "/vindata/prev1"));
    const QByteArray before = TestFiles::Read(tablePath());
    QSignalSpy updated(g_Project, &Project::ProjectUpdated);

    DlgCreateSample::Show("seqA", "prev1");
    // No to the confirmation, so the delete does not happen.
    boxes->answers << QMessageBox::No;
    w<QPushButton>("btDeleteSample")->click();
    QCOMPARE(boxes->titles(), QStringList({ "Delete sample ?" }));
    // The default button is Cancel, so a plain Enter does not delete.
    QCOMPARE(boxes->shown[0].defaultButton, QMessageBox::Cancel);
    QVERIFY(editor()->isVisible());
    QCOMPARE(TestFiles::Read(tablePath()), before);

    boxes->answers << QMessageBox::Yes;
    w<QPushButton>("btDeleteSample")->click();
    // After Yes, the editor closes and one update is emitted.
    QVERIFY(!editor()->isVisible());
    QCOMPARE(updated.count(), 1);
    // Checked both ways because exists() follows a link. A link still pointing at the outside
    // folder would show as existing, while one left dangling would not; isSymLink catches the
    // latter.
    QVERIFY(!QFileInfo::exists(p + "/vindata/prev1"));
    QVERIFY(!QFileInfo(p + "/vindata/prev1").isSymLink());
    QCOMPARE(QFileInfo::exists(outside + "/prev1_Particule.zip"), linked);
    // prev2's results are untouched.
    QVERIFY(QFileInfo::exists(p + "/vindata/prev2/prev2_Particule.zip"));
    RAMCsv disk(";");
    QVERIFY(disk.LoadFile(tablePath()));
    QCOMPARE(disk.rows.size(), 1);
    QCOMPARE(disk.GetValue(0, "profileid"), QString("prev2"));
    // There is one backup, named after the table with .backup_ and an 8-digit and a 6-digit stamp.
    // It holds the table as it was before the delete.
    const QStringList backups = QDir(p + "/meta").entryList({ "*.backup_*" }, QDir::Files);
    QCOMPARE(backups.size(), 1);
    QVERIFY(QRegularExpression("^zem6_header_sn000042lp_2021_mycruise\\.txt\\.backup_\\d{8}_\\d{6}$")
                .match(backups[0]).hasMatch());
    QCOMPARE(TestFiles::Read(p + "/meta/" + backups[0]), before);
}

void TestSampleEditor::deleteHostileName()
{
    // A stored sample named "..": joined to vindata, it names vindata's parent, which is the
    // project folder itself.
    TestProject::Sample hostile = kPrev1;
    hostile["profileid"] = "..";
    const QString p = makeProject({ { "seqA", "editor_data.txt" } }, { hostile });
    TestProject::Touch(p + "/vindata/other/other_Particule.zip", "zip");
    DlgCreateSample::Show("seqA", "..");
    QVERIFY(editor()->isVisible());
    boxes->answers << QMessageBox::Yes;
    w<QPushButton>("btDeleteSample")->click();
    // Its row is deleted, while another sample's results and the sequence's raw data are still
    // there.
    QVERIFY(!editor()->isVisible());
    QCOMPARE(g_Project->meta.rows.size(), 0);
    QVERIFY(QFileInfo::exists(p + "/vindata/other/other_Particule.zip"));
    QVERIFY(QFileInfo::exists(p + "/raw/seqA/seqA_data.txt"));
}

void TestSampleEditor::deleteStopsWithoutItsBackup()
{
    const QString p = makeUsualProject();
    TestProject::Touch(p + "/vindata/prev1/prev1_Particule.zip", "zip");
    const QByteArray before = TestFiles::Read(tablePath());
    // Every entry of meta, hidden ones included, to compare after the failure.
    const QStringList metaBefore = QDir(p + "/meta").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    // The disk one byte short of the table: the smaller table would fit, its backup does not.
    DlgCreateSample::Show("seqA", "prev1");
    boxes->answers << QMessageBox::Yes;
    {
        FileSizeLimit cap(rlim_t(before.size() - 1));
        QVERIFY(cap.active);
        // Yes was queued before, so the confirmation is answered inside the capped scope.
        w<QPushButton>("btDeleteSample")->click();
    }
    QCOMPARE(boxes->titles(), QStringList({ "Delete sample ?", "Sample not deleted" }));
    // The box names the backup and the system's reason.
    QVERIFY2(BoxCapture::textOf(boxes->shown[1]).contains("backup")
                 && BoxCapture::textOf(boxes->shown[1]).contains("could not be written: " + FileSizeLimit::Reason()),
             qPrintable(BoxCapture::textOf(boxes->shown[1])));
    QVERIFY(editor()->isVisible());
    // The delete stopped before reaching the table: the same bytes, two rows, and prev1's results
    // in place.
    QCOMPARE(TestFiles::Read(tablePath()), before);
    QCOMPARE(g_Project->meta.rows.size(), 2);
    QVERIFY(QFileInfo::exists(p + "/vindata/prev1/prev1_Particule.zip"));
    // Neither a cut backup nor a file written aside is left.
    QCOMPARE(QDir(p + "/meta").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), metaBefore);

    // With room again the same delete goes through, its backup whole.
    boxes->answers << QMessageBox::Yes;
    w<QPushButton>("btDeleteSample")->click();
    QVERIFY(!editor()->isVisible());
    QCOMPARE(g_Project->meta.rows.size(), 1);
    // One backup, and a whole one: the same bytes as the table before.
    const QStringList backups = QDir(p + "/meta").entryList({ "*.backup_*" }, QDir::Files | QDir::Hidden);
    QCOMPARE(backups.size(), 1);
    QCOMPARE(TestFiles::Read(p + "/meta/" + backups[0]), before);
}

void TestSampleEditor::deletesInOneSecond()
{
    // Three deletes in one second. The first finds prev2's folder set aside
    // by a cut delete and puts it back; its backup holds the table as it
    // was, and stays that. The second cannot write the table: prev2 keeps
    // its results. No hidden set-aside is left at any time.
    const QString p = makeUsualProject();
    for (const char* s : { "prev1", "prev2" })
        TestProject::Touch(p + "/vindata/" + s + "/" + s + "_Particule.zip", "zip");
    // prev2's folder stands at its set-aside name, as a delete cut after moving it would leave it.
    QVERIFY(QDir(p + "/vindata").rename("prev2", ".prev2.discarded"));
    const QByteArray table = TestFiles::Read(tablePath());
    // The same now is used for all three deletes, so they all get the same backup name.
    const QDateTime now = QDateTime::currentDateTime();
    // BackupPath gives the backup name for that table at that time.
    const QString backup = SampleStore::BackupPath(tablePath(), now);
    const auto vindata = [&p] {
        return QDir(p + "/vindata").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    };

    QString error;
    // prev1 is row 0.
    QVERIFY2(SampleStore::Delete(*g_Project, 0, "prev1", &error, now), qPrintable(error));
    // prev1's folder is gone and prev2's is back under its own name, with no dot entry left.
    QCOMPARE(vindata(), QStringList { "prev2" });
    QCOMPARE(TestFiles::Read(p + "/vindata/prev2/prev2_Particule.zip"), QByteArray("zip"));
    QCOMPARE(TestFiles::Read(backup), table);

    {
        // Nothing can be written, so the delete of prev2, now row 0, must stop before its results
        // move.
        FileSizeLimit full(0);
        QVERIFY(full.active);
        QVERIFY(!SampleStore::Delete(*g_Project, 0, "prev2", &error, now));
    }
    // The reason ends with the system's one and the sentence that nothing was removed.
    QVERIFY2(error.startsWith("The sample header file")
                 && error.endsWith(": " + FileSizeLimit::Reason() + ".\nThe sample and its result files are kept."),
             qPrintable(error));
    QCOMPARE(g_Project->meta.rows.size(), 1);
    QCOMPARE(vindata(), QStringList { "prev2" });
    QCOMPARE(TestFiles::Read(p + "/vindata/prev2/prev2_Particule.zip"), QByteArray("zip"));

    // With room again, prev2 goes and vindata ends up empty.
    QVERIFY2(SampleStore::Delete(*g_Project, 0, "prev2", &error, now), qPrintable(error));
    QCOMPARE(vindata(), QStringList());
    // The backup still holds the table from before the first delete, not the one-row table: a
    // backup of the same second is kept, not overwritten.
    QCOMPARE(TestFiles::Read(backup), table);
    QCOMPARE(QDir(p + "/meta").entryList({ "*.backup_*" }, QDir::Files | QDir::Hidden),
             QStringList { QFileInfo(backup).fileName() });
}

void TestSampleEditor::deleteBesideALinkThatLeadsNowhere_data()
{
    // A link to a drive that is not mounted stands at a name the delete
    // would pick: it is no backup and no free name; the delete writes beside
    // it, never through it. Nor is a folder or a link to a file at the
    // backup's name a backup of the same second.
    QTest::addColumn<QString>("stands"); // "a link that leads nowhere", "a folder", "a link to a file"
    QTest::addColumn<bool>("atTheBackup"); // else at the name the results are set aside to
    QTest::addColumn<QString>("backupSuffix");
    QTest::addColumn<QString>("aside");
    // The backup name is taken, so the backup is written at that name plus -1, while the results
    // go to their usual .prev1.discarded.
    QTest::newRow("at the table's backup") << "a link that leads nowhere" << true << "-1" << ".prev1.discarded";
    // The results' aside name is taken, so they go to .prev1.discarded-1 and the backup keeps its
    // plain name.
    QTest::newRow("at the results' set-aside name")
        << "a link that leads nowhere" << false << "" << ".prev1.discarded-1";
    // A folder at the backup name is not a backup either, so the backup gets the -1 here too.
    QTest::newRow("a folder at the table's backup") << "a folder" << true << "-1" << ".prev1.discarded";
    QTest::newRow("a link to a file at the table's backup") << "a link to a file" << true << "-1" << ".prev1.discarded";
}

void TestSampleEditor::deleteBesideALinkThatLeadsNowhere()
{
    QFETCH(QString, stands);
    QFETCH(bool, atTheBackup);
    QFETCH(QString, backupSuffix);
    QFETCH(QString, aside);
    const QString p = makeUsualProject();
    for (const char* s : { "prev1", "prev2" })
        TestProject::Touch(p + "/vindata/" + s + "/" + s + "_Particule.zip", "zip");
    const QByteArray table = TestFiles::Read(tablePath());
    const QDateTime now = QDateTime::currentDateTime();
    const QString backup = SampleStore::BackupPath(tablePath(), now);
    // The mount point is there, empty: a write through the link would land in it.
    const QString unmounted = dir->path() + "/unmounted";
    QVERIFY(QDir().mkpath(unmounted));
    // Where the obstacle stands: the table's backup name for this second, or the name prev1's
    // folder goes aside to.
    const QString link = atTheBackup ? backup : p + "/vindata/.prev1.discarded";
    // Inside the empty mount point, under the same file name.
    const QString leadsTo = unmounted + "/" + QFileInfo(link).fileName();
    if (stands == "a folder") {
        QVERIFY(QDir().mkpath(link));
    } else {
        // In this row the link leads to a real file holding "elsewhere"; the delete must neither
        // take it for a backup nor overwrite it.
        if (stands == "a link to a file")
            TestProject::Touch(leadsTo, "elsewhere");
        QVERIFY(QFile::link(leadsTo, link));
    }
    // What stands at the name, where it leads and what it holds.
    const auto standing = [&] {
        const QFileInfo info(link);
        // A link is described with its target, so a changed link shows as a difference too.
        QStringList seen { info.isSymLink() ? "link to " + info.symLinkTarget() : info.isDir() ? "folder" : "neither" };
        // The mount point and, through the link, the name itself are both listed with each entry's
        // content. A write through the link or into the folder therefore shows as a change.
        for (const QString& folder : { unmounted, link })
            for (const QString& name :
                 QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
                seen << name + ": " + TestFiles::Read(folder + "/" + name);
        return seen;
    };
    const QStringList before = standing();

    QString error;
    // Collects the renames made while it lives, as pairs of from and to.
    SyncLog log;
    QVERIFY2(SampleStore::Delete(*g_Project, 0, "prev1", &error, now), qPrintable(error));
    QStringList asides;
    // Only renames of the prev1 folder itself are kept, by their target's file name.
    for (const auto& rename : log.Renames())
        if (QFileInfo(rename.first).fileName() == "prev1")
            asides << QFileInfo(rename.second).fileName();
    // Exactly one such rename, to the expected name.
    QCOMPARE(asides, QStringList { aside });
    QCOMPARE(standing(), before);
    // The backup, at its plain name or beside the obstacle, holds the table from before the
    // delete.
    QCOMPARE(TestFiles::Read(backup + backupSuffix), table);
    // Files and NoSymLinks keep a link or a folder at the backup name out of the list, leaving the
    // one real backup.
    QCOMPARE(QDir(p + "/meta").entryList({ "*.backup_*" }, QDir::Files | QDir::Hidden | QDir::NoSymLinks),
             QStringList { QFileInfo(backup + backupSuffix).fileName() });
    QCOMPARE(g_Project->meta.rows.size(), 1);
    // prev1's results are gone, while prev2's stay.
    QVERIFY(!QFileInfo::exists(p + "/vindata/prev1"));
    QCOMPARE(TestFiles::Read(p + "/vindata/prev2/prev2_Particule.zip"), QByteArray("zip"));

    // The next delete of the same second keeps that backup as it is.
    QVERIFY2(SampleStore::Delete(*g_Project, 0, "prev2", &error, now), qPrintable(error));
    QCOMPARE(TestFiles::Read(backup + backupSuffix), table);
    QCOMPARE(QDir(p + "/meta").entryList({ "*.backup_*" }, QDir::Files | QDir::Hidden | QDir::NoSymLinks),
             QStringList { QFileInfo(backup + backupSuffix).fileName() });
    QCOMPARE(standing(), before);
}

void TestSampleEditor::saveOrDeleteCutAtAnyStep_data()
{
    QTest::addColumn<bool>("deleting");
    QTest::addColumn<bool>("byTheNextSave"); // else by the next opening of the project
    QTest::newRow("save, then open") << false << false;
    QTest::newRow("save, then save again") << false << true;
    QTest::newRow("delete, then open") << true << false;
    QTest::newRow("delete, then save again") << true << true;
}

void TestSampleEditor::saveOrDeleteCutAtAnyStep()
{
    // prev1's results were made from images 6 to 9. Cut at any step of a
    // save that narrows it to 8 (discarding them) or of its delete, the table
    // never points at results that do not match it, and what the cut set
    // aside is gone after the next save or opening of the project.
    QFETCH(bool, deleting);
    QFETCH(bool, byTheNextSave);
    QString p;
    // makeUsualProject uses the same folder name every time, so the previous project must be
    // removed first; the call also loads the new project into g_Project.
    const auto prepare = [&] {
        if (!p.isEmpty())
            QDir(p).removeRecursively();
        p = makeUsualProject();
        for (const char* file : { "prev1/prev1_Particule.zip", "prev1/prev1_Images.zip", "prev2/prev2_Particule.zip" })
            TestProject::Touch(p + "/vindata/" + file, "zip");
    };
    // A save narrows prev1 from end 9 to 8 and discards its results; a delete removes row 0, which
    // is prev1.
    const auto run = [&] {
        QString error;
        if (deleting)
            return SampleStore::Delete(*g_Project, 0, "prev1", &error);
        int row = 0;
        return SampleStore::Save(*g_Project, row, { { "profileid", "prev1" }, { "endimg", "8" } }, &error,
                                 SampleStore::Results::Discard);
    };
    // One run without a cut, under a KillPoint that only counts, gives the number of steps to cut
    // at.
    int steps = 0;
    {
        prepare();
        KillPoint count;
        QVERIFY(run());
        steps = count.Steps();
    }
    // With one step or none, the loop below would test little.
    QVERIFY(steps > 1);
    for (int at = 0; at < steps; ++at) {
        prepare();
        {
            // KillPoint(at) throws Killed at step at, leaving the folder as a crash there would;
            // the throw must reach this point.
            KillPoint kill(at);
            QVERIFY_EXCEPTION_THROWN(run(), KillPoint::Killed);
        }
        // The next run: a save of another sample, or the opening.
        Project next;
        if (byTheNextSave) {
            next.Load(p, true);
            int row = next.meta.Locate("profileid", "prev2");
            // Saving another sample must also clear whatever the cut set aside.
            QVERIFY(SampleStore::Save(next, row, { { "profileid", "prev2" }, { "comment", "next" } }));
        } else {
            // Reopening the project, here through the global, must do the same.
            g_Project->Load(p, true);
        }
        const RAMCsv& table = byTheNextSave ? next.meta : g_Project->meta;
        const QString where = QStringLiteral("cut at step %1 of %2").arg(at).arg(steps);
        // -1 when prev1 has no row.
        const int row = table.Locate("profileid", "prev1");
        for (const char* file : { "/vindata/prev1/prev1_Particule.zip", "/vindata/prev1/prev1_Images.zip" }) {
            const bool results = QFileInfo::exists(p + file);
            if (deleting) // the row and its results stay or go together
                QVERIFY2(results == (row >= 0), qPrintable(where + file));
            else // results only beside the range they were made from
                QVERIFY2(row == 0 && (!results || table.GetValue(0, "endimg") == "9"), qPrintable(where + file));
        }
        // The folder exists exactly when the row does.
        QVERIFY2(QFileInfo::exists(p + "/vindata/prev1") == (row >= 0), qPrintable(where));
        // Names starting with a dot, the form every set-aside name takes.
        const auto hidden = [](const QString& folder) {
            return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).filter(QRegularExpression("^\\."));
        };
        QVERIFY2(hidden(p + "/vindata").isEmpty() && hidden(p + "/vindata/prev1").isEmpty(),
                 qPrintable(where + ": " + (hidden(p + "/vindata") + hidden(p + "/vindata/prev1")).join(", ")));
        // prev2's results survive every cut.
        QVERIFY(QFileInfo::exists(p + "/vindata/prev2/prev2_Particule.zip"));
    }
}

void TestSampleEditor::chartGraphs()
{
    makeUsualProject();
    DlgCreateSample::Show("seqA", QString());
    QCustomPlot* c = plot();
    // Five graphs: the pressure and four counts.
    QCOMPARE(c->graphCount(), 5);
    const auto keys = [c](int g) {
        QList<int> k;
        for (int i = 0; i < c->graph(g)->dataCount(); ++i)
            k << int(c->graph(g)->dataMainKey(i));
        return k;
    };
    // Graph 0 has a point for each of seqA's 14 images. Graphs 1 and 2 split the images into DATA
    // and BLACK ones, and graphs 3 and 4 take the same keys. Graph 2 holds image 3's 64px black
    // count of 4, graph 4 its 81px count of 8.
    QCOMPARE(keys(0).size(), 14);
    QCOMPARE(keys(1), QList<int>({ 0, 2, 4, 6, 10, 11, 13 }));
    QCOMPARE(keys(2), QList<int>({ 1, 3, 5, 7, 8, 9, 12 }));
    QCOMPARE(keys(3), keys(1));
    QCOMPARE(keys(4), keys(2));
    QCOMPARE(c->graph(0)->dataMainValue(0), -10.5); // depth grows downwards
    // Image 10 has no pressure, so its NaN leaves a gap.
    QVERIFY(std::isnan(c->graph(0)->dataMainValue(10)));
    QCOMPARE(c->graph(2)->dataMainValue(1), 4.0); // image 3: count1 4
    QCOMPARE(c->graph(4)->dataMainValue(1), 8.0);
    // The pressure axis ends at 0 at the top, the counts start at 0, and the image axis spans 0 to
    // 13.
    QCOMPARE(c->yAxis->range().upper, 0.0);
    QCOMPARE(c->yAxis2->range().lower, 0.0);
    QCOMPARE(c->xAxis->range().lower, 0.0);
    QCOMPARE(c->xAxis->range().upper, 13.0);
    // With several black images, the black graphs draw no symbols.
    QCOMPARE(c->graph(2)->scatterStyle().shape(), QCPScatterStyle::ssNone);
    QCOMPARE(c->graph(0)->pen().color(), QColor("#0772A1"));

    // An empty first image hides its line and empties the date; "0" shows it at 0.
    QVERIFY(!g_FirstLimitLine->visible());
    QCOMPARE(w<QLineEdit>("edsampledatetime")->text(), QString());
    set({ { "edFirstOK", "0" }, { "edLastOK", "0" } });
    QVERIFY(g_FirstLimitLine->visible());
    QCOMPARE(g_FirstLimitLine->start->coords().x(), 0.0);
    QVERIFY(!g_LastLimitLine->visible()); // a last image of 0 draws no line
    // With a last image of 0, the last image's fields stay empty.
    QCOMPARE(w<QLineEdit>("edlip")->text(), QString());
    // The date is now that of image 0.
    QCOMPARE(w<QLineEdit>("edsampledatetime")->text(), QString("20210612-101500"));

    // Zoom buttons: around the first image (an empty field reads 0), and from
    // the first to the last image, which a range of no width leaves as it was.
    set({ { "edFirstOK", "" }, { "edLastOK", "9" } });
    w<QPushButton>("btZoomFirst")->click();
    // An empty first image reads as 0, giving a window of 100 on each side.
    QCOMPARE(c->xAxis->range(), QCPRange(-100, 100));
    set({ { "edFirstOK", "3" } });
    w<QPushButton>("btZoomFirstLast")->click();
    // The view runs from the first image, 3, to the last, 9.
    QCOMPARE(c->xAxis->range(), QCPRange(3, 9));
    set({ { "edLastOK", "3" } });
    w<QPushButton>("btZoomFirstLast")->click();
    QCOMPARE(c->xAxis->range(), QCPRange(3, 9));
    w<QPushButton>("btZoomAll")->click();
    // All images, 0 to 13.
    QCOMPARE(c->xAxis->range(), QCPRange(0, 13));

    // Exactly one black image is drawn as symbols in the black colours.
    DlgCreateSample::Show("seqB", QString());
    // Graphs 2 and 4, the black ones, draw their single point as a filled circle of size 15 in
    // their pen colour.
    for (int g : { 2, 4 }) {
        const QCPScatterStyle s = c->graph(g)->scatterStyle();
        QCOMPARE(s.shape(), QCPScatterStyle::ssCircle);
        QCOMPARE(s.size(), 15.0);
        QCOMPARE(s.brush().color(), c->graph(g)->pen().color());
    }
    QCOMPARE(c->graph(2)->pen().color(), QColor("#A67000"));
    QCOMPARE(c->graph(4)->pen().color(), QColor("#409300"));
    // Each name gives the image kind and the count's band, e.g. LPM 64px.
    QCOMPARE(c->graph(1)->name(), QString("LPM 64px"));
    QCOMPARE(c->graph(4)->name(), QString("BLACK 81px"));
}

void TestSampleEditor::pointerTexts()
{
    makeUsualProject();
    DlgCreateSample::Show("seqA", QString());
    QCustomPlot* c = plot();
    // Lays out the chart, so pixels and keys convert against its real size.
    c->replot();
    QLabel* value = w<QLabel>("lblGraphValue");
    // A press and release at a key, returning the label's text.
    const auto pressAt = [&](double key) {
        sendMouse(QEvent::MouseButtonPress, c->xAxis->coordToPixel(key), Qt::LeftButton);
        sendMouse(QEvent::MouseButtonRelease, c->xAxis->coordToPixel(key), Qt::NoButton);
        return value->text();
    };
    // A key between images names the one below, so 2.5 gives image 2. Its counts are followed by
    // those of the nearest image of the other kind; when two are equally near, as 1 and 3 are for
    // image 2, the lower one is named.
    QCOMPARE(pressAt(2.5), QString("Image # 2 Time : 20210612-101502-002 (DATA) : PRESSURE (db)= -30, COUNTS "
                                   "LPM 64px=3, LPM 81px=6, COUNTS of closest BLACK #1 BLACK 64px=2, BLACK 81px=4"));
    QCOMPARE(pressAt(3.5), QString("Image # 3 Time : 20210612-101503-003 (BLACK) : PRESSURE (db)= -40, COUNTS "
                                   "BLACK 64px=4, BLACK 81px=8, COUNTS of closest DATA #2 LPM 64px=3, LPM 81px=6"));
    // Image 10 has no pressure, shown as nan; the nearest black image is 9, one away, rather than
    // 12.
    QCOMPARE(pressAt(10.5), QString("Image # 10 Time : 20210612-101510-010 (DATA) : PRESSURE (db)= nan, COUNTS "
                                    "LPM 64px=11, LPM 81px=22, COUNTS of closest BLACK #9 BLACK 64px=10, BLACK "
                                    "81px=20"));
    // The cursor line sits at the pressed key's pixel rounded to a whole pixel, converted back to
    // a key.
    QCOMPARE(g_CursorLine->start->coords().x(), c->xAxis->pixelToCoord(std::floor(c->xAxis->coordToPixel(10.5) + 0.5)));
    // -5 to 20 puts keys before 0 and after 13 on screen.
    c->xAxis->setRange(-5, 20);
    c->replot();
    // Outside the images, the label is emptied.
    QCOMPARE(pressAt(-1), QString());
    QCOMPARE(pressAt(15.5), QString());
}

void TestSampleEditor::limitLineDrag_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("offset"); // pixels between the press and the selected line
    QTest::addColumn<double>("to");  // key the pointer is moved to
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("pans");
    // A press 9 px from the selected first line grabs it, and moved to 6.5 the line lands on 6. At
    // 10 px the press pans the chart instead, and the field keeps 4.
    QTest::newRow("9 px drags") << "first" << 9 << 6.5 << "6" << false;
    QTest::newRow("10 px pans") << "first" << 10 << 6.5 << "4" << true;
    // The last line dragged to 18 stops at the last image, 13.
    QTest::newRow("last past the end") << "last" << -9 << 18.0 << "13" << false;
    // The first line dragged before 0 stops at 0.
    QTest::newRow("first before 0") << "first" << 0 << -3.0 << "0" << false;
}

void TestSampleEditor::limitLineDrag()
{
    QFETCH(QString, line);
    QFETCH(int, offset);
    QFETCH(double, to);
    QFETCH(QString, expected);
    QFETCH(bool, pans);
    makeUsualProject();
    DlgCreateSample::Show("seqA", QString());
    QCustomPlot* c = plot();
    set({ { "edFirstOK", "4" }, { "edLastOK", "10" } });
    c->xAxis->setRange(-5, 20);
    c->replot();
    // The line to drag and the field it drives.
    QCPItemLine* selected = line == "first" ? g_FirstLimitLine : g_LastLimitLine;
    QLineEdit* field = w<QLineEdit>(line == "first" ? "edFirstOK" : "edLastOK");
    // The line is selected first, as a drag needs.
    selected->setSelected(true);
    // Kept to tell a pan from a drag.
    const QCPRange before = c->xAxis->range();

    // Whole pixels, at the stated distance from the line's (fractional) pixel or farther.
    const double linePixel = c->xAxis->coordToPixel(field->text().toInt());
    // ceil or floor moves away from the line, so the press is at least offset pixels from it; a
    // negative offset presses to its left.
    const double start = offset >= 0 ? std::ceil(linePixel) + offset : std::floor(linePixel) + offset;
    sendMouse(QEvent::MouseButtonPress, start, Qt::LeftButton);
    // The pointer's end point, rounded to a whole pixel.
    const double end = std::round(c->xAxis->coordToPixel(to));
    // One move halfway and one to the end, as a real drag sends several moves.
    sendMouse(QEvent::MouseMove, std::round((start + end) / 2), Qt::LeftButton);
    sendMouse(QEvent::MouseMove, end, Qt::LeftButton);
    sendMouse(QEvent::MouseButtonRelease, end, Qt::NoButton);

    QCOMPARE(field->text(), expected);
    QCOMPARE(c->xAxis->range() != before, pans);
    // The line stands at the field's image.
    QCOMPARE(selected->start->coords().x(), expected.toDouble());
    // The line stays selected after the drag.
    QVERIFY(selected->selected());
    // The drag state is cleared at release.
    QVERIFY(!g_LimitLineDrag);
}

void TestSampleEditor::panAndZoomAxes_data()
{
    QTest::addColumn<QString>("axis"); // the axis clicked first: "", "left" or "right"
    QTest::newRow("none: images") << "";
    QTest::newRow("left: pressures") << "left";
    QTest::newRow("right: counts") << "right";
}

void TestSampleEditor::panAndZoomAxes()
{
    QFETCH(QString, axis);
    makeUsualProject();
    DlgCreateSample::Show("seqA", QString());
    QCustomPlot* c = plot();
    c->xAxis->setRange(-5, 20); // no curve ends on an axis line
    c->replot();
    // The axis rect's pixel rectangle, for the press positions below.
    const QRect rect = c->axisRect()->rect();
    const auto press = [&](QEvent::Type type, QPointF pos, Qt::MouseButtons buttons) {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, pos, c->mapToGlobal(pos.toPoint()), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(c, &event);
    };
    // With an axis given, it is first clicked on its line at mid height, selecting its line and
    // tick labels; the gestures below then move that axis alone.
    if (!axis.isEmpty()) {
        QCPAxis* clicked = axis == "left" ? c->yAxis : c->yAxis2;
        const QPointF on(axis == "left" ? rect.left() : rect.right(), rect.center().y());
        press(QEvent::MouseButtonPress, on, Qt::LeftButton);
        press(QEvent::MouseButtonRelease, on, Qt::NoButton);
        QCOMPARE(clicked->selectedParts(), QCPAxis::spAxis | QCPAxis::spTickLabels);
    }
    // Which of the three ranges a gesture moved, as "x", "left" or "right".
    const auto moved = [c](const QList<QCPRange>& before) {
        QStringList m;
        if (c->xAxis->range() != before[0])
            m << "x";
        if (c->yAxis->range() != before[1])
            m << "left";
        if (c->yAxis2->range() != before[2])
            m << "right";
        return m;
    };
    // With no axis selected, gestures move only the image axis.
    const QStringList expected = { axis.isEmpty() ? QString("x") : axis };

    QList<QCPRange> before = { c->xAxis->range(), c->yAxis->range(), c->yAxis2->range() };
    const QPointF from = rect.center();
    press(QEvent::MouseButtonPress, from, Qt::LeftButton);
    // Moved diagonally, so a drag acting on more than one axis would change more than one range.
    press(QEvent::MouseMove, from + QPointF(40, 40), Qt::LeftButton);
    press(QEvent::MouseButtonRelease, from + QPointF(40, 40), Qt::NoButton);
    QCOMPARE(moved(before), expected);

    before = { c->xAxis->range(), c->yAxis->range(), c->yAxis2->range() };
    // An angle delta of 120 is one wheel step up.
    QWheelEvent wheel(from, c->mapToGlobal(from.toPoint()), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(c, &wheel);
    // The wheel zooms the same single axis the drag moved.
    QCOMPARE(moved(before), expected);
}

void TestSampleEditor::projectSwitch()
{
    const QString first = makeUsualProject();
    DlgCreateSample::Show("seqA", QString());
    // seqA has 14 images.
    QCOMPARE(plot()->graph(0)->dataCount(), 14);
    // Opened again on the same sequence, the file is not read again.
    TestProject::Touch(first + "/raw/seqA/seqA_data.txt", TestFiles::Read(Fixture("oneblack_data.txt")));
    DlgCreateSample::Show("seqA", QString());
    // Still 14, the count of the file read first, not of the new fixture.
    QCOMPARE(plot()->graph(0)->dataCount(), 14);

    // Another project's sequence of the same name is another file; a
    // project without samples starts a sample of neither type.
    w<QLineEdit>("edlatitude")->setText("12.5");
    // Loading another project clears the editor's fields and its cached sequence.
    makeProject({ { "seqA", "descent_data.txt" } }, {}, "zem6_sn000042lp_2022_other");
    QCOMPARE(w<QLineEdit>("edlatitude")->text(), QString());
    QVERIFY(!g_SampleSequence);
    DlgCreateSample::Show("seqA", QString());
    // The other project's seqA is read anew: descent_data.txt has 11 images.
    QCOMPARE(plot()->graph(0)->dataCount(), 11);
    QVERIFY(!w<QRadioButton>("rbsampletypeP")->isChecked() && !w<QRadioButton>("rbsampletypeT")->isChecked());
    // The missing type is stored as an empty text.
    QCOMPARE(editor()->GetField("sampletype"), QString());
    // The name prefix follows the new project's cruise part, other.
    QCOMPARE(w<QLineEdit>("edSampleName")->text(), QString("other_"));
}

void TestSampleEditor::pagesOpenEditor()
{
    makeUsualProject();
    FPrjSeq sequences;
    FPrjSample samples;
    // Both pages are filled from the loaded project, as they would be after a project load.
    sequences.ProjectLoaded();
    samples.Refresh();

    QTableView* seqTable = sequences.findChild<QTableView*>("tableView");
    // Row 1 is seqB.
    seqTable->setCurrentIndex(seqTable->model()->index(1, 0)); // seqB
    // Create sample opens the editor on a new sample of the selected sequence.
    sequences.findChild<QPushButton*>("BtCreateSample")->click();
    QVERIFY(editor() && editor()->isVisible());
    QCOMPARE(w<QLineEdit>("edfilename")->text(), QString("seqB"));
    QVERIFY(!w<QLineEdit>("edSampleName")->isReadOnly());
    // Hidden before the second page opens it again.
    editor()->hide();

    QTableView* sampleTable = samples.findChild<QTableView*>("tableView");
    // Row 1 is prev2.
    sampleTable->setCurrentIndex(sampleTable->model()->index(1, 0)); // prev2
    samples.findChild<QPushButton*>("btEditSample")->click();
    QVERIFY(editor()->isVisible());
    QCOMPARE(w<QLineEdit>("edSampleName")->text(), QString("prev2"));
    QCOMPARE(w<QLineEdit>("edfilename")->text(), QString("seqA"));
    // The editor's row is prev2's row in the table.
    QCOMPARE(g_SampleRow, 1);
}

ZEM_TEST_MAIN(TestSampleEditor)
#include "test_sampleeditor.moc"
