// The programming forms: the shipped templates and help file, the CTD, AUTO,
// carrier, SUPERVISED and TIME forms (preview and programming of the
// simulated instrument), the parameter and time program viewers and the free
// upload of configuration files.
#include "core/PelTraceMgrShutdown.h"
#include "core/QMobelApplication.h"
#include "instrument/InterfaceCamera.h"
#include "instrument/ParamMgt.h"
#include "instrument/ParamMgtProjectConfig.h"
#include "instrument/comm.h"
#include "instrument/modes.h"
#include "programming/CopyTableToClipboard.h"
#include "programming/DlgAcqParamViewer.h"
#include "programming/DlgParamViewer.h"
#include "programming/FParamALS.h"
#include "programming/FParamAuto.h"
#include "programming/FParamCSCS.h"
#include "programming/FParamCTS5.h"
#include "programming/FParamCtd.h"
#include "programming/DlgTimetableViewer.h"
#include "programming/FParamFreeFile.h"
#include "programming/FParamSupervised.h"
#include "programming/FParamTime.h"
#include "programming/SupervisedSlots.h"
#include "programming/ModeFormFlow.h"
#include "programming/ParamHelp.h"
#include "programming/ParamViewRows.h"
#include "project/Project.h"

#include "BoxCapture.h"
#include "ModalLoop.h"
#include "QtTestStd.h"
#include "SimInstrument.h"
#include "TermCapture.h"
#include "TestFiles.h"
#include "TestSandbox.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTimer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <stdexcept>

namespace {
// The shipped template folder, built from ZEM_DATA_DIR at compile time. init copies every file in
// it into the working folder's "templates/", so tests that rename, rewrite or delete a template
// change only that copy.
const QString kTemplates = QStringLiteral(ZEM_DATA_DIR "/templates");

// Finds a descendant widget by object name and type. On a miss it logs the name and returns null,
// so the warning says which child was absent before the caller uses the pointer.
template <class T>
T* child(QWidget* w, const char* name)
{
    T* c = w->findChild<T*>(QLatin1String(name));
    if (!c)
        qWarning("no child %s", name);
    return c;
}

QString text(QWidget* form, const char* edit)
{
    return child<QLineEdit>(form, edit)->text();
}

// setText puts the value in without key events, so the form sees it only when one of its buttons
// reads the field.
void type(QWidget* form, const char* edit, const QString& value)
{
    child<QLineEdit>(form, edit)->setText(value);
}

// QPushButton::click emits clicked synchronously, so the form's slot, and any box it raises, has
// finished when this returns; the test can assert straight after.
void click(QWidget* form, const char* button)
{
    child<QPushButton>(form, button)->click();
}

// The parameter's text as the program would send or save it, so comparisons are made against the
// same strings the instrument commands carry.
std::string value(param_list_t* set, const char* name)
{
    return GetParamAsText(set, name);
}

// A current configuration as an identification leaves it: the instrument's
// hardware set and its slots (named, from slot 0).
void setCurrent(const QStringList& slotNames, const char* mode = "0")
{
    // The hardware set starts from its defaults; only the serial number and the mode differ, and
    // mode "0" is what the supervised tests expect.
    init_hwconf_params(&ParamMgt::SensorHwConf);
    SetParamFromText(&ParamMgt::SensorHwConf, "Camera_ref", "ZEM6LP0042");
    SetParamFromText(&ParamMgt::SensorHwConf, "Acquisition_mode", mode);
    // Every slot is reset first, so only the named slots are initialised and the rest stay as the
    // reset leaves them. Tests that count non-empty slots rely on this.
    ParamMgt::ResetAcqConfSlots(&ParamMgt::SensorAcqConf);
    for (int i = 0; i < slotNames.size(); ++i) {
        // Slot i gets the i-th name: {"ACQ_SUP_01"} fills slot 0 alone.
        init_acqconf_params(&ParamMgt::SensorAcqConf[std::size_t(i)]);
        SetParamFromText(&ParamMgt::SensorAcqConf[std::size_t(i)], "Configuration_name", slotNames[i].toStdString());
    }
}
}

// A Qt Test case. Its private slots run in declaration order, with init before and cleanup after
// each test. Each *_data slot supplies the rows that the test of the same name reads with QFETCH.
class TestProgramming : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    // Gives each test a fresh working folder holding a copy of the templates, empty settings and
    // cleared parameter sets.
    void init();
    // Undoes what a test may leave behind: open windows, the serial line, the loaded project and
    // the simulator.
    void cleanup();

    void shippedTemplates_data();
    void shippedTemplates();
    void templatesBuildTheFormsMode_data();
    void templatesBuildTheFormsMode();
    void helpFileNamesEveryParameter();

    void ctdProgramsTheInstrument();
    void autoFieldsWinOverTemplate();
    void carrierMissingCustomSlot_data();
    void carrierMissingCustomSlot();
    void carrierPrefillAndCustomSlots();

    void helpTexts_data();
    void helpTexts();
    void hardwareViewer();
    void acquisitionViewer();

    void supervisedSlotNames_data();
    void supervisedSlotNames();
    void supervisedProgramsTheInstrument();
    void timeModeProgramsTheInstrument();
    void timeModeRefusesNames_data();
    void timeModeRefusesNames();
    void timeModeEdits();
    void timetableEditorRows_data();
    void timetableEditorRows();
    void timetableViewerReadOnly();
    void freeUploadHardware_data();
    void freeUploadHardware();
    void freeUploadHardwareWithoutInstrumentSet();
    void freeUploadNamesTheFileItCannotLoad_data();
    void freeUploadNamesTheFileItCannotLoad();
    void freeUploadAcquisition();
    void freeUploadTimetable();

private:
    // The project folder of the simulated instrument, with its config folder.
    QString makeProject();
    // A simulated instrument in supervisor mode on the program's serial line.
    void connectSimulator(bool identify);
    // Runs `body` inside the modal loop that `open` starts, then closes the
    // dialog that is modal then (body may close it itself).
    // What the application's handler showed for exceptions that escaped a slot.
    QStringList unhandled;
    // The test's working folder. It is made current in init and released in cleanup only after the
    // current folder has moved back to the sandbox root.
    std::unique_ptr<QTemporaryDir> work;
    // Created only by the tests that talk to an instrument; cleanup closes the serial line before
    // destroying it.
    std::unique_ptr<sim::SimInstrument> sim;
};

void TestProgramming::initTestCase()
{
    // The program's global project is created once for the whole run; cleanup unloads it after
    // each test instead of deleting it.
    if (!g_Project)
        g_Project = new Project(nullptr);
    // Only the box text is kept. Tests compare `unhandled` with the exact message an exception
    // carried out of a slot.
    QMobelApplication::SetBoxHook([this](const QString&, const QString& text) { unhandled << text; });
}

void TestProgramming::init()
{
    // The program finds "templates/" in its working folder, as for the operator.
    work = std::make_unique<QTemporaryDir>();
    // The working folder becomes current before the copy, so the relative "templates" path lands
    // inside it.
    QDir::setCurrent(work->path());
    QDir().mkpath(QStringLiteral("templates"));
    for (const QString& name : QDir(kTemplates).entryList(QDir::Files))
        QFile::copy(kTemplates + QLatin1Char('/') + name, QStringLiteral("templates/") + name);
    // Clears settings a previous test stored, such as the operator e-mail set by
    // autoFieldsWinOverTemplate, so each form starts from its templates.
    QSettings().clear();
    unhandled.clear();
    // The program's shared parameter state (hardware set, acquisition slots, timetable) is global;
    // clearing it stops one test's configuration from counting as the instrument's current mode in
    // the next.
    clear_params(&ParamMgt::SensorHwConf);
    ParamMgt::ResetAcqConfSlots(&ParamMgt::SensorAcqConf);
    ParamMgt::SensorTimetable.clear();
}

void TestProgramming::cleanup()
{
    // Hiding every top-level window ends any form or viewer a failed test left open, so the next
    // test does not find it visible.
    for (QWidget* w : QApplication::topLevelWidgets())
        w->hide();
    // The serial line is closed before the simulator behind it is destroyed, and the camera's
    // stored identity is cleared so the next test starts unidentified.
    close_comm();
    InterfaceCamera::ClearSensorInfo();
    // An empty path unloads the project, so its config folder is no longer used when the temporary
    // folder goes.
    g_Project->Load(QString(), true);
    sim.reset();
    // The working folder stops being current before `work` is reset and removes it.
    QDir::setCurrent(TestSandbox::Root());
    work.reset();
}

QString TestProgramming::makeProject()
{
    // The folder name carries the simulated instrument's serial number ZEM6LP0042, the same one
    // the tests write into file names such as HW_SUP_ZEM6LP0042.txt.
    const QString path = work->path() + QStringLiteral("/zem6_snZEM6LP0042_2024_test");
    // The config folder is created before Load so the project opens with the folder the forms
    // archive into and write to.
    QDir().mkpath(path + "/config");
    g_Project->Load(path, true);
    return path;
}

void TestProgramming::connectSimulator(bool identify)
{
    sim = std::make_unique<sim::SimInstrument>();
    // Opens the program's serial line on the simulator's device at 38400 baud; every later command
    // in the test goes through it.
    QVERIFY(init_comm(sim->devicePath(), 38400));
    // With identify, ConnectSensor runs the full identification. Without it, only supervisor mode
    // is entered, and ParamMgt's sets stay as init cleared them; freeUploadHardware checks this.
    if (identify)
        QVERIFY(InterfaceCamera::ConnectSensor());
    else
        QVERIFY(su_mode(true) != SU_FAILED);
}

// ---- shipped data ----

void TestProgramming::shippedTemplates_data()
{
    QTest::addColumn<QString>("file");
    // For a hardware template the row holds the expected Acquisition_mode; for an acquisition
    // template it holds the Configuration_name or its prefix.
    QTest::addColumn<QString>("name"); // Configuration_name, or Acquisition_mode of a hardware template
    const QStringList files = QDir(kTemplates).entryList(QDir::Files);
    QStringList expected;
    // Each row also records its file name, so the folder can be compared with exactly the files
    // the forms load.
    auto add = [&](const QString& file, const QString& name) {
        expected << file;
        QTest::newRow(qPrintable(file)) << file << name;
    };
    // The hardware templates' modes: "1" for CTD and AUTO, "0" for SUP and the three carriers, "2"
    // for TIME.
    add("HW_CTD_template.txt", "1");
    add("ACQ_CTD.txt", "ACQ_CTD");
    add("HW_AUTO_template.txt", "1");
    add("ACQ_AUTO.txt", "ACQ_AUTO");
    add("HW_SUP_template.txt", "0");
    add("ACQ_SUP_template.txt", "ACQ_SUP");
    add("HW_TIME_template.txt", "2");
    add("ACQ_TIME_template.txt", "ACQ_TIME");
    // Each carrier ships ten acquisition files, eight presets and two custom ones. The nke list
    // uses its own eight suffixes.
    const QStringList slot = { "002L", "002H", "022L", "022H", "052L", "052H", "102L", "102H", "CUST_1", "CUST_2" };
    const QStringList nke = { "00H", "00L", "01H", "01L", "20H", "20L", "21H", "21L", "CUST_1", "CUST_2" };
    // Three carriers, each with one hardware file and ten acquisition files, give 33 rows; with
    // the eight CTD, AUTO, SUP and TIME files, 41 files are expected.
    for (const QString carrier : { "ALS", "CSCS", "NKE" }) {
        add(QStringLiteral("HW_%1_template.txt").arg(carrier), "0");
        for (const QString& suffix : carrier == QLatin1String("NKE") ? nke : slot) {
            const QString base = QStringLiteral("ACQ_%1_%2").arg(carrier, suffix);
            add(base + ".txt", base);
        }
    }
    // Nothing ships that no form loads.
    expected.sort();
    QCOMPARE(files, expected);
}

void TestProgramming::shippedTemplates()
{
    QFETCH(QString, file);
    QFETCH(QString, name);
    const QString path = kTemplates + QLatin1Char('/') + file;
    const QByteArray bytes = TestFiles::Read(path);
    // Files must use LF line ends only and open with a "// " comment line.
    QVERIFY(!bytes.contains('\r'));
    QVERIFY(bytes.startsWith("// "));
    // Every value line is "name = value", the value one word that an
    // instrument command can carry.
    for (const QByteArray& line : bytes.split('\n')) {
        if (line.isEmpty() || line.startsWith("//"))
            continue;
        // One word, a space, "=", a space, then a value with no space, slash, comma or semicolon.
        // Commas and semicolons separate fields in commands such as
        // "$ACQCONFset:0,ACQ_CTD,3,...;", so such a value would split a field.
        const QRegularExpressionMatch m = QRegularExpression("^(\\w+) = ([^ /,;]+)$").match(QString::fromUtf8(line));
        QVERIFY2(m.hasMatch(), line.constData());
    }
    // Captures what the program prints to the terminal. A clean template must load with no message
    // at all.
    TermCapture term;
    param_list_t set;
    const bool hardware = file.startsWith(QLatin1String("HW_"));
    // The third argument is true only for acquisition files.
    ParamMgt::LoadParamFile(QFile::encodeName(path).toStdString(), &set, !hardware);
    QCOMPARE(term.all(), QString());
    if (hardware) {
        QCOMPARE(QString::fromStdString(value(&set, "Acquisition_mode")), name);
        QVERIFY(bytes.contains("\nPressure_offset = "));
        QVERIFY(bytes.contains("\nMinimum_remaining_memory_for_thumbnail_saving = "));
    } else {
        const QString configuration = QString::fromStdString(value(&set, "Configuration_name"));
        // The custom files hold names that only start with the row's name: ACQ_ALS_CUST_1.txt is
        // checked for a name beginning "ACQ_ALS_CUST_1".
        QVERIFY(configuration.startsWith(name));
        // A preset is named after its file; the custom names are in the custom files only.
        if (file == name + ".txt")
            QCOMPARE(configuration, name);
    }
}

void TestProgramming::templatesBuildTheFormsMode_data()
{
    // An index into the array of form definitions built in templatesBuildTheFormsMode, in the same
    // order as the rows.
    QTest::addColumn<int>("form");
    // CTD and AUTO fill one slot; the carrier forms fill all ten.
    QTest::addColumn<int>("usedSlots");
    QTest::newRow("CTD") << 0 << 1;
    QTest::newRow("AUTO") << 1 << 1;
    QTest::newRow("ALS") << 2 << 10;
    QTest::newRow("CSCS") << 3 << 10;
    QTest::newRow("CTS5") << 4 << 10;
}

void TestProgramming::templatesBuildTheFormsMode()
{
    QFETCH(int, form);
    QFETCH(int, usedSlots);
    const ModeFormDef* defs[] = { &ModeFormDef::Ctd(), &ModeFormDef::Auto(), &ModeFormDef::Als(),
                                    &ModeFormDef::Cscs(), &ModeFormDef::Cts5() };
    const ModeFormDef& def = *defs[form];
    // The current configuration starts in supervised naming, so the form's flow must first find
    // that it is not in its own mode.
    setCurrent({ "ACQ_SUP_01" });
    TermCapture term;
    ModeFormFlow flow(def);
    // The templates are loaded from the working folder's copy; TermCapture checks at the end that
    // this printed nothing.
    flow.LoadTemplates();
    QVERIFY(!flow.InOwnMode());
    const std::vector<std::string> defaults = flow.DefaultTexts();
    // The template defaults go through the same path as typed fields. An empty list means every
    // default was accepted and the configuration was built.
    QCOMPARE(ModeFormFlow::BuildConfiguration(flow.FieldWrites(defaults)), QStringList());
    // After the build the current configuration detects as the form's own mode, so a relaunch
    // pre-fills from it.
    QCOMPARE(ParamMgt::DetectSensorMode(false), def.ownMode);
    int used = 0;
    // Counts the slots that hold a set: for CTD 1, for ALS 10.
    for (auto& slot : ParamMgt::SensorAcqConf)
        used += slot.empty() ? 0 : 1;
    QCOMPARE(used, usedSlots);
    // The custom names sit in slots 8 and 9, after the eight presets.
    for (std::size_t k = 0; k < def.customNames.size(); ++k)
        QCOMPARE(GetConfigurationName(&ParamMgt::SensorAcqConf[8 + k]), def.customNames[k]);
    // Launched again, the form pre-fills with what it would program.
    QVERIFY(flow.InOwnMode());
    // The texts read back from the built configuration equal the template defaults, so build and
    // pre-fill are inverse for these values.
    QCOMPARE(flow.CurrentTexts(), defaults);
    QCOMPARE(term.all(), QString());
}

void TestProgramming::helpFileNamesEveryParameter()
{
    QJsonParseError error;
    // The shipped help file must parse as JSON; an error would leave the sets below untested.
    const QJsonDocument doc = QJsonDocument::fromJson(TestFiles::Read(ZEM_DATA_DIR "/virezovuz.json"), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    param_list_t hw, acq;
    init_hwconf_params(&hw);
    init_acqconf_params(&acq);
    // Each default set is checked against the help object named after it, "hw" or "acq".
    for (auto [key, set] : { std::make_pair("hw", &hw), std::make_pair("acq", &acq) }) {
        const QJsonObject texts = doc.object().value(QLatin1String(key)).toObject();
        QStringList names;
        // Entry 0 of a set is skipped; hardwareViewer shows a set of that entry alone giving no
        // rows.
        for (std::size_t r = 1; r < set->size(); ++r) {
            const param_def_t& p = (*set)[r];
            names << QString::fromStdString(p.name);
            // The description as parameter files carry it, without the comment marks.
            QString expected = QString::fromStdString(p.description);
            // Multi-line descriptions carry "// " after each line break when written to parameter
            // files. The help text holds the bare text, so "a\n// b" is expected as "a\nb".
            expected.replace(QStringLiteral("\n// "), QStringLiteral("\n"));
            QCOMPARE(texts.value(names.last()).toString(), expected);
        }
        // Both name lists are sorted before comparing, so the help file has no key that is not a
        // parameter and no parameter without a key.
        QStringList keys = texts.keys();
        keys.sort();
        names.sort();
        QCOMPARE(keys, names);
    }
}

// ---- mode forms ----

void TestProgramming::ctdProgramsTheInstrument()
{
    sim = std::make_unique<sim::SimInstrument>();
    QVERIFY(init_comm(sim->devicePath(), 38400));
    // Identification reads the instrument's hardware set into the program, which the project files
    // below are written from.
    QVERIFY(InterfaceCamera::ConnectSensor());
    QCOMPARE(InterfaceCamera::SensorSN, std::string("ZEM6LP0042"));
    const QString project = makeProject();
    // The project starts with supervised-mode files, so programming must archive them and leave
    // only the CTD files.
    write_params_to_file(QFile::encodeName(project + "/config/HW_SUP_ZEM6LP0042.txt").toStdString(),
                         &ParamMgt::SensorHwConf);
    write_params_to_file(QFile::encodeName(project + "/config/ACQ_SUP.txt").toStdString(), &ParamMgt::SensorAcqConf[0]);
    BoxCapture boxes;

    FParamCtd::Show();
    FParamCtd* form = FParamCtd::s_Instance;
    // The form is modal but shown without a blocking loop, so the test drives it directly after
    // Show returns.
    QVERIFY(form->isVisible() && form->isModal());
    // The instrument is in another mode: the template's values.
    QCOMPARE(text(form, "edPressureOfs"), QStringLiteral("999.000"));
    QCOMPARE(text(form, "edPressureAutoStart"), QStringLiteral("0"));
    QCOMPARE(text(form, "edGain"), QStringLiteral("1000"));

    // A refused value: the box, nothing sent, the form stays.
    sim->clearLog();
    // An empty field reads as 0, and Gain_for_analog_out accepts 1 to 65535, so the message reads
    // 1<=0<=65535.
    type(form, "edGain", "");
    click(form, "btProgSensor");
    QCOMPARE(boxes.titles(), QStringList({ "Invalid values" }));
    QCOMPARE(boxes.shown[0].text, QStringLiteral("Out of range value for integer Gain_for_analog_out : 1<=0<=65535"));
    QVERIFY(form->isVisible());

    // Previews show what would be sent and send nothing.
    boxes.shown.clear();
    type(form, "edPressureOfs", "0.5");
    type(form, "edPressureAutoStart", "12");
    type(form, "edPressureAutoStop", "5");
    type(form, "edGain", "250");
    // Each preview opens its viewer on what would be programmed; commandCount stays 0 across both.
    click(form, "btHWPreview");
    QVERIFY(DlgParamViewer::s_Instance && DlgParamViewer::s_Instance->isVisible());
    QCOMPARE(DlgParamViewer::s_Instance->windowTitle(), QStringLiteral("Hardware parameter preview"));
    click(form, "btACQPreview");
    QVERIFY(DlgAcqParamViewer::s_Instance && DlgAcqParamViewer::s_Instance->isVisible());
    QCOMPARE(DlgAcqParamViewer::s_Instance->windowTitle(), QStringLiteral("Acquisition parameter preview"));
    QVERIFY(boxes.shown.isEmpty());
    QCOMPARE(sim->commandCount(), 0);

    // No stored e-mail: the instrument's stays, the slot keeps its template's.
    QSignalSpy modeUpdated(g_Project, &Project::SensorModeUpdated);
    click(form, "btProgSensor");
    QCOMPARE(boxes.titles(), QStringList({ "Programmation Done" }));
    QVERIFY(!form->isVisible());
    // One hardware set, then an erase for each slot 0 to 9, then a set for the single slot CTD
    // uses: twelve commands. The hardware line carries mode "1", configuration ACQ_CTD and the
    // typed 250 and 0.5.
    std::vector<std::string> expected {
        "$HWCONFset:ZEM6LP0042,1,ACQ_CTD,0,LU0007,1,150,250,,0.500000,2000,2,192.168.0.128,0,100,0,3,5380.100098,"
        "1.000000,73,0.650000,20210505,ops@example.org;"
    };
    for (int i = 0; i < 10; ++i)
        expected.push_back("$ACQCONFerase:" + std::to_string(i) + ";");
    expected.push_back("$ACQCONFset:0,ACQ_CTD,3,1.000000,10,1,12,5,1,0,100,0,1000,1.000000,0,10,0,250,0,40,UNDEFINED;");
    QCOMPARE(sim->commands(), expected);
    QCOMPARE(modeUpdated.size(), 1);
    QCOMPARE(ParamMgt::DetectSensorMode(false), std::string("CTD"));
    // The simulator's own state confirms what the commands did: mode field "1", slot 0 named
    // ACQ_CTD, slots 1 to 9 erased.
    const sim::SimState state = sim->snapshot();
    QCOMPARE(state.hardware[1], std::string("1"));
    QVERIFY(state.acqSlots[0] && (*state.acqSlots[0])[0] == "ACQ_CTD");
    for (int i = 1; i < 10; ++i)
        QVERIFY(!state.acqSlots[std::size_t(i)]);

    // The project: the old files archived, the programmed configuration in their place.
    const QDir config(project + "/config");
    // The earlier files went into exactly one zip archive; only the two files of the programmed
    // configuration remain as text.
    QCOMPARE(config.entryList({ "param_archive_*.zip" }).size(), 1);
    QCOMPARE(config.entryList({ "*.txt" }), QStringList({ "ACQ_CTD.txt", "HW_CTD_ZEM6LP0042.txt" }));

    // Launched again on an instrument in CTD mode: its own values.
    FParamCtd::Show();
    QCOMPARE(text(form, "edPressureOfs"), QStringLiteral("0.500"));
    QCOMPARE(text(form, "edPressureAutoStop"), QStringLiteral("5"));
    QCOMPARE(text(form, "edGain"), QStringLiteral("250"));
}

void TestProgramming::autoFieldsWinOverTemplate()
{
    setCurrent({ "ACQ_SUP_01" });
    // A stored operator e-mail, which the form copies into the hardware set and into slot 0.
    QSettings().setValue("user_email", "ann@sea.org");
    BoxCapture boxes;
    FParamAuto::Show();
    FParamAuto* form = FParamAuto::s_Instance;
    QCOMPARE(text(form, "edDelay"), QStringLiteral("0"));
    // The AUTO template ticks result sending.
    QVERIFY(child<QCheckBox>(form, "cbResulSending")->isChecked());

    // Every refused field is listed, in field order.
    type(form, "edSaveEdit", "4");
    type(form, "edFramePerBloc", "");
    click(form, "btHWPreview");
    QCOMPARE(boxes.titles(), QStringList({ "Invalid values" }));
    // The messages are joined by line breaks in field order, Frames_per_bloc before Save_images,
    // not in the order typed.
    QCOMPARE(boxes.shown[0].text, QStringLiteral("Out of range value for integer Frames_per_bloc : 1<=0<=255\n"
                                                 "Out of range value for integer Save_images : 0<=4<=3"));

    type(form, "edSaveEdit", "2");
    type(form, "edFramePerBloc", "20");
    type(form, "edDelay", "30");
    // An empty interval is not refused; it is written as 0 (checked on slot 0 below).
    type(form, "edInterval", "");
    child<QCheckBox>(form, "cbResulSending")->setChecked(false);
    click(form, "btHWPreview");
    // Still one box: the second preview raised none, so every value was accepted.
    QCOMPARE(boxes.shown.size(), 1);
    // The delay goes into the hardware set; the stored e-mail goes into both sets.
    QCOMPARE(value(&ParamMgt::SensorHwConf, "Delay_after_power_up_on_time_mode"), std::string("30"));
    QCOMPARE(value(&ParamMgt::SensorHwConf, "Operator_email"), std::string("ann@sea.org"));
    param_list_t* slot0 = &ParamMgt::SensorAcqConf[0];
    // The unticked box is written as "false".
    QCOMPARE(value(slot0, "Result_sending"), std::string("false"));
    QCOMPARE(value(slot0, "Save_images"), std::string("2"));
    QCOMPARE(value(slot0, "Interval_for_measuring_background_noise"), std::string("0"));
    QCOMPARE(value(slot0, "Operator_email"), std::string("ann@sea.org"));

    // The preview left the current configuration in AUTO mode: a new launch
    // pre-fills from it, the delay included.
    QCOMPARE(ParamMgt::DetectSensorMode(false), std::string("AUTO"));
    // The field is emptied first, so seeing 30 after Show proves the form re-read the
    // configuration.
    type(form, "edDelay", "");
    FParamAuto::Show();
    QCOMPARE(text(form, "edDelay"), QStringLiteral("30"));
    QVERIFY(!child<QCheckBox>(form, "cbResulSending")->isChecked());
    // Load Default Values goes back to the template.
    click(form, "btLoadDefault");
    QCOMPARE(text(form, "edDelay"), QStringLiteral("0"));
    QVERIFY(child<QCheckBox>(form, "cbResulSending")->isChecked());
}

void TestProgramming::carrierMissingCustomSlot_data()
{
    // An index into the Show and instance arrays of carrierMissingCustomSlot: 0 ALS, 1 CSCS, 2
    // CTS5. The CTS5 form loads the files with the NKE prefix.
    QTest::addColumn<int>("member");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("error");
    QTest::newRow("ALS, first") << 0 << "ACQ_ALS_CUST_1.txt" << "ACQ_ALS_CUST_1 not found";
    QTest::newRow("CTS5, second") << 2 << "ACQ_NKE_CUST_2.txt" << "ACQ_NKE_CUST_2 not found";
    // A deleted preset template fails on loading the file rather than on looking up a slot name.
    QTest::newRow("CSCS, template missing") << 1 << "ACQ_CSCS_052H.txt"
                                            << "Unable to load file templates/ACQ_CSCS_052H.txt";
}

void TestProgramming::carrierMissingCustomSlot()
{
    QFETCH(int, member);
    QFETCH(QString, file);
    QFETCH(QString, error);
    const QString path = QStringLiteral("templates/") + file;
    // Rows whose error ends in "not found" keep the file but rename the configuration inside.
    if (error.endsWith(QLatin1String("not found"))) {
        // The custom template renamed inside: its slot is no longer found by name.
        QByteArray bytes = TestFiles::Read(path);
        // "ACQ_ALS_CUST_1" inside the file becomes "OLD_ALS_CUST_1", so the lookup by the file's
        // name no longer finds a slot.
        bytes.replace("Configuration_name = ACQ_", "Configuration_name = OLD_");
        TestFiles::Write(path, bytes);
    } else {
        QFile::remove(path);
    }
    // Holding the three Show functions in one array lets a single row number pick the form.
    const std::function<void()> show[] = { &FParamALS::Show, &FParamCSCS::Show, &FParamCTS5::Show };
    TermCapture term;
    // Show must throw a runtime_error with exactly the row's message; returning normally fails the
    // row.
    try {
        show[member]();
        QFAIL("no exception");
    } catch (const std::runtime_error& e) {
        QCOMPARE(QString::fromStdString(e.what()), error);
    }
    QWidget* forms[] = { FParamALS::s_Instance, FParamCSCS::s_Instance, FParamCTS5::s_Instance };
    // The exception leaves the form hidden, so a failed load never shows a half-filled form.
    QVERIFY(!forms[member]->isVisible());
}

void TestProgramming::carrierPrefillAndCustomSlots()
{
    BoxCapture boxes;
    // An instrument in SeaGlider mode whose slot 8 saves full images.
    setCurrent({ "ACQ_CSCS_002L" });
    // Slots 1 to 9 get defaults, so slots 8 and 9 exist for the custom values set below.
    for (std::size_t i = 1; i < 10; ++i)
        init_acqconf_params(&ParamMgt::SensorAcqConf[i]);
    SetParamFromText(&ParamMgt::SensorHwConf, "Pressure_offset", "1.25");
    // Slot 8 saves images at 3 and slot 9 at 2. The boxes below show only 2 as ticked.
    SetParamFromText(&ParamMgt::SensorAcqConf[8], "Save_images", "3");
    SetParamFromText(&ParamMgt::SensorAcqConf[8], "Interval_for_measuring_background_noise", "7");
    SetParamFromText(&ParamMgt::SensorAcqConf[9], "Save_images", "2");
    QCOMPARE(ParamMgt::DetectSensorMode(false), std::string("SeaGlider"));

    FParamALS::Show();
    FParamALS* als = FParamALS::s_Instance;
    QCOMPARE(als->windowTitle(), QStringLiteral("ALS Sea Explorer Parameter program"));
    QVERIFY(child<QLabel>(als, "label_8")->text().contains(QLatin1String("the ALS Sea Explorer glider only")));
    // ALS is not the instrument's mode: template values, 999.000 and 0.
    QCOMPARE(text(als, "edPressureOfs"), QStringLiteral("999.000"));
    QCOMPARE(text(als, "edInterval1"), QStringLiteral("0"));
    als->hide();

    FParamCSCS::Show();
    FParamCSCS* cscs = FParamCSCS::s_Instance;
    QCOMPARE(cscs->objectName(), QStringLiteral("FParamCSCS"));
    // CSCS is the instrument's mode: 1.25 shown as 1.250, and slot 8's interval 7.
    QCOMPARE(text(cscs, "edPressureOfs"), QStringLiteral("1.250"));
    QCOMPARE(text(cscs, "edInterval1"), QStringLiteral("7"));
    // Save_images 3 leaves the first box unticked; 2 ticks the second.
    QVERIFY(!child<QCheckBox>(cscs, "cbSave1")->isChecked());
    QVERIFY(child<QCheckBox>(cscs, "cbSave2")->isChecked());

    // Unticked writes 0 (no images), ticked 2 (vignettes); the presets come
    // from the templates, the custom slots from the form.
    type(cscs, "edInterval2", "");
    click(cscs, "btACQPreview");
    QVERIFY(boxes.shown.isEmpty());
    // Slot 8 gets 0 because its box is unticked, and it keeps its interval of 7.
    QCOMPARE(value(&ParamMgt::SensorAcqConf[8], "Save_images"), std::string("0"));
    QCOMPARE(value(&ParamMgt::SensorAcqConf[8], "Interval_for_measuring_background_noise"), std::string("7"));
    QCOMPARE(value(&ParamMgt::SensorAcqConf[9], "Save_images"), std::string("2"));
    QCOMPARE(value(&ParamMgt::SensorAcqConf[9], "Interval_for_measuring_background_noise"), std::string("0"));
    // The presets in slots 0 to 7 come from the templates, from 002L in slot 0 to 102H in slot 7.
    QCOMPARE(GetConfigurationName(&ParamMgt::SensorAcqConf[0]), std::string("ACQ_CSCS_002L"));
    QCOMPARE(GetConfigurationName(&ParamMgt::SensorAcqConf[7]), std::string("ACQ_CSCS_102H"));
    QCOMPARE(value(&ParamMgt::SensorHwConf, "Acquisition_mode"), std::string("0"));
    QCOMPARE(DlgAcqParamViewer::s_Instance->windowTitle(), QStringLiteral("Acquisition parameter preview"));
    // Each box writes its own slot, the first one ticked too.
    child<QCheckBox>(cscs, "cbSave1")->setChecked(true);
    child<QCheckBox>(cscs, "cbSave2")->setChecked(false);
    click(cscs, "btACQPreview");
    QVERIFY(boxes.shown.isEmpty());
    QCOMPARE(value(&ParamMgt::SensorAcqConf[8], "Save_images"), std::string("2"));
    QCOMPARE(value(&ParamMgt::SensorAcqConf[9], "Save_images"), std::string("0"));

    // Load Default reads the custom slots found by name.
    click(cscs, "btLoadDefault");
    QCOMPARE(text(cscs, "edPressureOfs"), QStringLiteral("999.000"));
    QVERIFY(!child<QCheckBox>(cscs, "cbSave2")->isChecked());

    // An instrument in its own mode whose custom slot is free.
    ParamMgt::SensorAcqConf[9].clear();
    FParamCSCS::Show();
    QCOMPARE(text(cscs, "edInterval2"), QStringLiteral("Missing parameter Interval_for_measuring_background_noise"));
    QVERIFY(!child<QCheckBox>(cscs, "cbSave2")->isChecked());
}

// ---- viewers ----

void TestProgramming::helpTexts_data()
{
    QTest::addColumn<QByteArray>("json"); // empty: no help file
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("help");
    // The set named by the key wins: the "acq" text for the same name is not used.
    QTest::newRow("sets") << QByteArray(R"({"hw":{"Shutter":"exposure"},"acq":{"Shutter":"no"}})") << "hw"
                          << "Shutter" << "exposure";
    QTest::newRow("other set") << QByteArray(R"({"hw":{"Shutter":"exposure"},"acq":{"PT_mode":"how"}})") << "acq"
                               << "PT_mode" << "how";
    // A file without "hw" and "acq" objects is read flat, name to text.
    QTest::newRow("flat") << QByteArray(R"({"Shutter":"flat text"})") << "hw" << "Shutter" << "flat text";
    // A set member that is not an object falls back to the flat name.
    QTest::newRow("member not an object") << QByteArray(R"({"hw":3,"Shutter":"flat text"})") << "hw" << "Shutter"
                                          << "flat text";
    // A text that is not a string, an absent name, unparsable JSON or no file at all all give "?".
    QTest::newRow("number") << QByteArray(R"({"hw":{"Shutter":12}})") << "hw" << "Shutter" << "?";
    QTest::newRow("absent") << QByteArray(R"({"hw":{}})") << "hw" << "Shutter" << "?";
    QTest::newRow("malformed") << QByteArray(R"({"hw":)") << "hw" << "Shutter" << "?";
    QTest::newRow("no file") << QByteArray() << "hw" << "Shutter" << "?";
}

void TestProgramming::helpTexts()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, key);
    QFETCH(QString, name);
    QFETCH(QString, help);
    // The working folder's file wins over the one beside the executable.
    if (!json.isEmpty())
        TestFiles::Write("virezovuz.json", json);
    QCOMPARE(ParamHelp::Load(key, "DlgParamViewer").Text(name.toStdString()), help);
}

void TestProgramming::hardwareViewer()
{
    BoxCapture boxes;
    // Help for two hardware parameters only; every other row must show "?".
    TestFiles::Write("virezovuz.json", R"({"hw":{"Pressure_offset":"metres","Shutter":"exposure"}})");
    param_list_t hw;
    init_hwconf_params(&hw);
    DlgParamViewer::Show("Project file Hardware parameter", &hw);
    DlgParamViewer* viewer = DlgParamViewer::s_Instance;
    QVERIFY(viewer->isVisible() && viewer->isModal());
    QCOMPARE(viewer->windowTitle(), QStringLiteral("Project file Hardware parameter"));
    QCOMPARE(child<QLabel>(viewer, "labeltitre")->text(), QStringLiteral("Project file Hardware parameter"));
    auto* tbl = child<QTableWidget>(viewer, "tbl");
    // 25 rows, one per parameter after the title entry skipped in helpFileNamesEveryParameter;
    // Pressure_offset is row 9 and Operator_email the last.
    QCOMPARE(tbl->rowCount(), 25);
    QCOMPARE(tbl->item(9, 0)->text(), QStringLiteral("Pressure_offset"));
    // The help text is both the name cell's tooltip and the third column.
    QCOMPARE(tbl->item(9, 0)->toolTip(), QStringLiteral("metres"));
    QCOMPARE(tbl->item(9, 1)->text(), QStringLiteral("999.000"));
    QCOMPARE(tbl->item(9, 2)->text(), QStringLiteral("metres"));
    QCOMPARE(tbl->item(24, 0)->text(), QStringLiteral("Operator_email"));
    QCOMPARE(tbl->item(24, 2)->text(), QStringLiteral("?"));

    // One line per parameter, three fields, each line ended by LF.
    child<QPushButton>(viewer, "btCopy")->click();
    // Splitting on LF gives 26 parts: 25 lines and the empty part after the last line break.
    const QStringList lines = QApplication::clipboard()->text().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 26);
    QCOMPARE(lines[0], QStringLiteral("Camera_ref\tUNDEFINED\t?"));
    QCOMPARE(lines[15], QStringLiteral("Shutter\t100\texposure"));
    QCOMPARE(lines[25], QString());

    // The same details whichever cell is double-clicked.
    QMetaObject::invokeMethod(viewer, "on_tbl_cellDoubleClicked", Q_ARG(int, 15), Q_ARG(int, 1));
    QCOMPARE(boxes.titles(), QStringList({ "HW Param details" }));
    QCOMPARE(boxes.shown[0].text, QStringLiteral("Shutter=100\nexposure"));

    // A set of its title row alone, and an empty one: no rows, nothing to copy.
    param_list_t titleOnly, none;
    // Cut back to its title entry, the set is shown with no rows, just like an empty list.
    init_hwconf_params(&titleOnly);
    titleOnly.resize(1);
    for (param_list_t* set : { &titleOnly, &none }) {
        // The same viewer instance is reused: `tbl` still points at its table, and the title
        // becomes the last one shown.
        DlgParamViewer::Show("again", set);
        QCOMPARE(tbl->rowCount(), 0);
        // Copying an empty table leaves the clipboard empty, with no stray line break.
        CopyTableToClipboard(tbl);
        QCOMPARE(QApplication::clipboard()->text(), QString());
    }
    QCOMPARE(viewer->windowTitle(), QStringLiteral("again"));
}

void TestProgramming::acquisitionViewer()
{
    TestFiles::Write("virezovuz.json", R"({"acq":{"PT_mode":"how it starts"}})");
    acq_conf_slots_t slotList;
    // A fresh list of ten empty slots; only slots 3 and 5 are filled below.
    ParamMgt::ResetAcqConfSlots(&slotList);
    // Slot 0 free: the names come from the first used slot, and no
    // configuration the instrument holds is hidden.
    for (std::size_t i : { 3, 5 }) {
        init_acqconf_params(&slotList[i]);
        SetParamFromText(&slotList[i], "Configuration_name", "ACQ_SUP_0" + std::to_string(i));
    }
    // Slot 5 differs from the default so its column can be told from slot 3's.
    SetParamFromText(&slotList[5], "PT_mode", "3");
    DlgAcqParamViewer::Show("Sensor current Acquisition parameter", &slotList);
    auto* tbl = child<QTableWidget>(DlgAcqParamViewer::s_Instance, "tbl");
    // One name column plus one per slot: column k+1 shows slot k, so slot 3 is column 4 and slot 5
    // is column 6.
    QCOMPARE(tbl->columnCount(), 11);
    QCOMPARE(tbl->rowCount(), 20);
    QCOMPARE(tbl->item(1, 0)->text(), QStringLiteral("PT_mode"));
    QCOMPARE(tbl->item(1, 0)->toolTip(), QStringLiteral("how it starts"));
    QCOMPARE(tbl->item(0, 4)->text(), QStringLiteral("ACQ_SUP_03"));
    QCOMPARE(tbl->item(1, 6)->text(), QStringLiteral("3"));
    // Slot 0 is free, so its cell is empty.
    QCOMPARE(tbl->item(1, 1)->text(), QString());

    // Eleven fields per line, empty ones for the free slots.
    CopyTableToClipboard(tbl);
    const QStringList lines = QApplication::clipboard()->text().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 21);
    // Eleven fields: the name, slots 0 to 2 empty, slot 3's default 1, slot 4 empty, slot 5's 3,
    // slots 6 to 9 empty.
    QCOMPARE(lines[1], QStringLiteral("PT_mode\t\t\t\t1\t\t3\t\t\t\t"));

    // No configuration at all: no rows.
    ParamMgt::ResetAcqConfSlots(&slotList);
    DlgAcqParamViewer::Show("empty", &slotList);
    QCOMPARE(tbl->rowCount(), 0);

    // A list shorter than the instrument's ten slots is refused before it shows.
    DlgAcqParamViewer::s_Instance->hide();
    // Four slots with slot 0 filled: Show throws out_of_range, and the viewer stays hidden.
    slotList.resize(4);
    init_acqconf_params(&slotList[0]);
    QVERIFY_EXCEPTION_THROWN(DlgAcqParamViewer::Show("short", &slotList), std::out_of_range);
    QVERIFY(!DlgAcqParamViewer::s_Instance->isVisible());
}

// ---- SUPERVISED and TIME ----

void TestProgramming::supervisedSlotNames_data()
{
    // Each entry is "file name=configuration name"; the test writes the file under config holding
    // that configuration name.
    QTest::addColumn<QStringList>("files"); // "file name=configuration name"
    QTest::addColumn<QStringList>("names");
    QStringList twelve, firstTen;
    for (int i = 1; i <= 12; ++i) {
        // Two-digit numbers, F01 to F12, so the names sort in numeric order.
        twelve << QStringLiteral("ACQ_SUP_F%1.txt=ACQ_SUP_F%1").arg(i, 2, 10, QLatin1Char('0'));
        if (i <= 10)
            firstTen << QStringLiteral("ACQ_SUP_F%1").arg(i, 2, 10, QLatin1Char('0'));
    }
    // With no project file, the template gives every slot its numbered name.
    QTest::newRow("no project file") << QStringList()
                                     << QStringList({ "ACQ_SUP_01", "ACQ_SUP_02", "ACQ_SUP_03", "ACQ_SUP_04",
                                                      "ACQ_SUP_05", "ACQ_SUP_06", "ACQ_SUP_07", "ACQ_SUP_08",
                                                      "ACQ_SUP_09", "ACQ_SUP_10" });
    // Matched and ordered without regard to case; other files stay out.
    QTest::newRow("three files") << QStringList({ "ACQ_SUP_C.txt=ACQ_SUP_C", "acq_sup_a.txt=ACQ_SUP_A",
                                                  "ACQ_SUP_B.txt=ACQ_SUP_B", "ACQ_CTD.txt=ACQ_CTD" })
                                 << QStringList({ "ACQ_SUP_A", "ACQ_SUP_B", "ACQ_SUP_C", "ACQ_SUP_04", "ACQ_SUP_05",
                                                  "ACQ_SUP_06", "ACQ_SUP_07", "ACQ_SUP_08", "ACQ_SUP_09",
                                                  "ACQ_SUP_10" });
    // Twelve files, and only the first ten by name fit the ten slots.
    QTest::newRow("twelve files") << twelve << firstTen;
    // A template slot never takes a name a project file uses.
    QTest::newRow("name used by a file") << QStringList({ "ACQ_SUP_X.txt=ACQ_SUP_05" })
                                         << QStringList({ "ACQ_SUP_05", "ACQ_SUP_02", "ACQ_SUP_03", "ACQ_SUP_04",
                                                          "ACQ_SUP_06", "ACQ_SUP_07", "ACQ_SUP_08", "ACQ_SUP_09",
                                                          "ACQ_SUP_10", "ACQ_SUP_11" });
}

void TestProgramming::supervisedSlotNames()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, names);
    const QString project = makeProject();
    for (const QString& f : files) {
        param_list_t set;
        init_acqconf_params(&set);
        SetParamFromText(&set, "Configuration_name", f.section('=', 1).toStdString());
        write_params_to_file(QFile::encodeName(project + "/config/" + f.section('=', 0, 0)).toStdString(), &set);
    }
    // Load fills the program's working slots, not the instrument's record; those slots are
    // compared.
    SupervisedSlots::Load(project);
    QStringList got;
    for (auto& slot : ParamMgt::WorkAcqConf)
        got << QString::fromStdString(GetConfigurationName(&slot));
    QCOMPARE(got, names);
}

void TestProgramming::supervisedProgramsTheInstrument()
{
    connectSimulator(true);
    const QString project = makeProject();
    // Two project configurations with 20 frames per block, which must come first in the table.
    for (const char* name : { "ACQ_SUP_DEEP", "ACQ_SUP_FAST" }) {
        param_list_t set;
        init_acqconf_params(&set);
        SetParamFromText(&set, "Configuration_name", name);
        SetParamFromText(&set, "Frames_per_bloc", "20");
        write_params_to_file(QFile::encodeName(project + "/config/" + name + ".txt").toStdString(), &set);
    }
    // A project time program, and one entry in the instrument's, so programming must first clear
    // the instrument's time program.
    TestFiles::Write(project + "/config/timetable.txt", "  2024 * * * 8 0 ACQ_TIME_A 60\n");
    ParamMgt::SensorTimetable.resize(1);
    BoxCapture boxes;
    // Only the first "$TIMEPROGinit" is refused, so the second attempt inside the same form
    // succeeds.
    sim->addRule(sim::SimRule("$TIMEPROGinit").answer("$err;\n").times(1));

    QStringList headers;
    QString frames;
    int archivesAfterRefusal = -1;
    std::vector<std::string> sentAfterRefusal;
    // The form runs its own modal loop; RunInModalLoop runs the body inside it and reports whether
    // it ran.
    QVERIFY(RunInModalLoop(&FParamSupervised::Show, [&] {
        FParamSupervised* form = FParamSupervised::s_Instance;
        auto* tbl = child<QTableWidget>(form, "Tbl");
        for (int c = 0; c < tbl->columnCount(); ++c)
            headers << tbl->horizontalHeaderItem(c)->text();
        // Row 2 is Frames_per_bloc, and column 0 is the first project file, so 20 shows the file's
        // value was loaded.
        frames = tbl->item(2, 0)->text();
        QCOMPARE(tbl->rowCount(), 7);
        QCOMPARE(text(form, "edPressureOfs"), QStringLiteral("999.000"));

        // The instrument refuses to clear its time program: the application's
        // box, nothing archived or programmed, the form stays.
        sim->clearLog();
        // The click goes through event delivery, so the exception escaping the slot reaches the
        // application's handler and ends up in `unhandled` instead of in the test.
        QTest::mouseClick(child<QPushButton>(form, "btProgSensor"), Qt::LeftButton);
        // Captured inside the loop so they can be checked after it ends: what went out up to the
        // refusal, and whether anything was archived.
        sentAfterRefusal = sim->commands();
        archivesAfterRefusal = QDir(project + "/config").entryList({ "*.zip" }).size();
        QCOMPARE(ParamMgt::SensorTimetable.size(), std::size_t(1));
        QVERIFY(form->isVisible());

        // A bad cell: nothing sent.
        tbl->item(2, 1)->setText("0");
        sim->clearLog();
        click(form, "btProgSensor");
        QCOMPARE(boxes.titles(), QStringList({ "Invalid values" }));
        QCOMPARE(boxes.shown[0].text, QStringLiteral("Out of range value for integer Frames_per_bloc : 1<=0<=255"));
        QCOMPARE(sim->commandCount(), 0);

        // 30 frames in column 1 is accepted; programming closes the form, which ends the modal
        // loop.
        tbl->item(2, 1)->setText("30");
        sim->clearLog();
        click(form, "btProgSensor");
        QVERIFY(!form->isVisible());
    }));
    // The refused init appears only as the handler's text, not as a box of the form's own.
    QCOMPARE(unhandled, QStringList({ "Unhandled C++ Exception : Unable to initiate Timetable programming. Failed !" }));
    QCOMPARE(archivesAfterRefusal, 0);
    QVERIFY(std::find(sentAfterRefusal.begin(), sentAfterRefusal.end(), "$TIMEPROGinit;") != sentAfterRefusal.end());
    // The refused init was the last command sent: nothing followed it.
    QVERIFY(sentAfterRefusal.back() == "$TIMEPROGinit;");
    QCOMPARE(headers, QStringList({ "ACQ_SUP_DEEP", "ACQ_SUP_FAST", "ACQ_SUP_03", "ACQ_SUP_04", "ACQ_SUP_05",
                                    "ACQ_SUP_06", "ACQ_SUP_07", "ACQ_SUP_08", "ACQ_SUP_09", "ACQ_SUP_10" }));
    QCOMPARE(frames, QStringLiteral("20"));
    // The refusal added no captured box: only the range error and the final success.
    QCOMPARE(boxes.titles(), QStringList({ "Invalid values", "Programmation Done" }));

    // The wire: the time program cleared, then the configuration, ten slots.
    std::vector<std::string> sent = sim->commands();
    const auto init = std::find(sent.begin(), sent.end(), "$TIMEPROGinit;");
    QVERIFY(init != sent.end());
    sent.erase(sent.begin(), init + 1);
    QCOMPARE(int(sent.size()), 21);
    // Mode "0" with the first template name in the hardware line.
    QVERIFY(sent[0].rfind("$HWCONFset:ZEM6LP0042,0,ACQ_SUP_01,", 0) == 0);
    for (int i = 0; i < 10; ++i) {
        QCOMPARE(sent[std::size_t(1 + i)], "$ACQCONFerase:" + std::to_string(i) + ";");
        QVERIFY(sent[std::size_t(11 + i)].rfind("$ACQCONFset:" + std::to_string(i) + ",", 0) == 0);
    }
    // Command 12 is the set for slot 1, ACQ_SUP_FAST, carrying the 30 typed into column 1.
    QVERIFY(sent[12].find(",30,") != std::string::npos);
    QVERIFY(ParamMgt::SensorTimetable.empty());
    QCOMPARE(ParamMgt::DetectSensorMode(false), std::string("Supervised"));
    // The project's time program went into the archive and was not written again.
    QVERIFY(!QFile::exists(project + "/config/timetable.txt"));
    // Ten slot files: the two from the project and eight named from the template.
    QCOMPARE(QDir(project + "/config").entryList({ "ACQ_SUP*.txt" }).size(), 10);
}

void TestProgramming::timeModeProgramsTheInstrument()
{
    connectSimulator(true);
    const QString project = makeProject();
    // A comment line, a blank line and three programs using two names. The second program sets
    // both a day and a weekday.
    TestFiles::Write(project + "/config/timetable.txt",
                     "// Read from ZEM by DIZOVO :\n\n  2024 7 * * 20 0 ACQ_TIME_B 120\n"
                     "  * * 15 3 8 1 ACQ_TIME_A 30\n  * * * 2 6 0 ACQ_TIME_B 0\n");
    param_list_t a;
    init_acqconf_params(&a);
    // The file is ACQ_TIME_A.txt but names another configuration inside. The column and the sent
    // set still carry ACQ_TIME_A, with the file's 33 frames.
    SetParamFromText(&a, "Configuration_name", "OTHER_NAME");
    SetParamFromText(&a, "Frames_per_bloc", "33");
    write_params_to_file(QFile::encodeName(project + "/config/ACQ_TIME_A.txt").toStdString(), &a);
    BoxCapture boxes;

    QString shown;
    QStringList headers;
    QVERIFY(RunInModalLoop(&FParamTime::Show, [&] {
        FParamTime* form = FParamTime::s_Instance;
        shown = child<QPlainTextEdit>(form, "edTimetable")->toPlainText();
        auto* tbl = child<QTableWidget>(form, "Tbl");
        for (int c = 0; c < tbl->columnCount(); ++c)
            headers << tbl->horizontalHeaderItem(c)->text();
        QCOMPARE(tbl->item(1, 0)->text(), QStringLiteral("33"));
        // Column 1 is ACQ_TIME_B, which has no project file and so takes the template's 10.
        QCOMPARE(tbl->item(1, 1)->text(), QStringLiteral("10"));
        // Row 3 of column 1 becomes slot 1's Save_images, checked after programming.
        tbl->item(3, 1)->setText("2");
        sim->clearLog();
        click(form, "btProgSensor");
    }));
    // The form rewrites the program with aligned columns and a header. The second program's
    // weekday 3 shows as "*" because a day of month is set.
    QCOMPARE(shown, QStringLiteral(" YEAR - MONTH -   DAY - WKDAY -  HOUR - +30mi - ACQUISITION_CONF - DURATION\n"
                                   " 2024       7       *       *      20       0         ACQ_TIME_B     120\n"
                                   "    *       *      15       *       8       1         ACQ_TIME_A      30\n"
                                   "    *       *       *       2       6       0         ACQ_TIME_B       0\n"));
    // Headers are in name order, A before B, though B appears first in the time program.
    QCOMPARE(headers, QStringList({ "ACQ_TIME_A", "ACQ_TIME_B" }));
    QCOMPARE(boxes.titles(), QStringList({ "Programmation Done" }));

    std::vector<std::string> sent = sim->commands();
    const auto init = std::find(sent.begin(), sent.end(), "$TIMEPROGinit;");
    QVERIFY(init != sent.end());
    sent.erase(sent.begin(), init + 1);
    // Three programs, one hardware set, ten erases and one set per name: 16 commands after the
    // init.
    QCOMPARE(int(sent.size()), 3 + 1 + 10 + 2);
    QCOMPARE(sent[0], std::string("$TIMEPROGadd:2024,7,*,*,20,0,ACQ_TIME_B,120;"));
    QCOMPARE(sent[1], std::string("$TIMEPROGadd:*,*,15,*,8,1,ACQ_TIME_A,30;"));
    QCOMPARE(sent[2], std::string("$TIMEPROGadd:*,*,*,2,6,0,ACQ_TIME_B,0;"));
    QVERIFY(sent[3].rfind("$HWCONFset:ZEM6LP0042,2,ACQ_TIME,", 0) == 0);
    // The slot command is "$ACQCONFset:", the slot number, a comma and the set's text form, so the
    // program's own slot 0 is exactly what was sent.
    QCOMPARE(sent[14], "$ACQCONFset:0," + write_params_to_string("", &ParamMgt::SensorAcqConf[0]) + ";");
    QVERIFY(sent[14].rfind("$ACQCONFset:0,ACQ_TIME_A,1,1.000000,33,", 0) == 0);
    QVERIFY(sent[15].rfind("$ACQCONFset:1,ACQ_TIME_B,", 0) == 0);
    QCOMPARE(value(&ParamMgt::SensorAcqConf[1], "Save_images"), std::string("2"));
    QCOMPARE(ParamMgt::DetectSensorMode(false), std::string("TIME"));

    // The project keeps the programmed time program and one file per slot.
    const QDir config(project + "/config");
    // Unlike supervised mode, the time program file is written back, beside one file per slot.
    QCOMPARE(config.entryList({ "*.txt" }),
             QStringList({ "ACQ_TIME_A.txt", "ACQ_TIME_B.txt", "HW_TIME_ZEM6LP0042.txt", "timetable.txt" }));
    timetable_t back;
    // Reading the written file gives the three programs, and their text matches the form's
    // timetable.
    QCOMPARE(get_timetable_from_file(QFile::encodeName(config.filePath("timetable.txt")).toStdString(), &back), 3);
    QCOMPARE(write_timetable_to_string(&back), write_timetable_to_string(&FParamTime::s_Timetable));
}

void TestProgramming::timeModeRefusesNames_data()
{
    QTest::addColumn<QByteArray>("timetable");
    QTest::addColumn<QString>("error");
    // The second line's name does not start with ACQ_TIME, and the whole file is refused.
    QTest::newRow("not ACQ_TIME") << QByteArray("* * * * 8 0 ACQ_TIME_A 10\n* * * * 9 0 ACQ_DAY 10\n")
                                  << "All ACQ name must start by ACQ_TIME";
    QTest::newRow("not a plain name") << QByteArray("* * * * 8 0 ACQ_TIME.A 10\n")
                                      << "Invalid ACQ name \"ACQ_TIME.A\": a name holds only letters, digits, "
                                         "\"_\" and \"-\"";
    QByteArray eleven;
    // Eleven programs at hours 0 to 10, each with its own name.
    for (int i = 0; i < 11; ++i)
        eleven += "* * * * " + QByteArray::number(i) + " 0 ACQ_TIME_" + QByteArray::number(i) + " 10\n";
    QTest::newRow("eleven names") << eleven
                                  << "The time program uses 11 ACQ names; the ZEM6 has 10 acquisition slots, so at "
                                     "most 10 names can be programmed";
}

void TestProgramming::timeModeRefusesNames()
{
    QFETCH(QByteArray, timetable);
    QFETCH(QString, error);
    setCurrent({ "ACQ_SUP_01" });
    const QString project = makeProject();
    TestFiles::Write(project + "/config/timetable.txt", timetable);
    BoxCapture boxes;
    // Refused before its loop: the form never runs it.
    QVERIFY(!RunInModalLoop(&FParamTime::Show, [] {}));
    QCOMPARE(boxes.titles(), QStringList({ "Timetable Error" }));
    QCOMPARE(boxes.shown[0].icon, QMessageBox::Critical);
    QCOMPARE(boxes.shown[0].text, error);
    // The box is parented to the form, which is then left hidden.
    QVERIFY(boxes.shown[0].parent == FParamTime::s_Instance);
    QVERIFY(!FParamTime::s_Instance->isVisible());
}

void TestProgramming::timeModeEdits()
{
    setCurrent({ "ACQ_SUP_01" });
    const QString project = makeProject();
    // Two programs, so the form starts with columns ACQ_TIME_A and ACQ_TIME_B.
    TestFiles::Write(project + "/config/timetable.txt", "* * * * 8 0 ACQ_TIME_A 10\n* * * * 9 0 ACQ_TIME_B 10\n");
    BoxCapture boxes;
    // The editor, run by "Edit Timetable": rows replaced, then saved.
    // True when the editor ran.
    auto editTo = [](const QList<QStringList>& rows, bool throughEvents = false) {
        QObject guard;
        bool ran = false;
        QTimer::singleShot(0, &guard, [&] {
            ran = true;
            auto* tbl = child<QTableWidget>(DlgTimetableViewer::s_Instance, "tbl");
            // All rows are replaced by the given cells, then Save Changes ends the editor with
            // them.
            tbl->setRowCount(0);
            for (const QStringList& cells : rows) {
                tbl->insertRow(tbl->rowCount());
                for (int c = 0; c < cells.size(); ++c)
                    tbl->setItem(tbl->rowCount() - 1, c, new QTableWidgetItem(cells[c]));
            }
            child<QPushButton>(DlgTimetableViewer::s_Instance, "btSaveChanges")->click();
        });
        auto* button = child<QPushButton>(FParamTime::s_Instance, "btEditTimetable");
        // Through events, an exception from the form's slot reaches the application's handler.
        if (throughEvents)
            QTest::mouseClick(button, Qt::LeftButton);
        else
            button->click();
        return ran;
    };
    // Every field except the hour is "*", the half-hour field is "0" and the duration is 10.
    auto row = [](const char* hour, const char* name) {
        return QStringList({ "*", "*", "*", "*", hour, "0", name, "10" });
    };
    auto headers = [](QTableWidget* tbl) {
        QStringList h;
        for (int c = 0; c < tbl->columnCount(); ++c)
            h << tbl->horizontalHeaderItem(c)->text();
        return h;
    };
    QVERIFY(RunInModalLoop(&FParamTime::Show, [&] {
        FParamTime* form = FParamTime::s_Instance;
        auto* tbl = child<QTableWidget>(form, "Tbl");
        auto* textBox = child<QPlainTextEdit>(form, "edTimetable");
        // Column 1 is ACQ_TIME_B; the typed value must follow B to its new column.
        tbl->item(0, 1)->setText("7.5"); // typed into ACQ_TIME_B

        // ACQ_TIME_A goes, ACQ_TIME_C comes: B moves to column and slot 0 with what was typed.
        QVERIFY(editTo({ row("9", "ACQ_TIME_B"), row("10", "ACQ_TIME_C") }));
        QCOMPARE(headers(tbl), QStringList({ "ACQ_TIME_B", "ACQ_TIME_C" }));
        QCOMPARE(tbl->item(0, 0)->text(), QStringLiteral("7.5"));
        QCOMPARE(tbl->item(0, 1)->text(), QStringLiteral("1.000"));
        QCOMPARE(GetConfigurationName(&ParamMgt::WorkAcqConf[0]), std::string("ACQ_TIME_B"));
        QCOMPARE(GetConfigurationName(&ParamMgt::WorkAcqConf[1]), std::string("ACQ_TIME_C"));
        QVERIFY(ParamMgt::WorkAcqConf[2].empty());
        QCOMPARE(FParamTime::s_Timetable.size(), std::size_t(2));
        const QString text = textBox->toPlainText();
        QVERIFY(text.contains("ACQ_TIME_C"));

        // A new name whose template cannot be loaded: the application's box,
        // and everything as it was.
        QFile::rename("templates/ACQ_TIME_template.txt", "templates/moved.txt");
        QVERIFY(editTo({ row("9", "ACQ_TIME_B"), row("10", "ACQ_TIME_C"), row("11", "ACQ_TIME_D") }, true));
        QCOMPARE(unhandled, QStringList({ "Unhandled C++ Exception : Unable to load file "
                                          "templates/ACQ_TIME_template.txt" }));
        // Columns, slots, timetable and text are all as before the failed edit.
        QCOMPARE(headers(tbl), QStringList({ "ACQ_TIME_B", "ACQ_TIME_C" }));
        QVERIFY(ParamMgt::WorkAcqConf[2].empty());
        QCOMPARE(FParamTime::s_Timetable.size(), std::size_t(2));
        QCOMPARE(textBox->toPlainText(), text);
        // The template is put back so the last edit below can load names again.
        QFile::rename("templates/moved.txt", "templates/ACQ_TIME_template.txt");

        // Eleven names: refused with the limit, nothing changes.
        QList<QStringList> eleven;
        for (int i = 0; i < 11; ++i)
            eleven << row("1", qPrintable(QStringLiteral("ACQ_TIME_%1").arg(i)));
        QVERIFY(editTo(eleven));
        QCOMPARE(boxes.titles(), QStringList({ "Timetable Error" }));
        QVERIFY(boxes.shown[0].text.startsWith("The time program uses 11 ACQ names"));
        QCOMPARE(headers(tbl), QStringList({ "ACQ_TIME_B", "ACQ_TIME_C" }));
        QCOMPARE(FParamTime::s_Timetable.size(), std::size_t(2));
    }));
}

void TestProgramming::timetableEditorRows_data()
{
    // "-" leaves the cell absent rather than empty.
    QTest::addColumn<QStringList>("second"); // the second row's cells; "-" for no cell
    QTest::addColumn<QString>("title");      // "" when saved
    QTest::addColumn<QString>("text");
    // The message names the row and echoes its cells joined by two spaces; an absent cell leaves
    // the echo ending with two spaces.
    const QString format = QStringLiteral("Format or value error on row 2 \n %1");
    QTest::newRow("no duration") << QStringList({ "*", "*", "*", "*", "*", "*", "ACQ_TIME", "-" })
                                 << "Invalid Timetable Data" << format.arg("*  *  *  *  *  *  ACQ_TIME  ");
    // Hour 24 is out of range.
    QTest::newRow("hour 24") << QStringList({ "*", "*", "*", "*", "24", "0", "ACQ_TIME_A", "5" })
                             << "Invalid Timetable Data" << format.arg("*  *  *  *  24  0  ACQ_TIME_A  5");
    // A 16-character name, ACQ_TIME_ABCDEFG, is refused by the format check.
    QTest::newRow("16 characters") << QStringList({ "*", "*", "*", "*", "1", "0", "ACQ_TIME_ABCDEFG", "5" })
                                   << "Invalid Timetable Data"
                                   << format.arg("*  *  *  *  1  0  ACQ_TIME_ABCDEFG  5");
    QTest::newRow("slash in the name") << QStringList({ "*", "*", "*", "*", "1", "0", "ACQ_TIME/A", "5" })
                                       << "Invalid Timetable Data" << format.arg("*  *  *  *  1  0  ACQ_TIME/A  5");
    // A lower-case name passes the format but fails the name rule, under a different title.
    QTest::newRow("lower case") << QStringList({ "*", "*", "*", "*", "1", "0", "acq_time_a", "5" }) << "Timetable Error"
                                << "All ACQ name must start by ACQ_TIME";
    // Saved: the weekday beside a day of month is written as "*", hour 0 and a duration of 65535
    // are accepted.
    QTest::newRow("weekday beside a day") << QStringList({ "2024", "7", "15", "3", "0", "1", "ACQ_TIME", "65535" })
                                          << "" << "2024,7,15,*,0,1,ACQ_TIME,65535";
}

void TestProgramming::timetableEditorRows()
{
    QFETCH(QStringList, second);
    QFETCH(QString, title);
    QFETCH(QString, text);
    BoxCapture boxes;
    timetable_t given(1);
    // The given list holds one valid program; the edited copy comes back through s_Result.
    QVERIFY(get_time_program_from_string("* * * 2 6 0 ACQ_TIME_A 10", "", &given[0]));
    bool stayedOpen = false;
    QVERIFY(RunInModalLoop([&] { DlgTimetableViewer::Show("TIME Mode Timetable edition", &given, true); }, [&] {
        DlgTimetableViewer* dlg = DlgTimetableViewer::s_Instance;
        auto* tbl = child<QTableWidget>(dlg, "tbl");
        // Append Row fills the name column with "ACQ_TIME" and leaves the duration cell absent.
        child<QPushButton>(dlg, "btAppendRow")->click();
        QCOMPARE(tbl->rowCount(), 2);
        QCOMPARE(tbl->item(1, 6)->text(), QStringLiteral("ACQ_TIME"));
        QVERIFY(!tbl->item(1, 7));
        for (int c = 0; c < 8; ++c) {
            if (second[c] != QLatin1String("-"))
                tbl->setItem(1, c, new QTableWidgetItem(second[c]));
        }
        // A refusal keeps the editor open; the helper closes it after the body.
        child<QPushButton>(dlg, "btSaveChanges")->click();
        stayedOpen = dlg->isVisible();
    }));
    if (title.isEmpty()) {
        QVERIFY(boxes.shown.isEmpty());
        QVERIFY(!stayedOpen);
        QCOMPARE(DlgTimetableViewer::s_Result.size(), std::size_t(2));
        // The saved row is compared as text with runs of spaces collapsed, and the row's commas
        // read as spaces.
        QCOMPARE(QString::fromStdString(write_time_program_to_string("", &DlgTimetableViewer::s_Result[1])).simplified(),
                 text.split(',').join(' '));
    } else {
        QCOMPARE(boxes.titles(), QStringList({ title }));
        QCOMPARE(boxes.shown[0].text, text);
        QCOMPARE(boxes.shown[0].icon, QMessageBox::Critical);
        QVERIFY(stayedOpen);
        // Closed after the refusal: nothing saved, not even the good first row.
        QVERIFY(DlgTimetableViewer::s_Result.empty());
    }
    // The appended row never reaches the caller's list.
    QCOMPARE(given.size(), std::size_t(1));
}

void TestProgramming::timetableViewerReadOnly()
{
    timetable_t programs(2);
    QVERIFY(get_time_program_from_string("2019 7 * * 0 1 July_CONF 120", "", &programs[0]));
    // A "*" half-hour field is accepted and kept on copy.
    QVERIFY(get_time_program_from_string("* * * 3 23 * NIGHT 0", "", &programs[1]));
    QString copied;
    bool editable = true;
    QStringList visibleButtons;
    QVERIFY(RunInModalLoop([&] { DlgTimetableViewer::Show("Project file Timetable", &programs, false); }, [&] {
        DlgTimetableViewer* dlg = DlgTimetableViewer::s_Instance;
        QCOMPARE(dlg->windowTitle(), QStringLiteral("Project file Timetable"));
        // No edit trigger: cells cannot be changed in this viewer.
        editable = child<QTableWidget>(dlg, "tbl")->editTriggers() != QAbstractItemView::NoEditTriggers;
        // Only the shown buttons are collected, so the editing buttons must be hidden.
        for (auto* b : dlg->findChildren<QPushButton*>()) {
            if (b->isVisible())
                visibleButtons << b->text();
        }
        child<QPushButton>(dlg, "btCopy")->click();
        copied = QApplication::clipboard()->text();
    }));
    QVERIFY(!editable);
    visibleButtons.sort();
    QCOMPARE(visibleButtons, QStringList({ "Close", "Copy to clipboard" }));
    // Eight tab-separated fields per program, each line ended by LF.
    QCOMPARE(copied, QStringLiteral("2019\t7\t*\t*\t0\t1\tJuly_CONF\t120\n*\t*\t*\t3\t23\t*\tNIGHT\t0\n"));
    // A read-only viewer returns no result.
    QVERIFY(DlgTimetableViewer::s_Result.empty());
}

// ---- free upload ----

void TestProgramming::freeUploadHardware_data()
{
    QTest::addColumn<bool>("overrideSN");
    QTest::addColumn<bool>("overrideSettings");
    // The four fields the override boxes affect, in the order checked: sent fields 0, 8, 15 and
    // 21.
    QTest::addColumn<QString>("values"); // Camera_ref, Pressure_sensor_ref, Gain, Calibration_date as sent
    QTest::newRow("keep both") << false << false << "ZEM6LP0042,,0,20210505";
    QTest::newRow("file's serial numbers") << true << false << "FILE01,PS9,0,20210505";
    QTest::newRow("file's settings") << false << true << "ZEM6LP0042,,12,20240101";
    QTest::newRow("file's both") << true << true << "FILE01,PS9,12,20240101";
}

void TestProgramming::freeUploadHardware()
{
    QFETCH(bool, overrideSN);
    QFETCH(bool, overrideSettings);
    QFETCH(QString, values);
    // Supervisor mode without identification, so the program holds no hardware set of its own.
    connectSimulator(false);
    param_list_t file;
    init_hwconf_params(&file);
    // The file differs from the instrument in the serial numbers and in the settings, so each
    // override is visible in the sent command.
    for (auto [name, v] : { std::make_pair("Camera_ref", "FILE01"), std::make_pair("Pressure_sensor_ref", "PS9"),
                            std::make_pair("Gain", "12"), std::make_pair("Calibration_date", "20240101"),
                            std::make_pair("Acquisition_mode", "1") })
        SetParamFromText(&file, name, v);
    write_params_to_file("hw.txt", &file);
    BoxCapture boxes;
    FParamFreeFile::Show();
    FParamFreeFile* form = FParamFreeFile::s_Instance;
    QVERIFY(form->isVisible() && form->isModal());
    type(form, "edHWFile", "hw.txt");
    child<QCheckBox>(form, "cbOverideSN")->setChecked(overrideSN);
    child<QCheckBox>(form, "cbOverideSettings")->setChecked(overrideSettings);
    sim->clearLog();
    click(form, "btUploadHW");
    QCOMPARE(boxes.titles(), QStringList({ "Update done" }));
    QCOMPARE(boxes.shown[0].text, QStringLiteral("HW Parameter updated"));
    const std::vector<std::string> sent = sim->commands();
    QCOMPARE(int(sent.size()), 2);
    // The instrument's set is read first, because the fields not taken from the file are sent with
    // the instrument's values.
    QCOMPARE(sent[0], std::string("$HWCONFread;"));
    // The text after ':' without the closing ';', split on commas: 23 fields.
    const QStringList fields = QString::fromStdString(sent[1]).section(':', 1).chopped(1).split(',');
    QCOMPARE(fields.size(), 23);
    QCOMPARE(QStringList({ fields[0], fields[8], fields[15], fields[21] }).join(','), values);
    // Field 1 comes from the file whatever the boxes say.
    QCOMPARE(fields[1], QStringLiteral("1")); // the file's own values go as they are
    // The program's record of the instrument is not touched.
    QVERIFY(ParamMgt::SensorHwConf.empty());

    // Shown again, the form keeps what the operator left.
    form->hide();
    FParamFreeFile::Show();
    QCOMPARE(text(form, "edHWFile"), QStringLiteral("hw.txt"));
    QCOMPARE(child<QCheckBox>(form, "cbOverideSN")->isChecked(), overrideSN);
}

void TestProgramming::freeUploadHardwareWithoutInstrumentSet()
{
    connectSimulator(false);
    param_list_t file;
    init_hwconf_params(&file);
    write_params_to_file("hw.txt", &file);
    // The instrument answers nothing to the read, so the fields kept from it cannot be filled.
    sim->addRule(sim::SimRule("$HWCONFread").silence());
    BoxCapture boxes;
    FParamFreeFile::Show();
    FParamFreeFile* form = FParamFreeFile::s_Instance;
    type(form, "edHWFile", "hw.txt");
    child<QCheckBox>(form, "cbOverideSN")->setChecked(true);
    child<QCheckBox>(form, "cbOverideSettings")->setChecked(false);
    sim->clearLog();
    click(form, "btUploadHW");
    QCOMPARE(boxes.titles(), QStringList({ "HW Parameter programming error" }));
    // Only the read went out; no set followed.
    QVERIFY(boxes.shown[0].text.contains("could not be read"));
    QCOMPARE(sim->commands(), std::vector<std::string>({ "$HWCONFread;" }));
}

void TestProgramming::freeUploadNamesTheFileItCannotLoad_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("hwFile");
    QTest::addColumn<QString>("acqList");
    QTest::addColumn<QString>("timetableFile");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");
    const QString hw = "HW Parameter programming error", acq = "ACQ programming error",
                  tt = "TimeTable programming error";
    QTest::newRow("HW preview, no file chosen")
        << "btHWPreview" << "" << "" << "" << hw
        << "No hardware file chosen: choose one with \"...\" next to \"HWConf file\". Nothing was sent.";
    QTest::newRow("HW preview, no such file")
        << "btHWPreview" << "missing.txt" << "" << "" << hw
        << "Unable to load file missing.txt: there is no such file. Nothing was sent.";
    QTest::newRow("HW upload, nothing readable in it")
        << "btUploadHW" << "junk.txt" << "" << "" << hw
        << "Unable to load file junk.txt: no hardware parameter could be read from it. Nothing was sent.";
    QTest::newRow("ACQ preview, second line names no file")
        << "btACQPreview" << "" << "acq.txt\nmissing.txt" << "" << acq
        << "Unable to load file missing.txt (line 2 of the list, slot 1): there is no such file. Nothing was sent.";
    QTest::newRow("ACQ upload, a folder")
        << "btUploadACQ" << "" << "sub" << "" << acq
        << "Unable to load file sub (line 1 of the list, slot 0): it is a folder, not a file. Nothing was sent.";
    // A blank time program field counts as none chosen.
    QTest::newRow("Time table preview, no file chosen")
        << "btTimeTablePreview" << "" << "" << " " << tt
        << "No time program file chosen: choose one with \"...\" next to \"Time Table\". Nothing was sent.";
}

// Every Preview and Upload of the free upload: a file that cannot be loaded
// is named in the form's own box, the instrument is not asked, no viewer opens.
void TestProgramming::freeUploadNamesTheFileItCannotLoad()
{
    QFETCH(QString, button);
    QFETCH(QString, hwFile);
    QFETCH(QString, acqList);
    QFETCH(QString, timetableFile);
    QFETCH(QString, title);
    QFETCH(QString, message);
    connectSimulator(false);
    param_list_t set;
    init_acqconf_params(&set);
    // A valid acquisition file as the first list line, so the second line's error is reported with
    // its slot.
    write_params_to_file("acq.txt", &set);
    TestFiles::Write("junk.txt", "not a parameter file\n");
    // A folder named like a file, for the "it is a folder" row.
    QDir().mkdir("sub");
    BoxCapture boxes;
    FParamFreeFile::Show();
    FParamFreeFile* form = FParamFreeFile::s_Instance;
    type(form, "edHWFile", hwFile);
    child<QPlainTextEdit>(form, "edACQFile")->setPlainText(acqList);
    type(form, "edTimeTableFile", timetableFile);
    // Counts the visible top-level windows; the same count after the click means no viewer opened.
    auto shownWindows = [] {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            n += w->isVisible() ? 1 : 0;
        return n;
    };
    const int windows = shownWindows();
    sim->clearLog();
    // Through events, so an exception escaping the slot would show up in `unhandled`; the row
    // requires the form's own box instead.
    QTest::mouseClick(child<QPushButton>(form, button.toLatin1().constData()), Qt::LeftButton);
    QCOMPARE(boxes.titles(), QStringList({ title }));
    QCOMPARE(boxes.shown[0].text, message);
    QCOMPARE(boxes.shown[0].parent, form);
    QVERIFY(unhandled.isEmpty());
    QCOMPARE(sim->commandCount(), 0);
    QCOMPARE(shownWindows(), windows);
}

void TestProgramming::freeUploadAcquisition()
{
    connectSimulator(false);
    QStringList lines;
    // Eleven files FREE_0 to FREE_10, listed by absolute path.
    for (int i = 0; i < 11; ++i) {
        param_list_t set;
        init_acqconf_params(&set);
        SetParamFromText(&set, "Configuration_name", "FREE_" + std::to_string(i));
        const QString name = QStringLiteral("acq%1.txt").arg(i);
        write_params_to_file(name.toStdString(), &set);
        lines << QDir::current().absoluteFilePath(name);
    }
    BoxCapture boxes;
    FParamFreeFile::Show();
    FParamFreeFile* form = FParamFreeFile::s_Instance;
    auto* list = child<QPlainTextEdit>(form, "edACQFile");

    // Three files, the list ending with a line break as editors write it:
    // three sets, slots 0 to 2, no erase.
    list->setPlainText(lines.mid(0, 3).join('\n') + "\n");
    sim->clearLog();
    click(form, "btUploadACQ");
    QCOMPARE(boxes.titles(), QStringList({ "Update done" }));
    QCOMPARE(boxes.shown[0].text, QStringLiteral("ACQ Parameter updated"));
    const std::vector<std::string> sent = sim->commands();
    QCOMPARE(int(sent.size()), 3);
    for (int i = 0; i < 3; ++i)
        QVERIFY(sent[std::size_t(i)].rfind("$ACQCONFset:" + std::to_string(i) + ",FREE_" + std::to_string(i) + ",", 0) == 0);

    // A blank line leaves its slot out: the file after it keeps its own slot
    // and never overwrites the instrument's configuration in the slot before.
    boxes.shown.clear();
    list->setPlainText(lines[0] + "\n  \n" + lines[2] + "\n\n");
    sim->clearLog();
    click(form, "btUploadACQ");
    QCOMPARE(boxes.titles(), QStringList({ "Update done" }));
    const std::vector<std::string> gapped = sim->commands();
    QCOMPARE(int(gapped.size()), 2);
    QVERIFY(gapped[0].rfind("$ACQCONFset:0,FREE_0,", 0) == 0);
    QVERIFY(gapped[1].rfind("$ACQCONFset:2,FREE_2,", 0) == 0);

    // A list without a name sends nothing and says so.
    boxes.shown.clear();
    // Lines of blanks only name no file.
    list->setPlainText(" \n\n");
    sim->clearLog();
    click(form, "btUploadACQ");
    QCOMPARE(boxes.titles(), QStringList({ "ACQ programming error" }));
    QCOMPARE(boxes.shown[0].text, QStringLiteral("The list names no acquisition file. Nothing was loaded."));
    QCOMPARE(sim->commandCount(), 0);

    // Eleven files: refused before anything is loaded.
    boxes.shown.clear();
    list->setPlainText(lines.join('\n'));
    // The working slots are emptied first, so an empty slot 0 afterwards shows nothing was loaded.
    ParamMgt::ResetAcqConfSlots(&ParamMgt::WorkAcqConf);
    sim->clearLog();
    click(form, "btACQPreview");
    QCOMPARE(boxes.titles(), QStringList({ "ACQ programming error" }));
    QVERIFY(boxes.shown[0].text.startsWith("The list names 11 acquisition files"));
    QVERIFY(ParamMgt::WorkAcqConf[0].empty());
    QCOMPARE(sim->commandCount(), 0);

    // A refused set stops the list there.
    boxes.shown.clear();
    list->setPlainText(lines.mid(0, 3).join('\n'));
    // Every set for slot 1 is refused: slot 0 is sent, slot 1 is refused, slot 2 never goes out,
    // two commands in all.
    sim->addRule(sim::SimRule("$ACQCONFset:1").answer("$err;\n"));
    sim->clearLog();
    click(form, "btUploadACQ");
    QCOMPARE(boxes.titles(), QStringList({ "ACQ programming error" }));
    QCOMPARE(boxes.shown[0].text, QStringLiteral("Invalid answer : $ok not found"));
    QCOMPARE(sim->commandCount(), 2);
}

void TestProgramming::freeUploadTimetable()
{
    connectSimulator(false);
    // Comment lines, leading blanks and a trailing comment are all skipped; two programs remain.
    TestFiles::Write("good.txt", "// a comment\n  2024 * * * 8 0 ACQ_A 60 // morning\n* * * 2 * * ACQ_B 0\n");
    // The second line has hour 24 and the third a name with a dot. Both are listed, while the
    // valid first line is not sent either.
    TestFiles::Write("bad.txt", "2024 * * * 8 0 ACQ_A 60\n2024 * * * 24 0 ACQ_B 60\n2024 * * * 9 0 ACQ.X 60\n");
    TestFiles::Write("comments.txt", "// nothing yet\n");
    BoxCapture boxes;
    FParamFreeFile::Show();
    FParamFreeFile* form = FParamFreeFile::s_Instance;
    // Each upload clears earlier boxes and the simulator log, so titles and counts belong to this
    // click only.
    auto upload = [&](const char* file, const char* button = "btUploadTimeTable") {
        boxes.shown.clear();
        type(form, "edTimeTableFile", file);
        sim->clearLog();
        click(form, button);
    };

    upload("good.txt");
    QCOMPARE(boxes.titles(), QStringList({ "Update done" }));
    QCOMPARE(boxes.shown[0].text, QStringLiteral("TimeTable updated"));
    std::vector<std::string> sent = sim->commands();
    // The upload ends with the init followed by one add per program.
    QCOMPARE(std::vector<std::string>(sent.end() - 3, sent.end()),
             std::vector<std::string>({ "$TIMEPROGinit;", "$TIMEPROGadd:2024,*,*,*,8,0,ACQ_A,60;",
                                        "$TIMEPROGadd:*,*,*,2,*,*,ACQ_B,0;" }));
    // The simulator holds the two programs.
    QCOMPARE(sim->snapshot().timePrograms.size(), std::size_t(2));

    // A line that does not parse, or a name that cannot be sent: nothing
    // sent, and the lines named.
    for (const char* button : { "btUploadTimeTable", "btTimeTablePreview" }) {
        upload("bad.txt", button);
        QCOMPARE(boxes.titles(), QStringList({ "TimeTable programming error" }));
        QVERIFY(boxes.shown[0].text.endsWith("so nothing was sent:\n2024 * * * 24 0 ACQ_B 60\n"
                                             "2024 * * * 9 0 ACQ.X 60"));
        QCOMPARE(sim->commandCount(), 0);
    }
    upload("missing.txt");
    QCOMPARE(boxes.titles(), QStringList({ "TimeTable programming error" }));
    QVERIFY(boxes.shown[0].text.startsWith("Unable to read the time program file missing.txt"));
    QCOMPARE(sim->commandCount(), 0);

    // No program line at all: the instrument's time program is cleared.
    upload("comments.txt");
    QCOMPARE(boxes.titles(), QStringList({ "Update done" }));
    QCOMPARE(sim->commands().back(), std::string("$TIMEPROGinit;"));
    QVERIFY(sim->snapshot().timePrograms.empty());

    upload("good.txt", "btTimeTablePreview");
    // The preview shows the programs in a "TimeTable" box and sends nothing.
    QCOMPARE(boxes.titles(), QStringList({ "TimeTable" }));
    QVERIFY(boxes.shown[0].text.contains("ACQ_B"));
    QCOMPARE(sim->commandCount(), 0);

    // The instrument refuses a program.
    sim->addRule(sim::SimRule("$TIMEPROGadd").answer("$err;\n").times(1));
    upload("good.txt");
    QCOMPARE(boxes.titles(), QStringList({ "TimeTable programming error" }));
    QCOMPARE(boxes.shown[0].text, QStringLiteral("An error occurred while programming the Timetable. Failed !"));
}

// The application object is a QMobelApplication, whose box hook initTestCase installs.
ZEM_TEST_MAIN_APP(TestProgramming, QMobelApplication)
#include "test_programming.moc"
