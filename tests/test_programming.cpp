// The programming forms: the shipped templates and help file, the CTD, AUTO
// and carrier forms (preview and programming of the simulated instrument)
// and the parameter viewers.
#include "core/PelTraceMgrShutdown.h"
#include "instrument/InterfaceCamera.h"
#include "instrument/ParamMgt.h"
#include "instrument/ParamMgtProjectConfig.h"
#include "instrument/comm.h"
#include "programming/CopyTableToClipboard.h"
#include "programming/DlgAcqParamViewer.h"
#include "programming/DlgParamViewer.h"
#include "programming/FParamALS.h"
#include "programming/FParamAuto.h"
#include "programming/FParamCSCS.h"
#include "programming/FParamCTS5.h"
#include "programming/FParamCtd.h"
#include "programming/ModeFormFlow.h"
#include "programming/ParamHelp.h"
#include "programming/ParamViewRows.h"
#include "project/Project.h"

#include "BoxCapture.h"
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
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <stdexcept>

namespace {
const QString kTemplates = QStringLiteral(ZEM_DATA_DIR "/templates");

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

void type(QWidget* form, const char* edit, const QString& value)
{
    child<QLineEdit>(form, edit)->setText(value);
}

void click(QWidget* form, const char* button)
{
    child<QPushButton>(form, button)->click();
}

std::string value(param_list_t* set, const char* name)
{
    return GetParamAsText(set, name);
}

// A current configuration as an identification leaves it: the instrument's
// hardware set and its slots (named, from slot 0).
void setCurrent(const QStringList& slotNames, const char* mode = "0")
{
    init_hwconf_params(&ParamMgt::SensorHwConf);
    SetParamFromText(&ParamMgt::SensorHwConf, "Camera_ref", "ZEM6LP0042");
    SetParamFromText(&ParamMgt::SensorHwConf, "Acquisition_mode", mode);
    ParamMgt::ResetAcqConfSlots(&ParamMgt::SensorAcqConf);
    for (int i = 0; i < slotNames.size(); ++i) {
        init_acqconf_params(&ParamMgt::SensorAcqConf[std::size_t(i)]);
        SetParamFromText(&ParamMgt::SensorAcqConf[std::size_t(i)], "Configuration_name", slotNames[i].toStdString());
    }
}
}

class TestProgramming : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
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

private:
    // The project folder of the simulated instrument, with its config folder.
    QString makeProject();
    std::unique_ptr<QTemporaryDir> work;
    std::unique_ptr<sim::SimInstrument> sim;
};

void TestProgramming::initTestCase()
{
    if (!g_Project)
        g_Project = new Project(nullptr);
}

void TestProgramming::init()
{
    // The program finds "templates/" in its working folder, as for the operator.
    work = std::make_unique<QTemporaryDir>();
    QDir::setCurrent(work->path());
    QDir().mkpath(QStringLiteral("templates"));
    for (const QString& name : QDir(kTemplates).entryList(QDir::Files))
        QFile::copy(kTemplates + QLatin1Char('/') + name, QStringLiteral("templates/") + name);
    QSettings().clear();
    clear_params(&ParamMgt::SensorHwConf);
    ParamMgt::ResetAcqConfSlots(&ParamMgt::SensorAcqConf);
    ParamMgt::SensorTimetable.clear();
}

void TestProgramming::cleanup()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        w->hide();
    close_comm();
    InterfaceCamera::ClearSensorInfo();
    g_Project->Load(QString(), true);
    sim.reset();
    QDir::setCurrent(TestSandbox::Root());
    work.reset();
}

QString TestProgramming::makeProject()
{
    const QString path = work->path() + QStringLiteral("/zem6_snZEM6LP0042_2024_test");
    QDir().mkpath(path + "/config");
    g_Project->Load(path, true);
    return path;
}

// ---- shipped data ----

void TestProgramming::shippedTemplates_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("name"); // Configuration_name, or Acquisition_mode of a hardware template
    const QStringList files = QDir(kTemplates).entryList(QDir::Files);
    QStringList expected;
    auto add = [&](const QString& file, const QString& name) {
        expected << file;
        QTest::newRow(qPrintable(file)) << file << name;
    };
    add("HW_CTD_template.txt", "1");
    add("ACQ_CTD.txt", "ACQ_CTD");
    add("HW_AUTO_template.txt", "1");
    add("ACQ_AUTO.txt", "ACQ_AUTO");
    add("HW_SUP_template.txt", "0");
    add("ACQ_SUP_template.txt", "ACQ_SUP");
    add("HW_TIME_template.txt", "2");
    add("ACQ_TIME_template.txt", "ACQ_TIME");
    const QStringList slot = { "002L", "002H", "022L", "022H", "052L", "052H", "102L", "102H", "CUST_1", "CUST_2" };
    const QStringList nke = { "00H", "00L", "01H", "01L", "20H", "20L", "21H", "21L", "CUST_1", "CUST_2" };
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
    QVERIFY(!bytes.contains('\r'));
    QVERIFY(bytes.startsWith("// "));
    // Every value line is "name = value", the value one word that an
    // instrument command can carry.
    for (const QByteArray& line : bytes.split('\n')) {
        if (line.isEmpty() || line.startsWith("//"))
            continue;
        const QRegularExpressionMatch m = QRegularExpression("^(\\w+) = ([^ /,;]+)$").match(QString::fromUtf8(line));
        QVERIFY2(m.hasMatch(), line.constData());
    }
    TermCapture term;
    param_list_t set;
    const bool hardware = file.startsWith(QLatin1String("HW_"));
    ParamMgt::LoadParamFile(QFile::encodeName(path).toStdString(), &set, !hardware);
    QCOMPARE(term.all(), QString());
    if (hardware) {
        QCOMPARE(QString::fromStdString(value(&set, "Acquisition_mode")), name);
        QVERIFY(bytes.contains("\nPressure_offset = "));
        QVERIFY(bytes.contains("\nMinimum_remaining_memory_for_thumbnail_saving = "));
    } else {
        const QString configuration = QString::fromStdString(value(&set, "Configuration_name"));
        QVERIFY(configuration.startsWith(name));
        // A preset is named after its file; the custom names are in the custom files only.
        if (file == name + ".txt")
            QCOMPARE(configuration, name);
    }
}

void TestProgramming::templatesBuildTheFormsMode_data()
{
    QTest::addColumn<int>("form");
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
    setCurrent({ "ACQ_SUP_01" });
    TermCapture term;
    ModeFormFlow flow(def);
    flow.LoadTemplates();
    QVERIFY(!flow.InOwnMode());
    const std::vector<std::string> defaults = flow.DefaultTexts();
    QCOMPARE(ModeFormFlow::BuildConfiguration(flow.FieldWrites(defaults)), QStringList());
    QCOMPARE(ParamMgt::DetectSensorMode(false), def.ownMode);
    int used = 0;
    for (auto& slot : ParamMgt::SensorAcqConf)
        used += slot.empty() ? 0 : 1;
    QCOMPARE(used, usedSlots);
    for (std::size_t k = 0; k < def.customNames.size(); ++k)
        QCOMPARE(GetConfigurationName(&ParamMgt::SensorAcqConf[8 + k]), def.customNames[k]);
    // Launched again, the form pre-fills with what it would program.
    QVERIFY(flow.InOwnMode());
    QCOMPARE(flow.CurrentTexts(), defaults);
    QCOMPARE(term.all(), QString());
}

void TestProgramming::helpFileNamesEveryParameter()
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(TestFiles::Read(ZEM_DATA_DIR "/virezovuz.json"), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    param_list_t hw, acq;
    init_hwconf_params(&hw);
    init_acqconf_params(&acq);
    for (auto [key, set] : { std::make_pair("hw", &hw), std::make_pair("acq", &acq) }) {
        const QJsonObject texts = doc.object().value(QLatin1String(key)).toObject();
        QStringList names;
        for (std::size_t r = 1; r < set->size(); ++r) {
            const param_def_t& p = (*set)[r];
            names << QString::fromStdString(p.name);
            // The description as parameter files carry it, without the comment marks.
            QString expected = QString::fromStdString(p.description);
            expected.replace(QStringLiteral("\n// "), QStringLiteral("\n"));
            QCOMPARE(texts.value(names.last()).toString(), expected);
        }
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
    QVERIFY(InterfaceCamera::ConnectSensor());
    QCOMPARE(InterfaceCamera::SensorSN, std::string("ZEM6LP0042"));
    const QString project = makeProject();
    write_params_to_file(QFile::encodeName(project + "/config/HW_SUP_ZEM6LP0042.txt").toStdString(),
                         &ParamMgt::SensorHwConf);
    write_params_to_file(QFile::encodeName(project + "/config/ACQ_SUP.txt").toStdString(), &ParamMgt::SensorAcqConf[0]);
    BoxCapture boxes;

    FParamCtd::Show();
    FParamCtd* form = FParamCtd::s_Instance;
    QVERIFY(form->isVisible() && form->isModal());
    // The instrument is in another mode: the template's values.
    QCOMPARE(text(form, "edPressureOfs"), QStringLiteral("999.000"));
    QCOMPARE(text(form, "edPressureAutoStart"), QStringLiteral("0"));
    QCOMPARE(text(form, "edGain"), QStringLiteral("1000"));

    // A refused value: the box, nothing sent, the form stays.
    sim->clearLog();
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
    const sim::SimState state = sim->snapshot();
    QCOMPARE(state.hardware[1], std::string("1"));
    QVERIFY(state.acqSlots[0] && (*state.acqSlots[0])[0] == "ACQ_CTD");
    for (int i = 1; i < 10; ++i)
        QVERIFY(!state.acqSlots[std::size_t(i)]);

    // The project: the old files archived, the programmed configuration in their place.
    const QDir config(project + "/config");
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
    QSettings().setValue("user_email", "ann@sea.org");
    BoxCapture boxes;
    FParamAuto::Show();
    FParamAuto* form = FParamAuto::s_Instance;
    QCOMPARE(text(form, "edDelay"), QStringLiteral("0"));
    QVERIFY(child<QCheckBox>(form, "cbResulSending")->isChecked());

    // Every refused field is listed, in field order.
    type(form, "edSaveEdit", "4");
    type(form, "edFramePerBloc", "");
    click(form, "btHWPreview");
    QCOMPARE(boxes.titles(), QStringList({ "Invalid values" }));
    QCOMPARE(boxes.shown[0].text, QStringLiteral("Out of range value for integer Frames_per_bloc : 1<=0<=255\n"
                                                 "Out of range value for integer Save_images : 0<=4<=3"));

    type(form, "edSaveEdit", "2");
    type(form, "edFramePerBloc", "20");
    type(form, "edDelay", "30");
    type(form, "edInterval", "");
    child<QCheckBox>(form, "cbResulSending")->setChecked(false);
    click(form, "btHWPreview");
    QCOMPARE(boxes.shown.size(), 1);
    QCOMPARE(value(&ParamMgt::SensorHwConf, "Delay_after_power_up_on_time_mode"), std::string("30"));
    QCOMPARE(value(&ParamMgt::SensorHwConf, "Operator_email"), std::string("ann@sea.org"));
    param_list_t* slot0 = &ParamMgt::SensorAcqConf[0];
    QCOMPARE(value(slot0, "Result_sending"), std::string("false"));
    QCOMPARE(value(slot0, "Save_images"), std::string("2"));
    QCOMPARE(value(slot0, "Interval_for_measuring_background_noise"), std::string("0"));
    QCOMPARE(value(slot0, "Operator_email"), std::string("ann@sea.org"));

    // The preview left the current configuration in AUTO mode: a new launch
    // pre-fills from it, the delay included.
    QCOMPARE(ParamMgt::DetectSensorMode(false), std::string("AUTO"));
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
    QTest::addColumn<int>("member");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("error");
    QTest::newRow("ALS, first") << 0 << "ACQ_ALS_CUST_1.txt" << "ACQ_ALS_CUST_1 not found";
    QTest::newRow("CTS5, second") << 2 << "ACQ_NKE_CUST_2.txt" << "ACQ_NKE_CUST_2 not found";
    QTest::newRow("CSCS, template missing") << 1 << "ACQ_CSCS_052H.txt"
                                            << "Unable to load file templates/ACQ_CSCS_052H.txt";
}

void TestProgramming::carrierMissingCustomSlot()
{
    QFETCH(int, member);
    QFETCH(QString, file);
    QFETCH(QString, error);
    const QString path = QStringLiteral("templates/") + file;
    if (error.endsWith(QLatin1String("not found"))) {
        // The custom template renamed inside: its slot is no longer found by name.
        QByteArray bytes = TestFiles::Read(path);
        bytes.replace("Configuration_name = ACQ_", "Configuration_name = OLD_");
        TestFiles::Write(path, bytes);
    } else {
        QFile::remove(path);
    }
    const std::function<void()> show[] = { &FParamALS::Show, &FParamCSCS::Show, &FParamCTS5::Show };
    TermCapture term;
    try {
        show[member]();
        QFAIL("no exception");
    } catch (const std::runtime_error& e) {
        QCOMPARE(QString::fromStdString(e.what()), error);
    }
    QWidget* forms[] = { FParamALS::s_Instance, FParamCSCS::s_Instance, FParamCTS5::s_Instance };
    QVERIFY(!forms[member]->isVisible());
}

void TestProgramming::carrierPrefillAndCustomSlots()
{
    BoxCapture boxes;
    // An instrument in SeaGlider mode whose slot 8 saves full images.
    setCurrent({ "ACQ_CSCS_002L" });
    for (std::size_t i = 1; i < 10; ++i)
        init_acqconf_params(&ParamMgt::SensorAcqConf[i]);
    SetParamFromText(&ParamMgt::SensorHwConf, "Pressure_offset", "1.25");
    SetParamFromText(&ParamMgt::SensorAcqConf[8], "Save_images", "3");
    SetParamFromText(&ParamMgt::SensorAcqConf[8], "Interval_for_measuring_background_noise", "7");
    SetParamFromText(&ParamMgt::SensorAcqConf[9], "Save_images", "2");
    QCOMPARE(ParamMgt::DetectSensorMode(false), std::string("SeaGlider"));

    FParamALS::Show();
    FParamALS* als = FParamALS::s_Instance;
    QCOMPARE(als->windowTitle(), QStringLiteral("ALS Sea Explorer Parameter program"));
    QVERIFY(child<QLabel>(als, "label_8")->text().contains(QLatin1String("the ALS Sea Explorer glider only")));
    QCOMPARE(text(als, "edPressureOfs"), QStringLiteral("999.000"));
    QCOMPARE(text(als, "edInterval1"), QStringLiteral("0"));
    als->hide();

    FParamCSCS::Show();
    FParamCSCS* cscs = FParamCSCS::s_Instance;
    QCOMPARE(cscs->objectName(), QStringLiteral("FParamCSCS"));
    QCOMPARE(text(cscs, "edPressureOfs"), QStringLiteral("1.250"));
    QCOMPARE(text(cscs, "edInterval1"), QStringLiteral("7"));
    QVERIFY(!child<QCheckBox>(cscs, "cbSave1")->isChecked());
    QVERIFY(child<QCheckBox>(cscs, "cbSave2")->isChecked());

    // Unticked writes 0 (no images), ticked 2 (vignettes); the presets come
    // from the templates, the custom slots from the form.
    type(cscs, "edInterval2", "");
    click(cscs, "btACQPreview");
    QVERIFY(boxes.shown.isEmpty());
    QCOMPARE(value(&ParamMgt::SensorAcqConf[8], "Save_images"), std::string("0"));
    QCOMPARE(value(&ParamMgt::SensorAcqConf[8], "Interval_for_measuring_background_noise"), std::string("7"));
    QCOMPARE(value(&ParamMgt::SensorAcqConf[9], "Save_images"), std::string("2"));
    QCOMPARE(value(&ParamMgt::SensorAcqConf[9], "Interval_for_measuring_background_noise"), std::string("0"));
    QCOMPARE(GetConfigurationName(&ParamMgt::SensorAcqConf[0]), std::string("ACQ_CSCS_002L"));
    QCOMPARE(GetConfigurationName(&ParamMgt::SensorAcqConf[7]), std::string("ACQ_CSCS_102H"));
    QCOMPARE(value(&ParamMgt::SensorHwConf, "Acquisition_mode"), std::string("0"));
    QCOMPARE(DlgAcqParamViewer::s_Instance->windowTitle(), QStringLiteral("Acquisition parameter preview"));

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
    QTest::newRow("sets") << QByteArray(R"({"hw":{"Shutter":"exposure"},"acq":{"Shutter":"no"}})") << "hw"
                          << "Shutter" << "exposure";
    QTest::newRow("other set") << QByteArray(R"({"hw":{"Shutter":"exposure"},"acq":{"PT_mode":"how"}})") << "acq"
                               << "PT_mode" << "how";
    QTest::newRow("flat") << QByteArray(R"({"Shutter":"flat text"})") << "hw" << "Shutter" << "flat text";
    QTest::newRow("member not an object") << QByteArray(R"({"hw":3,"Shutter":"flat text"})") << "hw" << "Shutter"
                                          << "flat text";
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
    TestFiles::Write("virezovuz.json", R"({"hw":{"Pressure_offset":"metres","Shutter":"exposure"}})");
    param_list_t hw;
    init_hwconf_params(&hw);
    DlgParamViewer::Show("Project file Hardware parameter", &hw);
    DlgParamViewer* viewer = DlgParamViewer::s_Instance;
    QVERIFY(viewer->isVisible() && viewer->isModal());
    QCOMPARE(viewer->windowTitle(), QStringLiteral("Project file Hardware parameter"));
    QCOMPARE(child<QLabel>(viewer, "labeltitre")->text(), QStringLiteral("Project file Hardware parameter"));
    auto* tbl = child<QTableWidget>(viewer, "tbl");
    QCOMPARE(tbl->rowCount(), 25);
    QCOMPARE(tbl->item(9, 0)->text(), QStringLiteral("Pressure_offset"));
    QCOMPARE(tbl->item(9, 0)->toolTip(), QStringLiteral("metres"));
    QCOMPARE(tbl->item(9, 1)->text(), QStringLiteral("999.000"));
    QCOMPARE(tbl->item(9, 2)->text(), QStringLiteral("metres"));
    QCOMPARE(tbl->item(24, 0)->text(), QStringLiteral("Operator_email"));
    QCOMPARE(tbl->item(24, 2)->text(), QStringLiteral("?"));

    // One line per parameter, three fields, each line ended by LF.
    child<QPushButton>(viewer, "btCopy")->click();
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
    init_hwconf_params(&titleOnly);
    titleOnly.resize(1);
    for (param_list_t* set : { &titleOnly, &none }) {
        DlgParamViewer::Show("again", set);
        QCOMPARE(tbl->rowCount(), 0);
        CopyTableToClipboard(tbl);
        QCOMPARE(QApplication::clipboard()->text(), QString());
    }
    QCOMPARE(viewer->windowTitle(), QStringLiteral("again"));
}

void TestProgramming::acquisitionViewer()
{
    TestFiles::Write("virezovuz.json", R"({"acq":{"PT_mode":"how it starts"}})");
    acq_conf_slots_t slotList;
    ParamMgt::ResetAcqConfSlots(&slotList);
    // Slot 0 free: the names come from the first used slot, and no
    // configuration the instrument holds is hidden.
    for (std::size_t i : { 3, 5 }) {
        init_acqconf_params(&slotList[i]);
        SetParamFromText(&slotList[i], "Configuration_name", "ACQ_SUP_0" + std::to_string(i));
    }
    SetParamFromText(&slotList[5], "PT_mode", "3");
    DlgAcqParamViewer::Show("Sensor current Acquisition parameter", &slotList);
    auto* tbl = child<QTableWidget>(DlgAcqParamViewer::s_Instance, "tbl");
    QCOMPARE(tbl->columnCount(), 11);
    QCOMPARE(tbl->rowCount(), 20);
    QCOMPARE(tbl->item(1, 0)->text(), QStringLiteral("PT_mode"));
    QCOMPARE(tbl->item(1, 0)->toolTip(), QStringLiteral("how it starts"));
    QCOMPARE(tbl->item(0, 4)->text(), QStringLiteral("ACQ_SUP_03"));
    QCOMPARE(tbl->item(1, 6)->text(), QStringLiteral("3"));
    QCOMPARE(tbl->item(1, 1)->text(), QString());

    // Eleven fields per line, empty ones for the free slots.
    CopyTableToClipboard(tbl);
    const QStringList lines = QApplication::clipboard()->text().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 21);
    QCOMPARE(lines[1], QStringLiteral("PT_mode\t\t\t\t1\t\t3\t\t\t\t"));

    // No configuration at all: no rows.
    ParamMgt::ResetAcqConfSlots(&slotList);
    DlgAcqParamViewer::Show("empty", &slotList);
    QCOMPARE(tbl->rowCount(), 0);

    // A list shorter than the instrument's ten slots is refused before it shows.
    DlgAcqParamViewer::s_Instance->hide();
    slotList.resize(4);
    init_acqconf_params(&slotList[0]);
    QVERIFY_EXCEPTION_THROWN(DlgAcqParamViewer::Show("short", &slotList), std::out_of_range);
    QVERIFY(!DlgAcqParamViewer::s_Instance->isVisible());
}

ZEM_TEST_MAIN(TestProgramming)
#include "test_programming.moc"
