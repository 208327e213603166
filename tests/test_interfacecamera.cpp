// The instrument's command layer against the simulated instrument, through
// the program's own serial code on a pseudo-terminal.
#include "core/PelTraceMgrDispatcher.h"
#include "instrument/InstrumentLock.h"
#include "instrument/InterfaceCamera.h"
#include "instrument/ParamMgt.h"
#include "instrument/comm.h"
#include "instrument/modes.h"
#include "project/Project.h"

#include "QtTestStd.h"
#include "SimInstrument.h"
#include "TestSandbox.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>

#include <atomic>
#include <memory>
#include <thread>

using sim::Model;
using sim::SimInstrument;
using sim::SimRule;

namespace {

// Builds the exact list of lines the simulator must log during one ConnectSensor call, in order:
// the stop commands, supervisor mode, version, power monitor and hardware set, then ten
// acquisition slot reads numbered 0 to 9. Supervisor mode is entered again before the time program
// reads, followed by the processing unit set-up.
std::vector<std::string> identificationLines(int programs)
{
    std::vector<std::string> lines = {"$stop;;", "$stop;", "$stop;", "$SU;", "$VERSION;", "$POWERmonitor;", "$HWCONFread;"};
    for (int i = 0; i < 10; ++i)
        lines.push_back("$ACQCONFread:" + std::to_string(i) + ";");
    lines.push_back("$SU;");
    // The bound is inclusive, so there is one more read than there are programs: with 3 programs
    // the reads are numbered 0 to 3, and with none a single read 0 is still expected.
    for (int i = 0; i <= programs; ++i)
        lines.push_back("$TIMEPROGread:" + std::to_string(i) + ";");
    for (const char* l : {"$SU;", "$POWERPUset:1;", "$PUready;", "$PU:alive;", "$PU:ethlink,1;", "$PU:hwinfo;"})
        lines.push_back(l);
    return lines;
}

// Formats a hardware set answer as the instrument would send it. For example, {"a","b"} gives
// "$HWCONFread:a,b;\n". The vector is taken by value, so callers may pass a copy they go on
// changing.
std::string hardwareAnswer(std::vector<std::string> values)
{
    std::string s = "$HWCONFread:";
    for (std::size_t i = 0; i < values.size(); ++i)
        s += (i ? "," : "") + values[i];
    return s + ";\n";
}

// Holds the texts passed to comm_log_cb in the two line-noise tests. It is global so a lambda
// without captures can fill it, and each of those tests clears it before opening the simulator.
std::vector<std::string> g_commErrors;

// Three time programs in the text form write_time_program_to_string produces after its prefix. The
// identification test loads the first "programs" of them into the simulator and checks that each
// one reads back unchanged.
const std::vector<std::string> kPrograms = {"2019,7,*,*,20,0,July_CONF,120", "*,*,*,*,6,1,MORNING,60", "2024,1,15,*,0,0,ACQ_SUP,0"};

// Answers every "$TIMEPROGread:<i>;" with a valid program: an instrument
// whose list never ends.
class EndlessTimetable : public sim::SimCommandHandler {
public:
    // Claims only lines that start with "$TIMEPROGread:" and leaves every other line unanswered by
    // this handler.
    bool handle(SimInstrument&, const std::string& line, sim::SimState&, std::string& answer) override
    {
        if (line.rfind("$TIMEPROGread:", 0) != 0)
            return false;
        // Echoes the command without its final ';' and appends the program fields. For example,
        // "$TIMEPROGread:5;" is answered with "$TIMEPROGread:5,*,*,*,*,6,1,NIGHT,60;\n".
        answer = line.substr(0, line.size() - 1) + ",*,*,*,*,6,1,NIGHT,60;\n";
        return true;
    }
};

} // namespace

// Each test opens its own simulated instrument through openSim. The _data slots feed rows to the
// slot of the same name. init wipes the static instrument state that ConnectSensor and the readers
// fill, and cleanup closes the port and restores the answer cut and log callback that two tests
// change.
class TestInterfaceCamera : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void identification_data();
    void identification();
    void identificationStops_data();
    void identificationStops();
    void closedPort();
    void selfCheck_data();
    void selfCheck();
    void clockReadAndSet();
    void powerMonitor_data();
    void powerMonitor();
    void temperature();
    void rebootFormatAndImage();
    void timetableReadStopsAtTheLimit();
    void busyInstrument();
    void nulNoiseReadsAsSilence();
    void babblingLineEndsEachOperationAtItsCut();

private:
    // Owned here and destroyed in cleanup only after close_comm, so the port is closed before its
    // pseudo-terminal goes away.
    std::unique_ptr<SimInstrument> sim;
    std::unique_ptr<Project> project;
    // Texts of every trace message received since init, filled by the connection made in
    // initTestCase.
    QStringList traces;
    void openSim(Model model);
    bool traced(const QString& text) const;
};

// Runs once for the whole class: the project is published through g_Project, which the
// identification test's signal spy watches.
void TestInterfaceCamera::initTestCase()
{
    project = std::make_unique<Project>();
    g_Project = project.get();
    // Every dispatched trace message is recorded by its text alone; traced() then looks for an
    // exact match.
    connect(PelTraceMgrDispatcher::Instance(), &PelTraceMgrDispatcher::NewMessage, this,
        [this](PelTraceMgrMsgPtr m) { traces << m->text; });
}

// Clears serial numbers, sensor info, input voltage, hardware parameters, acquisition slots and
// timetable, so values left by one test's identification cannot satisfy the next test's
// comparisons.
void TestInterfaceCamera::init()
{
    traces.clear();
    sensor_model.clear();
    InterfaceCamera::ClearSensorInfo();
    InterfaceCamera::InputVoltage.clear();
    clear_params(&ParamMgt::SensorHwConf);
    ParamMgt::ResetAcqConfSlots(&ParamMgt::SensorAcqConf);
    ParamMgt::SensorTimetable.clear();
}

void TestInterfaceCamera::cleanup()
{
    close_comm();
    sim.reset();
    // Puts the answer cut back to 60000 ms and drops the error callback after the tests that
    // shorten the cut or log errors.
    comm_answer_cut_ms = 60000;
    comm_log_cb = nullptr;
}

// A failing QVERIFY here only returns from this helper, not from the calling test, which then goes
// on without an open port.
void TestInterfaceCamera::openSim(Model model)
{
    sim = std::make_unique<SimInstrument>(model);
    QVERIFY(init_comm(sim->devicePath(), 38400));
}

// Exact match against whole message texts, not a substring search.
bool TestInterfaceCamera::traced(const QString& text) const
{
    return traces.contains(text);
}

// Rows give the simulated model, how many of kPrograms the instrument holds, and the expected
// HwInfo list. The last element keeps the answer's ";\n", because HwInfo is compared as received.
void TestInterfaceCamera::identification_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("programs");
    QTest::addColumn<QStringList>("hwInfo");
    QTest::newRow("LP, three time programs") << int(Model::LP) << 3
                                             << QStringList{"ZEM6-PU-LP", "fw1.4", "30436", "29850", "OK;\n"};
    QTest::newRow("HF, no time program") << int(Model::HF) << 0
                                         << QStringList{"ZEM6-PU-HF", "30436", "29850", "fw1.4;\n"};
}

void TestInterfaceCamera::identification()
{
    QFETCH(int, model);
    QFETCH(int, programs);
    QFETCH(QStringList, hwInfo);
    openSim(Model(model));
    // Only the first "programs" entries are loaded; the HF row loads none.
    sim->setTimePrograms(std::vector<std::string>(kPrograms.begin(), kPrograms.begin() + programs));
    // Slot 4 gets a full set of twenty fields, which must parse into a named configuration.
    sim->setSlot(4, std::vector<std::string>{"ACQ_CTD", "3", "2.500000", "10", "1", "5", "10", "true", "0", "100", "2",
                        "1000", "1.000000", "0", "10", "0", "1000", "0", "40", "ops@example.org"});
    // A slot whose answer does not parse stays free.
    sim->addRule(SimRule("$ACQCONFread:7;").answer("$ACQCONFread:7,garbled;\n"));
    // The spy exists before ConnectSensor, so exactly one SensorModeUpdated emission during
    // identification is required.
    QSignalSpy modeUpdated(g_Project, &Project::SensorModeUpdated);

    QVERIFY(InterfaceCamera::ConnectSensor());

    QCOMPARE(sim->commands(), identificationLines(programs));
    const std::string sn = model == int(Model::LP) ? "ZEM6LP0042" : "ZEM6HF0017";
    QCOMPARE(InterfaceCamera::SensorSN, sn);
    QCOMPARE(InterfaceCamera::LightSN, std::string("LU0007"));
    QCOMPARE(InterfaceCamera::InputVoltage, QStringLiteral("24.12"));
    QCOMPARE(InterfaceCamera::HwInfo, hwInfo);
    QCOMPARE(sensor_model, std::string(model == int(Model::LP) ? "LP" : "HF"));

    QCOMPARE(ParamMgt::SensorHwConf.size(), std::size_t(26));
    QCOMPARE(GetParamAsText(&ParamMgt::SensorHwConf, "Aa"), std::string("5380.100"));
    QCOMPARE(GetParamAsText(&ParamMgt::SensorHwConf, "Storage_capacity"), std::string("30436"));
    // A hardware parameter the simulator does not fill reads back as empty text.
    QCOMPARE(GetParamAsText(&ParamMgt::SensorHwConf, "Pressure_sensor_ref"), std::string());
    QCOMPARE(ParamMgt::SensorAcqConf.size(), std::size_t(10));
    // Only slot 4, set above, and slot 0, left to the simulator's defaults, carry a name; every
    // other slot, including the garbled slot 7, must stay empty.
    for (std::size_t i = 0; i < 10; ++i) {
        const std::string name = i == 0 ? "ACQ_SUP" : i == 4 ? "ACQ_CTD" : "";
        QCOMPARE(GetConfigurationName(&ParamMgt::SensorAcqConf[i]), name);
    }
    // The six-decimal "2.500000" sent by the instrument reads back with three decimals.
    QCOMPARE(GetParamAsText(&ParamMgt::SensorAcqConf[4], "Acquisition_frequency"), std::string("2.500"));
    QCOMPARE(GetParamAsText(&ParamMgt::SensorAcqConf[4], "Result_sending"), std::string("true"));
    QCOMPARE(ParamMgt::SensorTimetable.size(), std::size_t(programs));
    for (int i = 0; i < programs; ++i)
        QCOMPARE(write_time_program_to_string("$", &ParamMgt::SensorTimetable[std::size_t(i)]), "$" + kPrograms[std::size_t(i)]);
    QCOMPARE(modeUpdated.count(), 1);

    // The snapshot proves the side effects on the instrument: supervisor mode on, processing unit
    // powered, Ethernet link up.
    const auto s = sim->snapshot();
    QVERIFY(s.supervisor);
    QVERIFY(s.puPowered);
    QVERIFY(s.ethLinkUp);
}

// Each row breaks one step of identification, either by silence or by a bad answer. It names the
// trace expected, the serial number left afterwards, and whether the project's hardware
// configuration was replaced.
void TestInterfaceCamera::identificationStops_data()
{
    QTest::addColumn<std::string>("command");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<std::string>("answer");
    QTest::addColumn<QString>("trace");
    QTest::addColumn<std::string>("serialNumber");
    QTest::addColumn<bool>("configReplaced");

    // The %1 is filled with the device path inside the test, since the path exists only once the
    // simulator is open.
    const QString noAnswer = QStringLiteral("No answer from the instrument on %1");
    const QString notRead = QStringLiteral("Hardware configuration not read, the instrument is not identified");
    // An empty command with silence leaves the instrument answering nothing; no serial number is
    // learned and the project's configuration stays.
    QTest::newRow("silent instrument") << std::string() << true << std::string() << noAnswer << std::string() << false;
    QTest::newRow("supervisor mode refused") << std::string("$SU;") << false << std::string("$err;\n")
                                             << QStringLiteral("The instrument refused supervisor mode") << std::string()
                                             << false;
    QTest::newRow("old firmware") << std::string("$VERSION;") << false << std::string("$VERSION:KalOS,2020.12.01;\n")
                                  << QStringLiteral("Incompatible DIZOVO version for firmware :KalOS,2020.12.01;\n")
                                  << std::string() << false;
    QTest::newRow("version without comma")
        << std::string("$VERSION;") << false << std::string("$VERSION:KalOS 2021;\n")
        << QStringLiteral("Invalid Version Answer, missing , $VERSION:KalOS 2021;\n") << std::string() << false;
    QTest::newRow("not a version answer")
        << std::string("$VERSION;") << false << std::string("$err;\n")
        << QStringLiteral("Invalid Version Answer $err;\n, perhaps you are using a firmware older than 2021 and need DIZOVO 1")
        << std::string() << false;

    // Dropping the last default value gives a set one field short. Such a set is not accepted, yet
    // it clears the project's configuration.
    std::vector<std::string> values = sim::SimState::Default(Model::LP).hardware;
    values.pop_back();
    QTest::newRow("hardware set incomplete") << std::string("$HWCONFread;") << false << hardwareAnswer(values) << notRead
                                             << std::string() << true;
    QTest::newRow("hardware set silent") << std::string("$HWCONFread;") << true << std::string() << notRead
                                         << std::string() << true;
    values = sim::SimState::Default(Model::LP).hardware;
    // A twenty-character serial number is cut to the field's fifteen characters,
    // "ABCDEFGHIJKLMNO", and identification still succeeds.
    values[0] = "ABCDEFGHIJKLMNOPQRST";
    QTest::newRow("serial number longer than its field")
        << std::string("$HWCONFread;") << false << hardwareAnswer(values)
        << QStringLiteral("get_params_from_string: value of Camera_ref cut to 15 characters")
        << std::string("ABCDEFGHIJKLMNO") << true;
    // The processing unit's set-up failing does not stop the identification.
    QTest::newRow("processing unit not ready") << std::string("$PUready;") << false << std::string("$PUready:KO;\n")
                                               << QStringLiteral("PU Setup failed ") << std::string("ZEM6LP0042") << true;
}

void TestInterfaceCamera::identificationStops()
{
    QFETCH(std::string, command);
    QFETCH(bool, silent);
    QFETCH(std::string, answer);
    QFETCH(QString, trace);
    QFETCH(std::string, serialNumber);
    QFETCH(bool, configReplaced);
    openSim(Model::LP);
    // Only the row whose trace holds the %1 placeholder gets the device path.
    if (trace.contains(QLatin1String("%1")))
        trace = trace.arg(QString::fromStdString(sim->devicePath()));
    sim->addRule(silent ? SimRule(command).silence() : SimRule(command).answer(answer));
    // The project's configuration, current until the instrument's replaces it.
    init_hwconf_params(&ParamMgt::SensorHwConf);
    QVERIFY(SetParamFromText(&ParamMgt::SensorHwConf, "Camera_ref", "PROJECT01").empty());

    // ConnectSensor returns true in every row, even when identification stops early.
    QVERIFY(InterfaceCamera::ConnectSensor());

    QCOMPARE(InterfaceCamera::SensorSN, serialNumber);
    // Whatever happens, no placeholder text containing "Missing" may end up in the serial number.
    QVERIFY(InterfaceCamera::SensorSN.find("Missing") == std::string::npos);
    // Polls for up to 5000 ms because trace messages may arrive through the event loop; on failure
    // it prints all traces joined by '|'.
    QTRY_VERIFY2_WITH_TIMEOUT(traced(trace), qPrintable(traces.join(QLatin1Char('|'))), 5000);
    // Three outcomes: configuration kept as "PROJECT01"; configuration cleared with no serial and
    // no processing-unit command sent; or configuration replaced with a serial, where only the
    // serial and trace are checked.
    if (!configReplaced) {
        QCOMPARE(GetParamAsText(&ParamMgt::SensorHwConf, "Camera_ref"), std::string("PROJECT01"));
    } else if (serialNumber.empty()) {
        QVERIFY(ParamMgt::SensorHwConf.empty());
        QCOMPARE(sim->countOf("$PU:"), 0); // stopped before the processing unit
    }
}

// No simulator is opened, and cleanup closed the previous port. ConnectSensor still returns true
// but clears the stale serial "OLD".
void TestInterfaceCamera::closedPort()
{
    InterfaceCamera::SensorSN = "OLD";
    QVERIFY(InterfaceCamera::ConnectSensor());
    QVERIFY(InterfaceCamera::SensorSN.empty());
    // Each of the four operations, called as a plain function pointer, answers with the same text
    // when no port is open.
    for (auto op : {&InterfaceCamera::Reboot, &InterfaceCamera::AutoCheck, &InterfaceCamera::ReadRTC, &InterfaceCamera::SetRTC})
        QCOMPARE(op(), std::string("Comm not initialized"));
    QCOMPARE(InterfaceCamera::ReadTemperature(), QStringLiteral("?"));
    QCOMPARE(InterfaceCamera::ReadPowerMonitor(), QStringLiteral("?"));
}

// A row's command gets the given answer, or silence when the answer is empty; the "passed" row
// adds no rule and expects "OK".
void TestInterfaceCamera::selfCheck_data()
{
    QTest::addColumn<std::string>("command");
    QTest::addColumn<std::string>("answer");
    QTest::addColumn<std::string>("result");
    QTest::newRow("passed") << std::string() << std::string() << std::string("OK");
    QTest::newRow("49") << std::string("$autocheck;") << std::string("$starterr:49;\n")
                        << std::string("Error 49 : Mezzanine board verification failed");
    QTest::newRow("59") << std::string("$autocheck;") << std::string("$starterr:59;\n")
                        << std::string("Error 59 : Flash verification failed");
    QTest::newRow("69") << std::string("$autocheck;") << std::string("$starterr:69;\n")
                        << std::string("Error 69 : Pressure sensor verification failed");
    // Blanks around the answer are tolerated and code 79 still maps to its message.
    QTest::newRow("79 with blanks") << std::string("$autocheck;") << std::string("  $starterr:79; \n")
                                    << std::string("Error 79 : Temperature sensor verification failed");
    // An unknown code yields the answer itself without its newline.
    QTest::newRow("other code") << std::string("$autocheck;") << std::string("$starterr:12;\n")
                                << std::string("Error : $starterr:12;");
    QTest::newRow("no answer to user mode") << std::string("$USER;") << std::string() << std::string("Comm Error");
}

void TestInterfaceCamera::selfCheck()
{
    QFETCH(std::string, command);
    QFETCH(std::string, answer);
    QFETCH(std::string, result);
    openSim(Model::LP);
    // Supervisor mode is entered first (result 2 for this model), and the log is cleared so only
    // AutoCheck's own commands are compared.
    QCOMPARE(su_mode(true), 2);
    sim->clearLog();
    if (!command.empty())
        sim->addRule(answer.empty() ? SimRule(command).silence() : SimRule(command).answer(answer));
    // Makes the self-check take 300 ms, so AutoCheck must wait for the answer rather than read an
    // empty line.
    sim->withState([](sim::SimState& s) { s.autocheckMs = 300; }); // the instrument works a while

    QCOMPARE(InterfaceCamera::AutoCheck(), result);
    // After a communication error the command sequence is not checked. Otherwise AutoCheck must
    // send user mode twice, the check, and then supervisor mode again.
    if (result != "Comm Error") {
        const std::vector<std::string> lines = {"$USER;", "$USER;", "$autocheck;", "$SU;"};
        QCOMPARE(sim->commands(), lines);
        QVERIFY(sim->snapshot().supervisor); // back in supervisor mode
    }
}

void TestInterfaceCamera::clockReadAndSet()
{
    openSim(Model::LP);
    // Sets the instrument clock 400 days behind real time.
    sim->withState([](sim::SimState& s) { s.clockOffsetSeconds = -400LL * 86400; });
    const QDateTime stale = QDateTime::currentDateTimeUtc().addDays(-400);
    const std::string before = InterfaceCamera::ReadRTC();
    // The first 18 characters are "$RTCread:" (9) plus "yyyyMMdd," (9), so only the date part,
    // which cannot drift within the test, is compared.
    QCOMPARE(before.substr(0, 18), "$RTCread:" + stale.toString(QStringLiteral("yyyyMMdd,")).toStdString());
    // ReadRTC enters supervisor mode before reading.
    QCOMPARE(sim->commands(), (std::vector<std::string>{"$SU;", "$RTCread;"}));

    const std::string set = InterfaceCamera::SetRTC();
    // SetRTC returns "OK" followed by the UTC time it sent, in the form yyyy-MM-dd hh:mm:ss.
    QVERIFY2(QRegularExpression(QStringLiteral("^OK\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")).match(QString::fromStdString(set)).hasMatch(), set.c_str());
    // substr(2) drops the "OK"; the time is marked UTC before comparing it with the current UTC
    // time, allowing 2 s.
    QDateTime sent = QDateTime::fromString(QString::fromStdString(set.substr(2)), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    sent.setTimeSpec(Qt::UTC);
    QVERIFY(qAbs(sent.secsTo(QDateTime::currentDateTimeUtc())) <= 2);
    const std::string setLine = sim->commands().back();
    QCOMPARE(setLine, "$RTCset:" + sent.toString(QStringLiteral("yyyyMMdd,hhmmss")).toStdString() + ";");
    // Setting the clock brings the simulator's offset back to within 2 s of zero.
    QVERIFY(qAbs(sim->snapshot().clockOffsetSeconds) <= 2);

    // An answer other than the expected one is reported as "Error :" followed by that answer.
    sim->addRule(SimRule("$RTCset").answer("$ok;"));
    QCOMPARE(InterfaceCamera::SetRTC(), std::string("Error :$ok;"));
}

// An empty answer leaves the simulator's default, which reads as "24.12" for both models. An HF
// instrument answering only with the B0 label, or a two-character value, reads as "?". With CR LF
// line ends the value is taken without the CR.
void TestInterfaceCamera::powerMonitor_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<std::string>("answer");
    QTest::addColumn<QString>("voltage");
    QTest::newRow("LP") << int(Model::LP) << std::string() << QStringLiteral("24.12");
    QTest::newRow("HF") << int(Model::HF) << std::string() << QStringLiteral("24.12");
    QTest::newRow("HF with the LP label only") << int(Model::HF) << std::string("B0 voltage: 24.1\n") << QStringLiteral("?");
    QTest::newRow("two characters") << int(Model::LP) << std::string("B0 voltage: 12\n") << QStringLiteral("?");
    QTest::newRow("CR LF") << int(Model::LP) << std::string("B0 voltage: 12.5 V\r\nB1 voltage: 0\r\n") << QStringLiteral("12.5 V");
}

void TestInterfaceCamera::powerMonitor()
{
    QFETCH(int, model);
    QFETCH(std::string, answer);
    QFETCH(QString, voltage);
    openSim(Model(model));
    // su_mode returns nonzero on success; the model it learns selects which label ReadPowerMonitor
    // looks for.
    QVERIFY(su_mode(true) != 0); // learns the model
    if (!answer.empty())
        sim->addRule(SimRule("$POWERmonitor;").answer(answer));
    QCOMPARE(InterfaceCamera::ReadPowerMonitor(), voltage);
}

void TestInterfaceCamera::temperature()
{
    openSim(Model::LP);
    // The simulator's default temperature comes back as sent, while a negative value such as
    // "-1.50" reads as "?".
    QCOMPARE(InterfaceCamera::ReadTemperature(), QStringLiteral("21.50"));
    sim->withState([](sim::SimState& s) { s.temperature = "-1.50"; });
    QCOMPARE(InterfaceCamera::ReadTemperature(), QStringLiteral("?"));
}

void TestInterfaceCamera::rebootFormatAndImage()
{
    openSim(Model::LP);
    QCOMPARE(InterfaceCamera::FormatSDCard(), std::string("formatting Done"));
    QCOMPARE(sim->snapshot().card.formatCount, 1);
    // A refused format returns "Error " followed by the processing unit's answer, newline
    // included.
    sim->addRule(SimRule("$PU:makefs;").answer("[PU]:$makefs:KO;\n"));
    QCOMPARE(InterfaceCamera::FormatSDCard(), std::string("Error [PU]:$makefs:KO;\n"));

    sim->clearLog();
    // 13.784 is sent with two decimals as 13.78; the command may reach the simulator after the
    // call returns, hence the wait.
    QVERIFY(InterfaceCamera::SetImageParams(100, 240, 13.784));
    QVERIFY(sim->waitForCommands(1, 5000));
    QCOMPARE(sim->commands(), std::vector<std::string>{"$PU:imgparamset,100,240,13.78;"});

    sim->clearLog();
    // Reboot enters supervisor mode and then sends the reboot command, returning "OK" before the
    // reboot is seen, which is polled for.
    QCOMPARE(InterfaceCamera::Reboot(), std::string("OK"));
    QVERIFY(sim->waitForCommands(2, 5000));
    QCOMPARE(sim->commands(), (std::vector<std::string>{"$SU;", "$SUreboot;"}));
    QTRY_COMPARE_WITH_TIMEOUT(sim->snapshot().rebootCount, 1, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(traced(QStringLiteral("Reboot initiated")), 5000);

    // If supervisor mode is refused, Reboot returns "Error".
    sim->addRule(SimRule("$SU;").answer("$err;\n"));
    QCOMPARE(InterfaceCamera::Reboot(), std::string("Error"));
}

void TestInterfaceCamera::timetableReadStopsAtTheLimit()
{
    // A list that never ends stops at the instrument's limit.
    openSim(Model::LP);
    sim->addHandler(std::make_shared<EndlessTimetable>());
    InterfaceCamera::ReadTimetable();
    // Exactly kMaxTimePrograms programs are stored and exactly that many reads sent, no more,
    // however long the instrument keeps answering.
    QCOMPARE(ParamMgt::SensorTimetable.size(), kMaxTimePrograms);
    QCOMPARE(sim->countOf("$TIMEPROGread:"), int(kMaxTimePrograms));
}

void TestInterfaceCamera::busyInstrument()
{
    openSim(Model::LP);
    InterfaceCamera::SensorSN = "ZEM6LP0042";
    std::atomic<bool> held{false}, release{false};
    // The worker holds an InstrumentLock until released; the lock is dropped when the lambda
    // returns.
    std::thread worker([&] {
        InstrumentLock lock;
        held = true;
        while (!release)
            std::this_thread::yield();
    });
    QTRY_VERIFY_WITH_TIMEOUT(held.load(), 5000);
    // With the lock held elsewhere, ConnectSensor fails and leaves the serial number alone. Each
    // operation returns the busy text, and SetupPU fails.
    QVERIFY(!InterfaceCamera::ConnectSensor());
    QCOMPARE(InterfaceCamera::SensorSN, std::string("ZEM6LP0042")); // nothing changed
    const std::string busy = InstrumentLock::BusyTextStd();
    QCOMPARE(InterfaceCamera::ReadRTC(), busy);
    QCOMPARE(InterfaceCamera::AutoCheck(), busy);
    QCOMPARE(InterfaceCamera::FormatSDCard(), busy);
    QVERIFY(!InterfaceCamera::SetupPU());
    release = true;
    worker.join();
    // Checked after join: nothing at all reached the instrument while it was busy.
    QCOMPARE(sim->commandCount(), 0);
}

void TestInterfaceCamera::nulNoiseReadsAsSilence()
{
    // Were noise taken for an answer, each read would last until the cut.
    comm_answer_cut_ms = 3000;
    comm_log_cb = [](const std::string& t) { g_commErrors.push_back(t); };
    g_commErrors.clear();
    openSim(Model::LP);
    // Every command goes unanswered while NUL bytes stream in.
    sim->addRule(SimRule("").silence());
    sim->startNulNoise();

    // As on a silent line: 50 ms between the stop commands, five quiet reads.
    QElapsedTimer clock;
    clock.start();
    QVERIFY(InterfaceCamera::ConnectSensor());
    // Well under the 3000 ms cut, proving each read ended as silence rather than waiting for an
    // answer.
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(InterfaceCamera::SensorSN.empty());
    QTRY_VERIFY_WITH_TIMEOUT(traced(QStringLiteral("No answer from the instrument on %1").arg(QString::fromStdString(sim->devicePath()))), 5000);

    // Each silent read sends the command again; the banner amid the noise is taken.
    sim->clearRules();
    // Supervisor mode stays unanswered twice, then succeeds: three sends in all, with no error
    // logged.
    sim->addRule(SimRule("$SU;").silence().times(2));
    sim->clearLog();
    clock.restart();
    QCOMPARE(su_mode(true), int(SU_SUPERVISOR_LP));
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(sim->countOf("$SU;"), 3);
    QVERIFY(g_commErrors.empty());
}

void TestInterfaceCamera::babblingLineEndsEachOperationAtItsCut()
{
    // Short: the simulated line must stay busy through it, which a loaded
    // machine may interrupt. A second cut would show as a second error; the
    // time bounds only rule out an operation that ends before its cut or
    // waits seconds after it, with room for a loaded machine.
    comm_answer_cut_ms = 600;
    comm_log_cb = [](const std::string& t) { g_commErrors.push_back(t); };
    g_commErrors.clear();
    openSim(Model::LP);
    sim->startBabbling();

    // The first answer never ends: cut once, and nothing is sent or read after it.
    QElapsedTimer clock;
    clock.start();
    QVERIFY(InterfaceCamera::ConnectSensor());
    qint64 elapsed = clock.elapsed();
    QVERIFY2(elapsed >= 600 && elapsed < 3000, qPrintable(QString::number(elapsed)));
    QVERIFY(InterfaceCamera::SensorSN.empty());
    // Only the two stop commands were sent before the first answer was cut.
    QCOMPARE(sim->commands(), (std::vector<std::string>{"$stop;;", "$stop;"}));
    QCOMPARE(g_commErrors.size(), std::size_t(1));
    // The one logged error must begin with the line-never-quiet text.
    QVERIFY2(g_commErrors[0].rfind("The line never went quiet", 0) == 0, g_commErrors[0].c_str());

    // A retrying operation of its own: cut once too, never sent again.
    sim->clearLog();
    clock.restart();
    // su_mode fails after one send and one cut, adding exactly one more error.
    QCOMPARE(su_mode(true), int(SU_FAILED));
    elapsed = clock.elapsed();
    QVERIFY2(elapsed >= 600 && elapsed < 3000, qPrintable(QString::number(elapsed)));
    QCOMPARE(sim->commands(), std::vector<std::string>{"$SU;"});
    QCOMPARE(g_commErrors.size(), std::size_t(2));
}

ZEM_TEST_MAIN(TestInterfaceCamera)
#include "test_interfacecamera.moc"
