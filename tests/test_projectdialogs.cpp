/*
 * Qt Test cases for the value picker (dlgInputHelper) and the project creation and edit dialog
 * (dlgeditprojet), both reached as top-level widgets found by object name. Each test fills the
 * dialog's line edits and clicks its buttons. It then checks the message boxes, the files made on
 * disk and the cruise info that g_Project reads back. Boxes are answered through MessageBoxSeam by
 * a scoped BoxCatcher, so none of them blocks. g_Project points at the test object's own Project
 * for the whole run, and tests reset it with Load(QString(), true) where they need no project
 * open. FileSync's observer lets one test look inside a creation while it runs.
 */
#include "core/FileSync.h"
#include "core/MessageBoxSeam.h"
#include "instrument/InterfaceCamera.h"
#include "instrument/comm.h"
#include "project/Project.h"
#include "project/dlgInputHelper.h"
#include "project/dlgeditprojet.h"

#include "Complaints.h"
#include "HeldInstrument.h"
#include "StyledButtons.h"
#include "TestSandbox.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QTableWidget>

#include <atomic>
#include <thread>

namespace {
// Answers every message box that the dialogs ask for while it lives and
// records its title and texts, so that a modal box never blocks a test.
class BoxCatcher {
public:
    // Installs the one seam handler. Each request is recorded as "title|text|informativeText", for
    // example "Missing data|...|", and gets the fixed answer. With no argument the answer is Ok.
    explicit BoxCatcher(QMessageBox::StandardButton answer = QMessageBox::Ok)
    {
        MessageBoxSeam::SetHandler([this, answer](const MessageBoxSeam::Request& r) {
            boxes << r.title + "|" + r.text + "|" + r.informativeText;
            return answer;
        });
    }
    // Clearing the handler ends the answering, so the catcher's scope decides which clicks are
    // answered. Two catchers must not overlap, since the first one to die clears the handler for
    // both.
    ~BoxCatcher() { MessageBoxSeam::SetHandler(nullptr); }
    // The handler lambda captures this, so a copy would record into the original object rather
    // than into itself.
    BoxCatcher(const BoxCatcher&) = delete;
    BoxCatcher& operator=(const BoxCatcher&) = delete;
    QStringList boxes;
};

// Returns null when the edit dialog has never been shown.
QWidget* editDialog()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == "dlgeditprojet")
            return w;
    }
    return nullptr;
}

// Dereferences editDialog() without a check, so it may only be called while the edit dialog
// exists; this holds for click() too.
QLineEdit* field(const char* name)
{
    return editDialog()->findChild<QLineEdit*>(name);
}

void click(const char* button)
{
    editDialog()->findChild<QPushButton*>(button)->click();
}

// Each field gets its own object name plus "@x". For example, eddoemail becomes "eddoemail@x",
// which createModeMakesAProject later reads back as do_email.
void fillDocumentation()
{
    for (const char* name : { "edopname", "edopemail", "edcsname", "edcsemail", "eddoname", "eddoemail" })
        field(name)->setText(QString(name) + "@x");
}

// The creation dialog, filled for parent/zem6_sn12_<date>_<cruise>.
void showCreation(const QString& parent, const QString& date, const QString& cruise)
{
    // The parent folder must exist before the dialog is asked to create inside it.
    QDir().mkpath(parent);
    dlgeditprojet::Show(true);
    field("edparentfolder")->setText(parent);
    field("edsn")->setText("12");
    field("edyear")->setText(date);
    field("edcruise")->setText(cruise);
    fillDocumentation();
}
}

#include <stdexcept>

// All tests share one Project, and later tests rely on the dialog and picker left behind by
// earlier ones.
class TestProjectDialogs : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void pickerListsDistinctValues_data();
    void pickerListsDistinctValues();
    void pickerClicks();
    void pickerRefusesOtherKeys();
    void createModeBuildsTheFolderName();
    void createModeMakesAProject();
    void createModeRefusesWhatWouldNotReadBack();
    void createModeWaitsForTheInstrument();
    void createModeHoldsTheInstrumentUntilOpened();
    void editModeWritesCruiseInfo();
    void editModeNeedsAProject();

private:
    static QWidget* picker();
    static QStringList cells(QTableWidget* t);
    Project project;
};

void TestProjectDialogs::initTestCase()
{
    // Every dialog under test reads and writes the project through this global.
    g_Project = &project;
}

// Returns null until the picker has been shown once.
QWidget* TestProjectDialogs::picker()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == "dlgInputHelper")
            return w;
    }
    return nullptr;
}

QStringList TestProjectDialogs::cells(QTableWidget* t)
{
    QStringList out;
    for (int r = 0; r < t->rowCount(); ++r) {
        for (int c = 0; c < t->columnCount(); ++c)
            out << (t->item(r, c) ? t->item(r, c)->text() : QString("<none>"));
    }
    return out;
}

// In "stations", seven values with repeats and one empty give five distinct cells, sorted with the
// empty one first: "", A, B, C, D. The padding shows a row of five cells, so six ids take two
// rows, or ten cells. "code order" expects uppercase before lowercase.
void TestProjectDialogs::pickerListsDistinctValues_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("values"); // one per sample
    QTest::addColumn<QStringList>("shown");  // cell by cell, row by row

    const QString none = "<none>";
    QTest::newRow("stations") << "station" << QStringList { "A", "B", "A", "C", "", "B", "D" }
                              << QStringList { "", "A", "B", "C", "D", none, none, none, none, none };
    QTest::newRow("no samples") << "station" << QStringList {} << QStringList { none, none, none, none, none };
    QTest::newRow("six ids") << "sampleid" << QStringList { "s6", "s1", "s2", "s3", "s4", "s5" }
                             << QStringList { "s1", "s2", "s3", "s4", "s5", "s6", none, none, none, none };
    QTest::newRow("code order") << "sampleid" << QStringList { "b", "B", "a", "A" }
                                << QStringList { "A", "B", "a", "b", none };
}

void TestProjectDialogs::pickerListsDistinctValues()
{
    QFETCH(QString, key);
    QFETCH(QStringList, values);
    QFETCH(QStringList, shown);
    // Columns are set before any row is added. Each value then gets its own new row.
    project.meta.SetColumns(Project::MetaColumns());
    // Key "station" reads the stationid column. Any other key reads profileid.
    const QString column = key == "station" ? "stationid" : "profileid";
    for (const QString& v : values)
        project.meta.SetValue(project.meta.AddRow(), column, v);
    QLineEdit target;
    dlgInputHelper::Show(key.toStdString(), &target);
    QWidget* dlg = picker();
    QVERIFY(dlg && dlg->isVisible());
    auto* tbl = dlg->findChild<QTableWidget*>("tbl");
    QCOMPARE(cells(tbl), shown);
    // Closing keeps the next data row's picker() lookup from seeing this dialog still open.
    dlg->close();
}

// The two rows sort as "", then "ST1", so item(0,0) is the empty id and item(0,1) is ST1.
void TestProjectDialogs::pickerClicks()
{
    project.meta.SetColumns(Project::MetaColumns());
    for (const char* v : { "ST1", "" })
        project.meta.SetValue(project.meta.AddRow(), "stationid", v);
    QLineEdit target;
    target.setText("typed");
    dlgInputHelper::Show("station", &target);
    auto* tbl = picker()->findChild<QTableWidget*>("tbl");

    // A single click only selects: the target keeps its typed text and the picker stays open.
    emit tbl->itemClicked(tbl->item(0, 1));
    QCOMPARE(target.text(), QString("typed"));
    QVERIFY(picker()->isVisible());

    // A double click copies the cell into the target and closes the picker.
    emit tbl->itemDoubleClicked(tbl->item(0, 1));
    QCOMPARE(target.text(), QString("ST1"));
    QVERIFY(!picker()->isVisible());

    // Reuses tbl from the first Show, so this relies on the picker being the same widget each time
    // it is shown.
    dlgInputHelper::Show("station", &target);
    emit tbl->itemDoubleClicked(tbl->item(0, 0)); // the empty station id
    QCOMPARE(target.text(), QString());
    QVERIFY(!picker()->isVisible());
}

// Only "station" and "sampleid" are accepted. Any other key throws before the picker is made
// visible.
void TestProjectDialogs::pickerRefusesOtherKeys()
{
    QLineEdit target;
    // Closes a picker left by an earlier test, so the last check sees only what this call did.
    if (picker())
        picker()->close();
    try {
        dlgInputHelper::Show("profileid", &target);
        QFAIL("no exception");
    } catch (const std::runtime_error& e) {
        QCOMPARE(QString(e.what()), QString("Invalid col"));
    }
    QVERIFY(!picker() || !picker()->isVisible());
}

// With no sensor serial known, the serial field is editable.
void TestProjectDialogs::createModeBuildsTheFolderName()
{
    InterfaceCamera::SensorSN.clear();
    dlgeditprojet::Show(true);
    QVERIFY(editDialog()->isVisible());
    // The form colours its own blue buttons: disabled, they do not look clickable.
    QCOMPARE(DisabledLooksEnabled(editDialog()).join(", "), QString());
    QVERIFY(!field("edsn")->isReadOnly());
    // keyClicks types key by key, so the cruise validator and the live folder name update run as
    // they would for a user. The folder name lower-cases every part: "000008LP" becomes
    // "sn000008lp".
    QTest::keyClicks(field("edsn"), "000008LP");
    QTest::keyClicks(field("edyear"), "2021");
    QTest::keyClicks(field("edcruise"), "My-Cruise 2"); // the validator drops "-" and " "
    QCOMPARE(field("edcruise")->text(), QString("MyCruise2"));
    QCOMPARE(field("edfolder")->text(), QString("zem6_sn000008lp_2021_mycruise2"));
    QCOMPARE(editDialog()->findChild<QPushButton*>("btsavemetadata")->text(), QString("Create project"));
    editDialog()->close();

    // A known sensor serial fills the field and locks it, and the cruise field starts empty.
    InterfaceCamera::SensorSN = "ZEM6LP0042";
    dlgeditprojet::Show(true);
    QCOMPARE(field("edsn")->text(), QString("ZEM6LP0042"));
    QVERIFY(field("edsn")->isReadOnly());
    QVERIFY(field("edcruise")->text().isEmpty());
    editDialog()->close();
    // Cleared so the serial does not leak into later tests.
    InterfaceCamera::SensorSN.clear();
}

void TestProjectDialogs::createModeMakesAProject()
{
    close_comm(); // no instrument: the new project's configuration is the default one
    // Loading an empty path leaves no project open before the creation.
    g_Project->Load(QString(), true);
    const QString parent = QDir::currentPath() + "/cruises";
    showCreation(parent, "20210612", "Leg2");
    // Made after showCreation, so only boxes raised by the click below are caught.
    BoxCatcher boxes;
    Complaints complaints;
    click("btsavemetadata");
    QCOMPARE(boxes.boxes, QStringList());
    QVERIFY(!editDialog()->isVisible());
    // A new project, its empty sample table included, is nothing to complain about.
    const QStringList complained = complaints.all();
    QVERIFY2(complained.isEmpty(), qPrintable(complained.join('\n')));

    const QString dir = parent + "/zem6_sn12_20210612_leg2";
    QCOMPARE(g_Project->path, dir);
    // A new project is expected to hold nine subfolders.
    QCOMPARE(QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 9);
    QCOMPARE(g_Project->GetCruiseInfo()->value("acron").toString(), QString("Leg2"));
    QCOMPARE(g_Project->GetCruiseInfo()->value("do_email").toString(), QString("eddoemail@x"));
    // With the instrument closed, the configuration file takes the HW__UNDEFINED name.
    QVERIFY(QFile::exists(dir + "/config/HW__UNDEFINED.txt"));
}

void TestProjectDialogs::createModeRefusesWhatWouldNotReadBack()
{
    const QString parent = QDir::currentPath() + "/refused";
    QDir().mkpath(parent);
    // This sensor serial seeds the field and is cleared right after Show. The creation must refuse
    // it, naming the serial number, before writing anything under the parent.
    InterfaceCamera::SensorSN = "Missing parameter Camera_ref";
    dlgeditprojet::Show(true);
    InterfaceCamera::SensorSN.clear();
    field("edparentfolder")->setText(parent);
    field("edyear")->setText("2021");
    field("edcruise")->setText("x");
    fillDocumentation();
    {
        BoxCatcher boxes;
        click("btsavemetadata");
        QCOMPARE(boxes.boxes.size(), 1);
        QVERIFY(boxes.boxes[0].startsWith("Project creation folder||"));
        QVERIFY(boxes.boxes[0].contains("serial number"));
    }
    QVERIFY(editDialog()->isVisible());
    // The refused creation leaves the parent folder empty.
    QCOMPARE(QDir(parent).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());

    // Answering No to the documentation question saves nothing either.
    field("edopname")->clear();
    // An empty operator name asks a question, and answering No stops the save.
    BoxCatcher no(QMessageBox::No);
    click("btsavemetadata");
    QCOMPARE(no.boxes.size(), 1);
    QVERIFY(no.boxes[0].startsWith("Missing data|"));
    editDialog()->close();
}

// Opening the new project identifies the instrument: while a download
// holds it, nothing is made and nothing is said to the instrument.
void TestProjectDialogs::createModeWaitsForTheInstrument()
{
    g_Project->Load(QString(), true);
    const QString parent = QDir::currentPath() + "/busy";
    showCreation(parent, "2021", "busy");
    {
        // Holds the instrument for the block's lifetime. The click must be refused with the busy
        // text while it is held.
        HeldInstrument download;
        BoxCatcher boxes;
        click("btsavemetadata");
        QCOMPARE(boxes.boxes, QStringList({ "Instrument busy|" + InstrumentLock::BusyText() + "|" }));
    }
    QVERIFY(editDialog()->isVisible());
    // Hidden entries are listed too, so not even a lock or temporary file may be left behind.
    QCOMPARE(QDir(parent).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    QCOMPARE(g_Project->path, QString());

    // Once the download has ended, the same click makes the project.
    close_comm();
    BoxCatcher boxes;
    click("btsavemetadata");
    QCOMPARE(boxes.boxes, QStringList());
    QCOMPARE(g_Project->path, parent + "/zem6_sn12_2021_busy");
}

// The instrument stays held from the creation's first file to the end of the
// identification: a download taken between them would talk to the
// instrument beside the identification.
void TestProjectDialogs::createModeHoldsTheInstrumentUntilOpened()
{
    close_comm();
    g_Project->Load(QString(), true);
    const QString parent = QDir::currentPath() + "/held";
    showCreation(parent, "2021", "held");
    // Atomic exchange lets only the first FileSync step run the probe; later steps return at once.
    std::atomic<bool> stepped { false };
    QString firstStep;
    bool downloadRefused = false;
    // The observer runs on each file step of the creation. The first step's path must already lie
    // inside the new project folder.
    FileSync::SetObserver([&](FileSync::Step, const QString& path, const QString&) {
        if (stepped.exchange(true))
            return;
        firstStep = path;
        // The lock is reentrant: only another thread finds it taken.
        std::thread download([&downloadRefused] { downloadRefused = !InstrumentLock(InstrumentLock::Mode::Try); });
        // Joining inside the observer makes the creation wait until the probe has its answer. The
        // probe therefore sees the lock as it stands at the first file.
        download.join();
    });
    // Removes the observer even when a check fails early, so later tests are not observed.
    const auto unobserved = qScopeGuard([] { FileSync::SetObserver(nullptr); });
    BoxCatcher boxes;
    click("btsavemetadata");
    const QString dir = parent + "/zem6_sn12_2021_held";
    QVERIFY2(firstStep.startsWith(dir + "/"), qPrintable(firstStep));
    QVERIFY2(downloadRefused, "a download could take the instrument during the creation");
    QCOMPARE(boxes.boxes, QStringList());
    QVERIFY(!editDialog()->isVisible());
    QCOMPARE(g_Project->path, dir);
    QVERIFY(QFile::exists(dir + "/config/HW__UNDEFINED.txt"));
}

// The folder holds only config and has no cruise info. The dialog must take the cruise "edit" and
// the year "2022" from the folder name.
void TestProjectDialogs::editModeWritesCruiseInfo()
{
    QDir().mkpath("zem6_sn5_2022_edit/config");
    g_Project->Load("zem6_sn5_2022_edit", true);
    dlgeditprojet::Show(false);
    QCOMPARE(field("edcruise")->text(), QString("edit")); // no cruise_info.txt yet
    QCOMPARE(field("edyear")->text(), QString("2022"));
    QCOMPARE(field("edfolder")->text(), QString("zem6_sn5_2022_edit"));
    QVERIFY(field("edparentfolder")->isReadOnly());
    // In edit mode, changing the serial does not rename the existing folder.
    field("edsn")->setText("6");
    QCOMPARE(field("edfolder")->text(), QString("zem6_sn5_2022_edit"));
    fillDocumentation();
    // "20221301" has month 13, so the save is refused with the month message and nothing is
    // written. "202212" is then accepted.
    field("edyear")->setText("20221301");
    {
        BoxCatcher boxes;
        click("btsavemetadata");
        QCOMPARE(boxes.boxes, QStringList { "Date format error|Invalid month format in date field, must be between 1 and 12|" });
    }
    field("edyear")->setText("202212");
    BoxCatcher boxes;
    click("btsavemetadata");
    QCOMPARE(boxes.boxes, QStringList());
    const auto info = g_Project->GetCruiseInfo();
    QCOMPARE(info->value("acron").toString(), QString("edit"));
    QCOMPARE(info->value("sn").toString(), QString("6"));
    QCOMPARE(info->value("year").toString(), QString("202212"));
}

// With no project open, Show(false) raises a box and shows no dialog. The expected title has a
// trailing space.
void TestProjectDialogs::editModeNeedsAProject()
{
    if (editDialog())
        editDialog()->close();
    // Clears whatever project the earlier tests loaded.
    g_Project->Load(QString(), true);
    BoxCatcher boxes;
    dlgeditprojet::Show(false);
    QCOMPARE(boxes.boxes, QStringList { "No project |No project open|" });
    QVERIFY(!editDialog() || !editDialog()->isVisible());
}

ZEM_TEST_MAIN(TestProjectDialogs)
#include "test_projectdialogs.moc"
