// The configuration manager's project side: loading a project's configuration
// files, the deployment mode, the comparison report, the archive and the
// programming of the simulated instrument.

#include "core/PelTraceMgrDispatcher.h"
#include "core/PelTraceMgrShutdown.h"
#include "instrument/ParamMgt.h"
#include "instrument/ParamMgtProgramming.h"
#include "instrument/ParamMgtProjectConfig.h"
#include "instrument/comm.h"
#include "instrument/modes.h"
#include "project/Project.h"
#include "core/VerifiedZip.h"
#include "core/WriteAside.h"

#include "FileSizeLimit.h"
#include "QtTestStd.h"
#include "SimInstrument.h"
#include "KillPoint.h"
#include "SyncLog.h"
#include "TermCapture.h"
#include "TestSandbox.h"

#include <QDateTime>
#include <QSettings>
#include <QTemporaryDir>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {
// Name of the configuration in a slot of the simulated instrument, "" when free.
std::string simSlotName(const sim::SimState& state, int i)
{
    const auto& slot = state.acqSlots[std::size_t(i)];
    return slot ? (*slot)[0] : std::string();
}
}

namespace {
using Values = QMap<QString, QString>;

// A failure is reported from inside this helper, so QVERIFY2 returns only from here and the
// calling test goes on with the values set so far.
void setValues(param_list_t* set, const Values& values)
{
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        const std::string error = SetParamFromText(set, it.key().toStdString(), it.value().toStdString());
        QVERIFY2(error.empty(), error.c_str());
    }
}

void writeSet(const QString& path, bool acquisition, const Values& values)
{
    param_list_t set;
    acquisition ? init_acqconf_params(&set) : init_hwconf_params(&set);
    setValues(&set, values);
    QVERIFY(write_params_to_file(QFile::encodeName(path).toStdString(), &set));
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every file of a folder tree, relative, with its content.
QMap<QString, QByteArray> snapshot(const QString& root)
{
    QMap<QString, QByteArray> files;
    // Hidden files are listed too, so snapshot comparisons also catch leftover dot files such as
    // the ".~*" ones checked in archiveWithANameNotTakenRemovesNothing.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(root).relativeFilePath(path), readAll(path));
    }
    return files;
}

// Entry name -> content of a zip archive.
QMap<QString, QByteArray> zipContent(const QString& path)
{
    QMap<QString, QByteArray> entries;
    QuaZip zip(path);
    // An archive that cannot be opened gives an empty map, so a comparison against expected
    // entries fails rather than the test crashing.
    if (!zip.open(QuaZip::mdUnzip))
        return entries;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFile f(&zip);
        f.open(QIODevice::ReadOnly);
        entries.insert(zip.getCurrentFileName(), f.readAll());
    }
    return entries;
}

// The current configuration: a hardware set and the named slots from 0 up.
void setCurrent(const Values& hw, const QStringList& slotNames)
{
    // Resets the hardware set to its initial values before applying hw, so settings from an
    // earlier call or test do not leak through.
    init_hwconf_params(&ParamMgt::SensorHwConf);
    setValues(&ParamMgt::SensorHwConf, hw);
    // Every slot is reset first and only slots 0 to slotNames.size()-1 are filled, so the rest
    // stay empty; operatorEmail checks that slot 2 stays empty after two names.
    ParamMgt::ResetAcqConfSlots(&ParamMgt::SensorAcqConf);
    for (int i = 0; i < slotNames.size(); ++i) {
        init_acqconf_params(&ParamMgt::SensorAcqConf[std::size_t(i)]);
        setValues(&ParamMgt::SensorAcqConf[std::size_t(i)], { { "Configuration_name", slotNames[i] } });
    }
    ParamMgt::SensorTimetable.clear();
}

time_program_t program(const char* line)
{
    time_program_t p;
    // QVERIFY returns from the function it sits in, and this function returns a value, so the
    // check runs inside a lambda. On a failed parse the failure is still recorded, and the program
    // is returned as the parse left it.
    [&] { QVERIFY(get_time_program_from_string(line, "", &p)); }();
    return p;
}

// Mode 1 with default ACQ_CTD, and slot 0 named ACQ_CTD, is detected as CTD (see the "ctd" row of
// detectMode_data), so archives write the hardware file as HW_CTD_ABC123.txt.
const Values kCtd { { "Camera_ref", "ABC123" }, { "Acquisition_mode", "1" },
                    { "Default_acquisition_configuration", "ACQ_CTD" } };
}

class TestParamMgt : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void loadsProjectFiles();
    void emptyProjectLoadsDefaults();
    void loadParamFileFailures();
    void detectMode_data();
    void detectMode();
    void findAcqConf();
    void comparisonReport();
    void comparisonWithWhatTheArchiveWrote();
    void valuesTheFilesCannotHoldAreNamed();
    void archiveMovesFilesIntoZip();
    void archiveWithoutOldFilesOrMode();
    void archiveReachesTheDisk();
    void archiveCutAtAnyStepKeepsEveryName();
    void archiveWithANameNotTakenRemovesNothing();
    void archiveOnAFullDiskSaysWhy_data();
    void archiveOnAFullDiskSaysWhy();
    void archiveRefusals();
    void hostileNamesStayInsideConfig_data();
    void hostileNamesStayInsideConfig();
    void twoArchivesInOneSecond();
    void verifiedZipNeverReplaces();
    void operatorEmail();
    void programmingExactCommands();
    void programmingStopsAtRefusedAnswer();

private:
    QString config() const { return project.path + "/config"; }
    std::unique_ptr<QTemporaryDir> root;
    Project project;
};

void TestParamMgt::init()
{
    // Each test function gets a new temporary root, so files from one test never reach the next.
    root = std::make_unique<QTemporaryDir>();
    const QString dir = root->path() + "/zem6_snabc123_2021_test";
    QDir().mkpath(dir + "/config");
    project.Load(dir, true);
    // The code under test finds the project through this global, which cleanup sets back to null
    // before the member project outlives its use.
    g_Project = &project;
    // The sensor-side state is static in ParamMgt and survives between tests, so it is cleared
    // here.
    clear_params(&ParamMgt::SensorHwConf);
    ParamMgt::ResetAcqConfSlots(&ParamMgt::SensorAcqConf);
    ParamMgt::SensorTimetable.clear();
}

void TestParamMgt::cleanup()
{
    g_Project = nullptr;
    // Releases the link that the programming tests open with init_comm on the simulated
    // instrument.
    close_comm();
}

void TestParamMgt::loadsProjectFiles()
{
    // Two hardware files: the test expects the one named with the CTD mode and ABC123 to be
    // loaded, not HW_old.txt.
    writeSet(config() + "/HW_old.txt", false, { { "Camera_ref", "OLD" } });
    writeSet(config() + "/HW_CTD_ABC123.txt", false, { { "Camera_ref", "ABC123" } });
    writeSet(config() + "/ACQ_CTD.txt", true, { { "Configuration_name", "ACQ_CTD" } });
    writeSet(config() + "/acq_b.txt", true, { { "Configuration_name", "B" } });
    for (int i = 0; i < 11; ++i)
        writeSet(config() + QString("/acq_z%1.txt").arg(i, 2, 10, QChar('0')), true,
                 { { "Configuration_name", QString("Z%1").arg(i) } });
    writeSet(config() + "/CONFNAME.txt", true, {});
    timetable_t tt { program("2019 7 * * 20 0 ACQ_CTD 120") };
    QVERIFY(write_timetable_to_file(QFile::encodeName(config() + "/timetable.txt").toStdString(), &tt, "T"));

    param_list_t hw;
    acq_conf_slots_t slotList;
    timetable_t timetable;
    ParamMgt::LoadProjectConfig(&hw, &slotList, &timetable);
    QCOMPARE(GetParamAsText(&hw, "Camera_ref"), std::string("ABC123"));
    QStringList names;
    for (param_list_t& s : slotList)
        names << QString::fromStdString(GetConfigurationName(&s));
    QCOMPARE(names, QStringList({ "B", "ACQ_CTD", "Z0", "Z1", "Z2", "Z3", "Z4", "Z5", "Z6", "Z7" }));
    QCOMPARE(timetable.size(), std::size_t(1));
    QCOMPARE(std::string(timetable[0].acq_conf), std::string("ACQ_CTD"));
}

void TestParamMgt::emptyProjectLoadsDefaults()
{
    param_list_t hw;
    // The output containers start non-empty (three slots, one time program), so the assertions
    // show loading replaces them rather than appending.
    acq_conf_slots_t slotList(3);
    timetable_t timetable { program("* * * * 8 1 NIGHT 30") };
    ParamMgt::LoadProjectConfig(&hw, &slotList, &timetable);
    QCOMPARE(hw.size(), std::size_t(26));
    QCOMPARE(GetParamAsText(&hw, "Camera_ref"), std::string("UNDEFINED"));
    QCOMPARE(slotList.size(), std::size_t(10));
    QVERIFY(slotList[0].empty());
    QVERIFY(timetable.empty());

    // No project open: nothing is read, even from a "config" folder here.
    project.Load(QString(), true);
    QDir().mkpath("config");
    writeSet("config/HW_x.txt", false, { { "Camera_ref", "HERE" } });
    ParamMgt::LoadProjectHwConf(&hw);
    QCOMPARE(GetParamAsText(&hw, "Camera_ref"), std::string("UNDEFINED"));
}

void TestParamMgt::loadParamFileFailures()
{
    TermCapture term;
    const QString comments = root->path() + "/comments.txt";
    const QString gain = root->path() + "/gain.txt";
    { QFile f(comments); f.open(QIODevice::WriteOnly); f.write("// nothing\n"); }
    { QFile f(gain); f.open(QIODevice::WriteOnly); f.write("Gain = 60\n"); }
    param_list_t set;
    for (const QString& path : { comments, gain }) {
        const std::string native = QFile::encodeName(path).toStdString();
        try {
            ParamMgt::LoadParamFile(native, &set, false);
            QFAIL("no exception");
        } catch (const std::runtime_error& e) {
            QCOMPARE(std::string(e.what()), "Unable to load file " + native);
        }
        // After a failed load the set still has its 26 entries, the same count
        // emptyProjectLoadsDefaults expects from a default hardware set.
        QCOMPARE(set.size(), std::size_t(26));
    }
    const QString ok = root->path() + "/ok.txt";
    writeSet(ok, true, { { "Configuration_name", "ACQ_X" } });
    ParamMgt::LoadParamFile(QFile::encodeName(ok).toStdString(), &set, true);
    QCOMPARE(GetConfigurationName(&set), std::string("ACQ_X"));
}

void TestParamMgt::detectMode_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("def");
    QTest::addColumn<QString>("slot0"); // "" = free slot
    QTest::addColumn<QString>("longName");
    QTest::addColumn<QString>("shortName");
    // Mode 1 takes the short name from the default configuration, but only when slot 0 carries
    // exactly that name; the "ctd other slot name" row shows ACQ_CTD_2 is not accepted.
    QTest::newRow("ctd") << "1" << "ACQ_CTD" << "ACQ_CTD" << "CTD" << "CTD";
    QTest::newRow("auto") << "1" << "ACQ_AUTO" << "ACQ_AUTO" << "AUTO" << "AUTO";
    QTest::newRow("ctd other slot name") << "1" << "ACQ_CTD" << "ACQ_CTD_2" << "Not detected" << "";
    // Mode 2 is reported as TIME whatever the slots hold.
    QTest::newRow("time") << "2" << "X" << "" << "TIME" << "TIME";
    // In mode 0 the result comes from the slot 0 name's prefix; "cscs" and "sg" share the long
    // name SeaGlider but keep distinct short names.
    QTest::newRow("nke") << "0" << "X" << "ACQ_NKE_1" << "CTS5 USEA" << "NKE";
    QTest::newRow("als") << "0" << "X" << "ACQ_ALS" << "SeaExplorer" << "ALS";
    QTest::newRow("cscs") << "0" << "X" << "ACQ_CSCS_CUST_1" << "SeaGlider" << "CSCS";
    QTest::newRow("sg") << "0" << "X" << "ACQ_SG_1" << "SeaGlider" << "SG";
    QTest::newRow("sup") << "0" << "X" << "ACQ_SUP" << "Supervised" << "SUP";
    // Prefix matching is case sensitive, and an empty slot 0 in mode 0 is not detected.
    QTest::newRow("lower case") << "0" << "X" << "acq_sup_01" << "Not detected" << "";
    QTest::newRow("supervised free slot") << "0" << "X" << "" << "Not detected" << "";
}

void TestParamMgt::detectMode()
{
    QFETCH(QString, mode);
    QFETCH(QString, def);
    QFETCH(QString, slot0);
    QFETCH(QString, longName);
    QFETCH(QString, shortName);
    setCurrent({ { "Acquisition_mode", mode }, { "Default_acquisition_configuration", def } },
               slot0.isEmpty() ? QStringList() : QStringList { slot0 });
    QCOMPARE(QString::fromStdString(ParamMgt::DetectSensorMode(false)), longName);
    QCOMPARE(QString::fromStdString(ParamMgt::DetectSensorMode(true)), shortName);

    // With no hardware parameters and no slots at all the long form still answers "Not detected".
    clear_params(&ParamMgt::SensorHwConf);
    ParamMgt::SensorAcqConf.clear();
    QCOMPARE(ParamMgt::DetectSensorMode(false), std::string("Not detected"));
}

void TestParamMgt::findAcqConf()
{
    // The name A is used twice: lookup returns the first match, slot 0.
    setCurrent({}, { "A", "B", "A" });
    QCOMPARE(ParamMgt::FindAcqConf("A", &ParamMgt::SensorAcqConf), &ParamMgt::SensorAcqConf[0]);
    QCOMPARE(ParamMgt::FindAcqConf("B", &ParamMgt::SensorAcqConf), &ParamMgt::SensorAcqConf[1]);
    // An empty name finds the first free slot; slots 0 to 2 are named, so the expected result is
    // slot 3.
    QCOMPARE(ParamMgt::FindAcqConf("", &ParamMgt::SensorAcqConf), &ParamMgt::SensorAcqConf[3]);
    QVERIFY(!ParamMgt::FindAcqConf("C", &ParamMgt::SensorAcqConf));
}

void TestParamMgt::comparisonReport()
{
    TermCapture term; // GetParamAsText reports what the project lacks
    param_list_t hw;
    acq_conf_slots_t slotList;
    timetable_t timetable;

    // The hardware example, and what is never compared.
    setCurrent({ { "Gain", "0" } }, {});
    init_hwconf_params(&hw);
    setValues(&hw, { { "Gain", "12" } });
    // Storage_capacity and Last_parameters_modification are changed in the project set, yet the
    // expected report lists only Gain, so these two are left out of the comparison.
    static_cast<int32_t*>(find_param("Storage_capacity", &hw)->value)[0] = 7;
    std::strcpy(static_cast<char*>(find_param("Last_parameters_modification", &hw)->value), "202101010000");
    ParamMgt::ResetAcqConfSlots(&slotList);
    // The sensor value comes first and the project value second: the sensor has Gain 0 and the
    // project 12, giving "0<>12".
    QCOMPARE(ParamMgt::CompareProjectWithSensor(&hw, &slotList, &timetable),
             std::string("HW_CONF : Parameter Gain differ 0<>12\n\n"));

    // Floats through their three-decimal texts.
    setValues(&hw, { { "Gain", "0" }, { "Exp", "1.0004" } });
    setValues(&ParamMgt::SensorHwConf, { { "Exp", "1.0001" } });
    QCOMPARE(ParamMgt::CompareProjectWithSensor(&hw, &slotList, &timetable), std::string());

    // Slots: missing in the project, only in the project, found in another slot.
    setCurrent({}, { "ACQ_CTD", "ACQ_B" });
    init_hwconf_params(&hw);
    ParamMgt::ResetAcqConfSlots(&slotList);
    init_acqconf_params(&slotList[0]);
    setValues(&slotList[0], { { "Configuration_name", "ACQ_OLD" } });
    init_acqconf_params(&slotList[3]);
    setValues(&slotList[3], { { "Configuration_name", "ACQ_B" }, { "Frames_per_bloc", "20" } });
    // ACQ_B is matched by name across slot positions. The sensor's default Frames_per_bloc of 10
    // is shown against the project's 20. Sets only in the project come after a blank line.
    QCOMPARE(ParamMgt::CompareProjectWithSensor(&hw, &slotList, &timetable),
             std::string("ACQ_CTD : Missing\n"
                         "ACQ_B : Parameter Frames_per_bloc differ 10<>20\n\n"
                         "ACQ_OLD : Only in project\n"));

    // Time programs count only in the TIME mode.
    setCurrent({}, {});
    ParamMgt::ResetAcqConfSlots(&slotList);
    // The sensor has a time program and the project none, but the report stays empty until both
    // hardware sets select mode 2.
    ParamMgt::SensorTimetable = { program("* * * * 8 1 NIGHT 30") };
    QCOMPARE(ParamMgt::CompareProjectWithSensor(&hw, &slotList, &timetable), std::string());
    setValues(&ParamMgt::SensorHwConf, { { "Acquisition_mode", "2" } });
    setValues(&hw, { { "Acquisition_mode", "2" } });
    QCOMPARE(ParamMgt::CompareProjectWithSensor(&hw, &slotList, &timetable), std::string("Timetable differ\n"));

    // Set shapes.
    param_list_t empty;
    // CompareParamSets(sensor, project): an empty project set gives "Missing", an empty sensor set
    // against a full one gives a size difference, and two empty sets match.
    QCOMPARE(ParamMgt::CompareParamSets(&ParamMgt::SensorHwConf, &empty), std::string("Missing"));
    QCOMPARE(ParamMgt::CompareParamSets(&empty, &hw), std::string("Parameter size differ\n"));
    QCOMPARE(ParamMgt::CompareParamSets(&empty, &empty), std::string());
}

void TestParamMgt::comparisonWithWhatTheArchiveWrote()
{
    setCurrent(kCtd, { "ACQ_CTD", "ACQ_DEEP" });
    setValues(&ParamMgt::SensorHwConf, { { "Acquisition_mode", "2" } });
    ParamMgt::SensorTimetable = { program("2019 7 * * 20 0 ACQ_CTD 120"), program("* * * 2 8 1 ACQ_DEEP 0") };
    // The archive writes the current sensor configuration into the project folder, here in TIME
    // mode with two time programs.
    QVERIFY(ParamMgt::ArchiveSensorConfig());
    // Changed after archiving to show this parameter does not enter the comparison of the reloaded
    // project.
    static_cast<int32_t*>(find_param("Storage_capacity", &ParamMgt::SensorHwConf)->value)[0] = 123;

    param_list_t hw;
    acq_conf_slots_t slotList;
    timetable_t timetable;
    ParamMgt::LoadProjectConfig(&hw, &slotList, &timetable);
    QCOMPARE(ParamMgt::CompareProjectWithSensor(&hw, &slotList, &timetable), std::string());
}

void TestParamMgt::valuesTheFilesCannotHoldAreNamed()
{
    // Values as the instrument may bring them: a blank or "/" inside a string.
    setCurrent(kCtd, { "ACQ_CTD" });
    // Mode 2 makes the hardware file HW_TIME_ABC123.txt, which the expected warning names, and
    // makes time programs part of the comparison.
    setValues(&ParamMgt::SensorHwConf, { { "Acquisition_mode", "2" }, { "Calibration_date", "05/05/2021" } });
    setValues(&ParamMgt::SensorAcqConf[0], { { "Operator_email", "night shift" } });
    time_program_t named;
    // Parsed from the instrument's answer form with its prefix, which lets the program name hold a
    // blank ("NIGHT RUN").
    QVERIFY(get_time_program_from_string("$TIMEPROGread:0,*,*,*,*,8,1,NIGHT RUN,30;", "$TIMEPROGread:0,", &named));
    ParamMgt::SensorTimetable = { named, program("* * * * 9 0 ACQ_CTD 60") };
    PelTraceMgrShutdown::Flush();
    QStringList warnings;
    QObject receiver;
    connect(PelTraceMgrDispatcher::Instance(), &PelTraceMgrDispatcher::NewMessage, &receiver, [&](PelTraceMgrMsgPtr m) {
        if (m->level == int(PelTraceMgrLevel::Warning))
            warnings << m->text;
    });

    QVERIFY(ParamMgt::ArchiveSensorConfig());

    // The file form stays; the operator learns why the difference never settles.
    const QString tail = " holds a blank or \"/\", which the project's files cannot keep; the project will keep "
                         "differing from the instrument on it";
    const QStringList expected { "ACQ_CTD.txt: Operator_email \"night shift\"" + tail,
                                 "HW_TIME_ABC123.txt: Calibration_date \"05/05/2021\"" + tail,
                                 "timetable.txt: time program \"NIGHT RUN\"" + tail };
    QTRY_COMPARE_WITH_TIMEOUT(warnings, expected, 5000);
    param_list_t hw;
    acq_conf_slots_t slotList;
    timetable_t timetable;
    // Reloading shows what the files kept: the date cut at "/" ("05"), the address cut at the
    // blank ("night"), and the named time program no longer equal.
    ParamMgt::LoadProjectConfig(&hw, &slotList, &timetable);
    QCOMPARE(ParamMgt::CompareProjectWithSensor(&hw, &slotList, &timetable),
             std::string("HW_CONF : Parameter Calibration_date differ 05/05/2021<>05\n\n"
                         "ACQ_CTD : Parameter Operator_email differ night shift<>night\n\n"
                         "Timetable differ\n"));
}

void TestParamMgt::archiveMovesFilesIntoZip()
{
    writeSet(config() + "/HW_CTD_A1.txt", false, { { "Camera_ref", "A1" } });
    writeSet(config() + "/ACQ_CTD.txt", true, { { "Configuration_name", "ACQ_CTD" } });
    timetable_t oldTt { program("* * * * 8 1 OLD 30") };
    QVERIFY(write_timetable_to_file(QFile::encodeName(config() + "/timetable.txt").toStdString(), &oldTt, "old"));
    // HWold.txt and cruise_info.txt are not configuration files being replaced: the test expects
    // both left out of the zip and unchanged on disk.
    writeSet(config() + "/HWold.txt", false, {});
    { QFile f(config() + "/cruise_info.txt"); f.open(QIODevice::WriteOnly); f.write("[General]\nacron=X\n"); }
    const QMap<QString, QByteArray> before = snapshot(config());

    setCurrent(kCtd, { "ACQ_CTD", "CONFNAME" });
    ParamMgt::SensorTimetable = { program("2019 7 * * 20 0 ACQ_CTD 120") };
    QVERIFY(ParamMgt::ArchiveSensorConfig());

    // Exactly one zip must exist, named param_archive_ followed by eight digits, an underscore and
    // six digits.
    const QStringList archives = QDir(config()).entryList({ "param_archive_*.zip" });
    QCOMPARE(archives.size(), 1);
    QVERIFY(QRegularExpression("^param_archive_\\d{8}_\\d{6}\\.zip$").match(archives[0]).hasMatch());
    const QMap<QString, QByteArray> zipped = zipContent(config() + "/" + archives[0]);
    // Only the files being replaced (the old hardware file, ACQ_CTD and the timetable) go into the
    // zip, each with its content from before.
    QCOMPARE(zipped.keys(), QStringList({ "ACQ_CTD.txt", "HW_CTD_A1.txt", "timetable.txt" }));
    for (const QString& name : zipped.keys())
        QCOMPARE(zipped[name], before[name]);

    QCOMPARE(QDir(config()).entryList(QDir::Files),
             QStringList({ "ACQ_CTD.txt", "CONFNAME.txt", "cruise_info.txt", "HW_CTD_ABC123.txt", "HWold.txt",
                           archives[0], "timetable.txt" }));
    // The rewritten timetable starts with a header line written by the archive.
    QVERIFY(readAll(config() + "/timetable.txt").startsWith("// Read from ZEM by DIZOVO :\n"));
    QCOMPARE(readAll(config() + "/HWold.txt"), before["HWold.txt"]);
    QCOMPARE(readAll(config() + "/cruise_info.txt"), before["cruise_info.txt"]);
    QVERIFY(readAll(config() + "/HW_CTD_ABC123.txt").contains("Camera_ref = ABC123\n"));

    // Without time programs the timetable goes into the archive and none is written.
    ParamMgt::SensorTimetable.clear();
    QVERIFY(ParamMgt::ArchiveSensorConfig());
    QVERIFY(!QFile::exists(config() + "/timetable.txt"));
}

void TestParamMgt::archiveWithoutOldFilesOrMode()
{
    setCurrent({ { "Camera_ref", "ABC123" } }, { "ACQ_X" });
    QVERIFY(ParamMgt::ArchiveSensorConfig());
    // No mode is detected here, so the mode part of the hardware file name is empty
    // ("HW__ABC123.txt"). With no old files to replace, no zip is made.
    QCOMPARE(QDir(config()).entryList(QDir::Files), QStringList({ "ACQ_X.txt", "HW__ABC123.txt" }));
}

void TestParamMgt::archiveReachesTheDisk()
{
    writeSet(config() + "/HW_CTD_A1.txt", false, { { "Camera_ref", "A1" } });
    setCurrent(kCtd, { "ACQ_CTD" });
    // SyncLog records what was made durable; each of the archive and the two written files must be
    // reported durable, and on failure the full record is printed.
    SyncLog log;
    QVERIFY(ParamMgt::ArchiveSensorConfig());
    const QStringList archives = QDir(config()).entryList({ "param_archive_*.zip" });
    QCOMPARE(archives.size(), 1);
    for (const QString& name : { archives[0], QStringLiteral("ACQ_CTD.txt"), QStringLiteral("HW_CTD_ABC123.txt") })
        QVERIFY2(log.Durable(config() + "/" + name), qPrintable(name + ":\n" + log.Describe()));
}

void TestParamMgt::archiveCutAtAnyStepKeepsEveryName()
{
    // Cut at any step, the config folder holds every configuration file it
    // held, with its old content or its whole new one; the next opening of
    // the project removes the staged files and the next archive ends the job.
    const auto prepare = [this] {
        QDir(config()).removeRecursively();
        QDir().mkpath(config());
        writeSet(config() + "/HW_CTD_ABC123.txt", false, { { "Camera_ref", "ABC123" }, { "Gain", "12" } });
        writeSet(config() + "/ACQ_CTD.txt", true, { { "Configuration_name", "ACQ_CTD" }, { "Operator_email", "old@sea.org" } });
        writeSet(config() + "/acq_gone.txt", true, { { "Configuration_name", "ACQ_GONE" } });
        timetable_t oldTt { program("2019 7 * * 20 0 ACQ_CTD 60") };
        QVERIFY(write_timetable_to_file(QFile::encodeName(config() + "/timetable.txt").toStdString(), &oldTt, "old"));
    };
    setCurrent(kCtd, { "ACQ_CTD" });
    ParamMgt::SensorTimetable = { program("2019 7 * * 20 0 ACQ_CTD 120") };
    const QStringList replaced { "ACQ_CTD.txt", "HW_CTD_ABC123.txt", "timetable.txt" };

    // A first uninterrupted run counts the kill points the archive passes through and gives the
    // expected final content of the folder.
    prepare();
    int steps = 0;
    {
        KillPoint count;
        QVERIFY(ParamMgt::ArchiveSensorConfig());
        steps = count.Steps();
    }
    const QMap<QString, QByteArray> whole = snapshot(config());
    QVERIFY(steps > 3);
    // For each step the folder is rebuilt and the archive is made to throw at that step, then the
    // state left behind is checked.
    for (int at = 0; at < steps; ++at) {
        prepare();
        const QMap<QString, QByteArray> before = snapshot(config());
        {
            KillPoint kill(at);
            QVERIFY_EXCEPTION_THROWN(ParamMgt::ArchiveSensorConfig(), KillPoint::Killed);
        }
        const QMap<QString, QByteArray> cut = snapshot(config());
        const QString where = QStringLiteral("cut at step %1 of %2: ").arg(at).arg(steps);
        for (const QString& name : replaced)
            QVERIFY2(cut.contains(name) && (cut[name] == before[name] || cut[name] == whole[name]),
                     qPrintable(where + name));
        // Removed only once every new file holds its name.
        QVERIFY2(cut.value("acq_gone.txt") == before["acq_gone.txt"], qPrintable(where + "acq_gone.txt"));

        // Reopening the project must leave no staged file in the folder, and a new archive must
        // then succeed and reach the same final content.
        project.Load(project.path, true);
        for (const QString& name : QDir(config()).entryList(QDir::Files | QDir::Hidden))
            QVERIFY2(WriteAside::StagedTarget(name).isEmpty(), qPrintable(where + name));
        QString error;
        QVERIFY2(ParamMgt::ArchiveSensorConfig(&error), qPrintable(where + error));
        for (const QString& name : replaced)
            QVERIFY2(readAll(config() + "/" + name) == whole[name], qPrintable(where + name));
        QVERIFY2(!QFile::exists(config() + "/acq_gone.txt"), qPrintable(where));
    }
}

void TestParamMgt::archiveWithANameNotTakenRemovesNothing()
{
    // A folder holds the name of one new file, which cannot take it: the
    // archive fails, and the old files that no new one replaces stay, so
    // the project keeps a whole configuration.
    writeSet(config() + "/HW_CTD_A1.txt", false, { { "Camera_ref", "A1" } });
    writeSet(config() + "/acq_gone.txt", true, { { "Configuration_name", "ACQ_GONE" } });
    // A folder takes the name CONFNAME.txt, so writing that slot's file fails with EISDIR, which
    // must end the error text.
    QVERIFY(QDir().mkpath(config() + "/CONFNAME.txt"));
    const QMap<QString, QByteArray> before = snapshot(config());
    setCurrent(kCtd, { "ACQ_CTD", "CONFNAME" });
    QString error;
    QVERIFY(!ParamMgt::ArchiveSensorConfig(&error));
    QVERIFY2(error.startsWith("Unable to write CONFNAME.txt of the project: ")
                 && error.endsWith(QString::fromLocal8Bit(std::strerror(EISDIR))),
             qPrintable(error));
    const QMap<QString, QByteArray> after = snapshot(config());
    for (const QString& name : { QStringLiteral("HW_CTD_A1.txt"), QStringLiteral("acq_gone.txt") })
        QVERIFY2(after.contains(name) && after[name] == before[name], qPrintable(name));
    QVERIFY(QFileInfo(config() + "/CONFNAME.txt").isDir());
    // No hidden ".~*" file may be left after the failure.
    QCOMPARE(QDir(config()).entryList({ ".~*" }, QDir::Files | QDir::Hidden), QStringList());
}

void TestParamMgt::archiveOnAFullDiskSaysWhy_data()
{
    // Per-file size limit in bytes; both rows are too small for the hardware file, which is the
    // first named in the expected error.
    QTest::addColumn<int>("room"); // bytes a file may take
    QTest::newRow("no room") << 0;
    QTest::newRow("some room") << 512;
}

void TestParamMgt::archiveOnAFullDiskSaysWhy()
{
    // As the "Parameters differ" answer, programming and the project dialog
    // report it: with the file system's reason, the project as it was.
    QFETCH(int, room);
    writeSet(config() + "/HW_CTD_A1.txt", false, { { "Camera_ref", "A1" } });
    writeSet(config() + "/ACQ_CTD.txt", true, { { "Configuration_name", "ACQ_CTD" } });
    const QMap<QString, QByteArray> before = snapshot(config());
    setCurrent(kCtd, { "ACQ_CTD" });
    QString error;
    bool archived = true;
    {
        // The limit applies only inside this block; active must be true or the test would not
        // exercise a full disk.
        FileSizeLimit limit { rlim_t(room) };
        QVERIFY(limit.active);
        archived = ParamMgt::ArchiveSensorConfig(&error);
    }
    QVERIFY(!archived);
    QCOMPARE(error, "Parameters not archived: unable to write HW_CTD_ABC123.txt: " + FileSizeLimit::Reason());
    // The whole folder must be as before the failed archive.
    QCOMPARE(snapshot(config()), before);
}

void TestParamMgt::archiveRefusals()
{
    writeSet(config() + "/HW_CTD_A1.txt", false, { { "Camera_ref", "A1" } });
    const QMap<QString, QByteArray> before = snapshot(project.path);
    PelTraceMgrShutdown::Flush();
    QList<PelTraceMgrMsgPtr> traces;
    QObject receiver;
    connect(PelTraceMgrDispatcher::Instance(), &PelTraceMgrDispatcher::NewMessage, &receiver,
            [&](PelTraceMgrMsgPtr m) { traces << m; });

    // No hardware set read: nothing happens.
    QString error;
    // After init the hardware set is cleared, so the archive refuses, changes nothing on disk, and
    // emits a trace whose last message is a warning.
    QVERIFY(!ParamMgt::ArchiveSensorConfig(&error));
    QCOMPARE(snapshot(project.path), before);
    QTRY_VERIFY_WITH_TIMEOUT(!traces.isEmpty(), 5000);
    QCOMPARE(traces.last()->level, int(PelTraceMgrLevel::Warning));

    // An acquisition set named like another file of the project.
    setCurrent(kCtd, { "cruise_info" });
    QVERIFY(!ParamMgt::ArchiveSensorConfig(&error));
    QVERIFY(error.contains("cruise_info.txt"));
    QCOMPARE(snapshot(project.path), before);

    // No project: nothing written anywhere, not even under "/config".
    project.Load(QString(), true);
    setCurrent(kCtd, { "ACQ_CTD" });
    const QMap<QString, QByteArray> work = snapshot(QDir::currentPath());
    QVERIFY(!ParamMgt::ArchiveSensorConfig(&error));
    QCOMPARE(error, QString("Unable to save parameters if no active project"));
    QCOMPARE(snapshot(QDir::currentPath()), work);
}

void TestParamMgt::hostileNamesStayInsideConfig_data()
{
    QTest::addColumn<QString>("cameraRef");
    QTest::addColumn<QString>("slotName");
    QTest::newRow("climbing slot") << "ABC123" << "../../evil";
    QTest::newRow("slash in camera ref") << "a/../../b" << "ACQ_CTD";
    QTest::newRow("backslash") << "ABC123" << "..\\evil";
    QTest::newRow("control character") << "ABC123" << "ACQ\001";
    // Names of the project's other files (cruise_info: archiveRefusals).
    QTest::newRow("reserved compute_vignette") << "ABC123" << "compute_vignette";
    QTest::newRow("reserved timetable") << "ABC123" << "timetable";
    QTest::newRow("reserved hardware file") << "ABC123" << "HW__ABC123"; // no mode detected: "HW_" + "" + "_" + ref
    QTest::newRow("reserved archive prefix") << "ABC123" << "param_archive_1";
}

void TestParamMgt::hostileNamesStayInsideConfig()
{
    QFETCH(QString, cameraRef);
    QFETCH(QString, slotName);
    writeSet(config() + "/HW_CTD_A1.txt", false, { { "Camera_ref", "A1" } });
    writeSet(config() + "/ACQ_CTD.txt", true, { { "Configuration_name", "ACQ_CTD" } });
    // The snapshot covers the temporary root, not just config, so a write that escapes the config
    // folder is also caught.
    const QMap<QString, QByteArray> before = snapshot(root->path());
    // The values as an instrument answer could bring them (no range test there).
    setCurrent(kCtd, { "ACQ_CTD" });
    // Written straight into the value buffers, bypassing SetParamFromText, as an answer from the
    // instrument would arrive; toLatin1 keeps control characters such as \001 as single bytes.
    std::strcpy(static_cast<char*>(find_param("Camera_ref", &ParamMgt::SensorHwConf)->value), cameraRef.toLatin1());
    std::strcpy(static_cast<char*>(find_param("Configuration_name", &ParamMgt::SensorAcqConf[0])->value),
                slotName.toLatin1());
    QString error;
    QVERIFY(!ParamMgt::ArchiveSensorConfig(&error));
    // Each hostile or reserved name must be refused with "Refused name", leaving the tree
    // unchanged.
    QVERIFY2(error.contains("Refused name"), qPrintable(error));
    QCOMPARE(snapshot(root->path()), before);
}

void TestParamMgt::twoArchivesInOneSecond()
{
    setCurrent(kCtd, { "ACQ_CTD" });
    // Archives made in quick succession each keep a file of their own.
    for (int i = 0; i < 3; ++i) {
        QVERIFY(ParamMgt::ArchiveSensorConfig());
        setValues(&ParamMgt::SensorHwConf, { { "Gain", QString::number(i + 1) } });
    }
    const QStringList archives = QDir(config()).entryList({ "param_archive_*.zip" });
    QCOMPARE(archives.size(), 2); // the first archive had nothing to take
    // Zips list in name order: the first holds the file written at Gain 0, the second the one at
    // Gain 1, and the folder keeps Gain 2.
    QCOMPARE(zipContent(config() + "/" + archives[0])["HW_CTD_ABC123.txt"].contains("Gain = 0\n"), true);
    QCOMPARE(zipContent(config() + "/" + archives[1])["HW_CTD_ABC123.txt"].contains("Gain = 1\n"), true);
    QVERIFY(readAll(config() + "/HW_CTD_ABC123.txt").contains("Gain = 2\n"));
}

void TestParamMgt::verifiedZipNeverReplaces()
{
    const QString folder = root->path();
    // FreeName returns the plain name while it is free; once taken, the next call adds "_2" before
    // the extension.
    const QString first = VerifiedZip::FreeName(folder, "param_archive_20240101_120000", ".zip");
    QCOMPARE(first, folder + "/param_archive_20240101_120000.zip");
    QVERIFY(VerifiedZip::Write(first, { { "a.txt", "one" } }));
    QString error;
    // Write refuses an existing file and leaves its content ("one") in place.
    QVERIFY(!VerifiedZip::Write(first, { { "a.txt", "two" } }, &error));
    QCOMPARE(zipContent(first)["a.txt"], QByteArray("one"));
    const QString second = VerifiedZip::FreeName(folder, "param_archive_20240101_120000", ".zip");
    QCOMPARE(second, folder + "/param_archive_20240101_120000_2.zip");
    QVERIFY(VerifiedZip::Write(second, { { "a.txt", "two" }, { "b.txt", QByteArray(100000, 'b') } }));
    QCOMPARE(zipContent(second)["b.txt"], QByteArray(100000, 'b'));
    // Two files remain, the two zips, so no temporary file is left by Write.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 2); // no temporary left

    // A link that leads nowhere (a drive not mounted) holds its name: the
    // archive takes the next one, never the link's.
    const QString link = folder + "/param_archive_20240101_120001.zip";
    // A dangling symbolic link counts as a taken name, so FreeName moves to "_2".
    QVERIFY(QFile::link(folder + "/unmounted/archive.zip", link));
    QCOMPARE(VerifiedZip::FreeName(folder, "param_archive_20240101_120001", ".zip"),
             folder + "/param_archive_20240101_120001_2.zip");
}

void TestParamMgt::operatorEmail()
{
    setCurrent({}, { "A", "B" });
    QSettings().setValue("user_email", "someone@example.org");
    // The setting is copied into the hardware set and each named slot; free slots stay empty.
    ParamMgt::SetOperatorEmail();
    QCOMPARE(GetParamAsText(&ParamMgt::SensorHwConf, "Operator_email"), std::string("someone@example.org"));
    QCOMPARE(GetParamAsText(&ParamMgt::SensorAcqConf[1], "Operator_email"), std::string("someone@example.org"));
    QVERIFY(ParamMgt::SensorAcqConf[2].empty());

    // Seventy characters are cut to 63 bytes.
    QSettings().setValue("user_email", QString(70, 'x'));
    QCOMPARE(ParamMgt::OperatorEmail(), std::string(63, 'x'));

    // A two-byte character across byte 63 is left out whole.
    const QString accented = QString(62, 'a') + QString::fromUtf8("é") + "z";
    QSettings().setValue("user_email", accented);
    QCOMPARE(ParamMgt::OperatorEmail(), std::string(62, 'a'));
    // With 61 bytes before it, the é ends exactly at byte 63 and is kept; only the z is dropped.
    const QString fits = QString(61, 'a') + QString::fromUtf8("é") + "z";
    QSettings().setValue("user_email", fits);
    QCOMPARE(QString::fromStdString(ParamMgt::OperatorEmail()), QString(61, 'a') + QString::fromUtf8("é"));
    ParamMgt::SetOperatorEmail();

    // An empty setting leaves the addresses as they were.
    QSettings().setValue("user_email", "");
    // An empty setting keeps the previous address; TermCapture collects the terminal output this
    // case produces.
    TermCapture term;
    ParamMgt::SetOperatorEmail();
    QCOMPARE(GetParamAsText(&ParamMgt::SensorHwConf, "Operator_email"), std::string(61, 'a') + "é");
}

void TestParamMgt::programmingExactCommands()
{
    sim::SimInstrument sim;
    // Opens the serial link to the simulated instrument at 38400 baud; su_mode must not fail
    // before programming.
    QVERIFY(init_comm(sim.devicePath(), 38400));
    QVERIFY(su_mode(true) != SU_FAILED);
    writeSet(config() + "/HW_SUP_OLD.txt", false, { { "Camera_ref", "OLD" } });
    setCurrent(kCtd, { "ACQ_CTD", "ACQ_B" });
    QSignalSpy modeUpdated(&project, &Project::SensorModeUpdated);
    sim.clearLog();

    // Expected order: one hardware set, an erase for each of the ten slots, then a set command
    // only for the two named slots.
    ParamMgt::ProgramSensorConfig();

    std::vector<std::string> expected {
        "$HWCONFset:" + write_params_to_string("", &ParamMgt::SensorHwConf) + ";"
    };
    for (int i = 0; i < 10; ++i)
        expected.push_back("$ACQCONFerase:" + std::to_string(i) + ";");
    for (int i = 0; i < 2; ++i)
        expected.push_back("$ACQCONFset:" + std::to_string(i) + "," + write_params_to_string("", &ParamMgt::SensorAcqConf[std::size_t(i)]) + ";");
    QCOMPARE(sim.commands(), expected);
    // The exact hardware command pins the text form of every field of the current hardware set.
    QCOMPARE(expected[0], std::string("$HWCONFset:ABC123,1,ACQ_CTD,0,UNDEFINED,0,150,250,,999.000000,2000,2,"
                                      "192.168.0.128,0,100,0,3,5380.100098,1.000000,73,0.650000,UNDEFINED,UNDEFINED;"));
    QCOMPARE(expected[11], std::string("$ACQCONFset:0,ACQ_CTD,1,1.000000,10,1,0,0,1,0,100,0,1000,1.000000,0,10,0,1000,0,40,"
                                       "UNDEFINED;"));
    // The SensorModeUpdated signal must fire once after successful programming.
    QCOMPARE(modeUpdated.size(), 1);
    const sim::SimState state = sim.snapshot();
    QCOMPARE(state.hardware[0], std::string("ABC123"));
    QCOMPARE(simSlotName(state, 0), std::string("ACQ_CTD"));
    QCOMPARE(simSlotName(state, 1), std::string("ACQ_B"));
    QCOMPARE(simSlotName(state, 2), std::string());

    // The project was archived before: the old file in the archive, the new ones in place.
    const QStringList archives = QDir(config()).entryList({ "param_archive_*.zip" });
    QCOMPARE(archives.size(), 1);
    QCOMPARE(zipContent(config() + "/" + archives[0]).keys(), QStringList({ "HW_SUP_OLD.txt" }));
    QCOMPARE(QDir(config()).entryList({ "*.txt" }), QStringList({ "ACQ_B.txt", "ACQ_CTD.txt", "HW_CTD_ABC123.txt" }));
}

void TestParamMgt::programmingStopsAtRefusedAnswer()
{
    sim::SimInstrument sim;
    QVERIFY(init_comm(sim.devicePath(), 38400));
    QVERIFY(su_mode(true) != SU_FAILED);
    setCurrent(kCtd, { "ACQ_CTD", "ACQ_B" });
    // The simulated instrument answers "$err" to the erase of slot 2, so programming must stop
    // there with the "$ok not found" error.
    sim.addRule(sim::SimRule("$ACQCONFerase:2;").answer("$err;\n"));
    QSignalSpy modeUpdated(&project, &Project::SensorModeUpdated);
    sim.clearLog();
    try {
        ParamMgt::ProgramSensorConfig();
        QFAIL("no exception");
    } catch (const std::runtime_error& e) {
        QCOMPARE(std::string(e.what()), std::string("Invalid answer : $ok not found"));
    }
    const std::vector<std::string> sent = sim.commands();
    // Four commands are sent: the hardware set and the erases of slots 0, 1 and 2. Nothing follows
    // the refused one, and the mode signal never fires.
    QCOMPARE(int(sent.size()), 4);
    QCOMPARE(sent.back(), std::string("$ACQCONFerase:2;"));
    QCOMPARE(modeUpdated.size(), 0);
}

// The class is declared with Q_OBJECT in this .cpp, so the moc output for it is included at the
// end.
ZEM_TEST_MAIN(TestParamMgt)
#include "test_parammgt.moc"
