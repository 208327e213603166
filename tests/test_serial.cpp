// The serial line, the mode and power control and the instrument lock,
// against the simulated instrument on a real pseudo-terminal.
#include "instrument/InstrumentLock.h"
#include "instrument/comm.h"
#include "instrument/modes.h"

#include "SimInstrument.h"
#include "QtTestStd.h"
#include "TestSandbox.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSettings>

#include <atomic>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using sim::Model;
using sim::SimInstrument;
using sim::SimRule;

namespace {
std::vector<std::string> g_errors;
std::vector<std::string> g_sent;
std::vector<std::string> g_received;

const std::string kBannerLP = "== ZEM6-LP == Entering Supervisor Mode ==\n";
const std::string kBannerHF = "== ZEM6-HF == Entering Supervisor Mode ==\n";

std::string readAnswer(unsigned tries, bool* gotOut = nullptr, bool* resultOut = nullptr)
{
    std::string answer;
    bool got = false;
    const bool result = get_message(answer, &got, tries);
    if (gotOut)
        *gotOut = got;
    if (resultOut)
        *resultOut = result;
    return answer;
}
}

class TestSerial : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void deviceNames_data();
    void deviceNames();
    void openFromTheOperatorsSetting();
    void openFailures_data();
    void openFailures();
    void secondInstanceIsRefused();
    void closedPortFailsFast();
    void linesGoOutExactly();
    void lineLengthLimit();
    void answerSplitByPause_data();
    void answerSplitByPause();
    void silentInstrumentEndsInBoundedTime();
    void nulBytes();
    void endlessTalkerIsCut();
    void purgeDropsStaleInput();
    void expectAnswer();

    void supervisorMode_data();
    void supervisorMode();
    void userMode();
    void powerAndLink();
    void powerFailures_data();
    void powerFailures();
    void pacedControllerReachesALineBehindAPileLate();

    void lockRefusesGuiWhileWorkerHolds();
    void lockIsReentrant();
    void workerWaitsForGui();

private:
    std::unique_ptr<SimInstrument> sim;
    void openSim(Model model = Model::LP);
};

void TestSerial::initTestCase()
{
    qRegisterMetaType<std::string>();
    comm_log_cb = [](const std::string& t) { g_errors.push_back(t); };
    comm_send_cb = [](const std::string& t) { g_sent.push_back(t); };
    comm_recv_cb = [](const std::string& t) { g_received.push_back(t); };
}

void TestSerial::init()
{
    g_errors.clear();
    g_sent.clear();
    g_received.clear();
    sensor_model.clear();
}

void TestSerial::cleanup()
{
    close_comm();
    sim.reset();
}

void TestSerial::openSim(Model model)
{
    sim = std::make_unique<SimInstrument>(model);
    QVERIFY(init_comm(sim->devicePath(), 38400));
}

void TestSerial::deviceNames_data()
{
    QTest::addColumn<std::string>("setting");
    QTest::addColumn<std::string>("device");
    QTest::newRow("port 1") << std::string("1") << std::string("/dev/ttyS0");
    QTest::newRow("port 4") << std::string("4") << std::string("/dev/ttyS3");
    QTest::newRow("usb adapter") << std::string("/dev/ttyUSB0") << std::string("/dev/ttyUSB0");
    QTest::newRow("no port") << std::string("-1") << std::string("-1");
    QTest::newRow("zero") << std::string("0") << std::string("0");
    QTest::newRow("number and text") << std::string("3a") << std::string("3a");
}

void TestSerial::deviceNames()
{
    QFETCH(std::string, setting);
    QFETCH(std::string, device);
    QCOMPARE(comm_device_name(setting), device);
}

void TestSerial::openFromTheOperatorsSetting()
{
    sim = std::make_unique<SimInstrument>();
    QSettings().setValue("serialport", QString::fromStdString(sim->devicePath()));
    QVERIFY(init_comm(QSettings().value("serialport", -1).toString().toStdString(), 38400));
    QVERIFY(is_comm_open());
    QCOMPARE(comm_port_name, sim->devicePath());
    QCOMPARE(comm_baudrate, 38400);
    // The driver's cooked defaults would echo, edit lines and turn "\n" into "\r\n".
    QVERIFY(sim->deviceIsRaw());
    QVERIFY(g_errors.empty());
    QVERIFY(close_comm());
    QVERIFY(!is_comm_open());
    QVERIFY(!close_comm());
    // Closing clears the exclusive flag: the port opens again.
    QVERIFY(init_comm(sim->devicePath(), 38400));
}

void TestSerial::openFailures_data()
{
    QTest::addColumn<std::string>("port");
    QTest::addColumn<int>("speed");
    QTest::addColumn<std::string>("device");
    QTest::addColumn<std::string>("errorStart");
    QTest::newRow("no port setting") << std::string("-1") << 38400 << std::string("-1")
                                     << std::string("init_comm:Error while opening -1 : ");
    QTest::newRow("missing device") << std::string("/dev/ttyZEM404") << 38400 << std::string("/dev/ttyZEM404")
                                    << std::string("init_comm:Error while opening /dev/ttyZEM404 : ");
    // A port number is refused under the device it names, which the operator
    // can look for, not under the number.
    QTest::newRow("missing numbered port") << std::string("98") << 38400 << std::string("/dev/ttyS97")
                                           << std::string("init_comm:Error while opening /dev/ttyS97 : ");
    QTest::newRow("not a serial device") << std::string("/dev/null") << 38400 << std::string("/dev/null")
                                         << std::string("init_comm:Error while SetCommState /dev/null : ");
    QTest::newRow("odd speed") << std::string("SIM") << 12345 << std::string("SIM")
                               << std::string("init_comm:Error while SetCommState ");
}

void TestSerial::openFailures()
{
    QFETCH(std::string, port);
    QFETCH(int, speed);
    QFETCH(std::string, device);
    QFETCH(std::string, errorStart);
    sim = std::make_unique<SimInstrument>();
    if (port == "SIM")
        port = device = sim->devicePath();
    QVERIFY(!init_comm(port, speed));
    QVERIFY(!is_comm_open());
    QCOMPARE(comm_port_name, device);
    QCOMPARE(g_errors.size(), std::size_t(1));
    QVERIFY2(g_errors[0].rfind(errorStart, 0) == 0, g_errors[0].c_str());
    QVERIFY(g_errors[0].size() > errorStart.size()); // the system's reason follows
    // Kept for the operator's box: the reason after the port's name.
    QCOMPARE(comm_open_error, g_errors[0].substr(g_errors[0].find(" : ") + 3));
    // An opening that succeeds forgets it.
    QVERIFY(init_comm(sim->devicePath(), 38400));
    QCOMPARE(comm_open_error, std::string());
}

// A second instance of the program is refused the port whoever runs it:
// TIOCEXCL alone lets root through. The lock is taken on an open file
// description, so a second open in this process stands for the other
// instance (root's open passes TIOCEXCL, anyone else's already fails there).
void TestSerial::secondInstanceIsRefused()
{
    sim = std::make_unique<SimInstrument>();
    const std::string device = sim->devicePath();
    const auto otherInstanceLocks = [&device] {
        const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return -1;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    };

    // This instance holds the port: the other is refused, until it is closed.
    QVERIFY(init_comm(device, 38400));
    QCOMPARE(otherInstanceLocks(), -1);
    QVERIFY(close_comm());
    const int other = otherInstanceLocks();
    QVERIFY(other >= 0);

    // The other instance holds it: this one is refused, and says why.
    g_errors.clear();
    QVERIFY(!init_comm(device, 38400));
    QVERIFY(!is_comm_open());
    QCOMPARE(g_errors, std::vector<std::string>(
                           { "init_comm:Error while opening " + device + " : Device or resource busy (locked by another program)" }));
    QCOMPARE(comm_open_error, std::string("Device or resource busy (locked by another program)"));
    ::close(other);
    QVERIFY(init_comm(device, 38400));
}

void TestSerial::closedPortFailsFast()
{
    QVERIFY(!send_message("$SU;"));
    QCOMPARE(g_errors.back(), std::string("send_message : Initialisation not OK"));
    bool got = false, result = true;
    QCOMPARE(readAnswer(5, &got, &result), std::string());
    QVERIFY(got); // callers that wait for data stop waiting
    QVERIFY(!result);
    QCOMPARE(g_errors.back(), std::string("get_message : Initialisation not OK"));
    QVERIFY(g_received.empty());
    QCOMPARE(su_mode(true), 0);
    QVERIFY(sensor_model.empty());
}

void TestSerial::linesGoOutExactly()
{
    openSim();
    QVERIFY(send_message("$ACQCONFread:%d;", 3));
    QVERIFY(send_message("%s", "$PU:filedump,a%b;"));
    QVERIFY(sim->waitForCommands(2, 5000));
    const std::vector<std::string> expected = {"$ACQCONFread:3;", "$PU:filedump,a%b;"};
    QCOMPARE(sim->commands(), expected);
    QCOMPARE(g_sent, expected);
}

void TestSerial::lineLengthLimit()
{
    openSim();
    const std::string longest = "$" + std::string(1021, 'x') + ";";
    QCOMPARE(longest.size(), std::size_t(1023));
    QVERIFY(send_message("%s", longest.c_str()));
    QVERIFY(!send_message("%s", (longest + "y").c_str()));
    QVERIFY(send_message("$VERSION;"));
    QVERIFY(sim->waitForCommands(2, 5000));
    const std::vector<std::string> expected = {longest, "$VERSION;"};
    QCOMPARE(sim->commands(), expected);
}

void TestSerial::answerSplitByPause_data()
{
    QTest::addColumn<int>("pauseMs");
    QTest::addColumn<bool>("oneAnswer");
    QTest::newRow("3 ms") << 3 << true;
    QTest::newRow("30 ms") << 30 << true;
    QTest::newRow("150 ms") << 150 << false;
}

void TestSerial::answerSplitByPause()
{
    QFETCH(int, pauseMs);
    QFETCH(bool, oneAnswer);
    openSim();
    const std::string whole = sim->snapshot().versionAnswer;
    sim->addRule(SimRule("$VERSION;").split(pauseMs, 10));
    QVERIFY(send_message("$VERSION;"));
    bool got = false;
    const std::string first = readAnswer(5, &got);
    QVERIFY(got);
    if (oneAnswer) {
        QCOMPARE(first, whole);
    } else {
        QCOMPARE(first, whole.substr(0, 10));
        QCOMPARE(readAnswer(5), whole.substr(10));
    }
    QCOMPARE(g_received.front(), first);
}

void TestSerial::silentInstrumentEndsInBoundedTime()
{
    openSim();
    sim->addRule(SimRule("").silence());
    QVERIFY(send_message("$VERSION;"));
    QElapsedTimer clock;
    clock.start();
    bool got = true, result = false;
    QCOMPARE(readAnswer(5, &got, &result), std::string());
    const qint64 elapsed = clock.elapsed();
    QVERIFY(!got);
    QVERIFY(result); // ended by time-out, not by a failed read
    // Five quiet reads of 100 ms, and no more than a little over.
    QVERIFY2(elapsed >= 450 && elapsed < 3000, qPrintable(QString::number(elapsed)));
    QCOMPARE(g_received, std::vector<std::string>{std::string()});
}

void TestSerial::nulBytes()
{
    openSim();
    // NUL bytes are line noise: a read of nothing else is a silent one, so no
    // answer counts as arrived and the retry loops go on as on a quiet line.
    sim->sendUnasked(std::string("\0\0\0", 3));
    QTRY_COMPARE_WITH_TIMEOUT(sim->bytesSent(), std::size_t(3), 5000);
    bool got = true, result = false;
    QCOMPARE(readAnswer(1, &got, &result), std::string());
    QVERIFY(!got);
    QVERIFY(result);
    // Amid the noise, the answer's own bytes are kept whole.
    sim->sendUnasked(std::string("\0$ok\0;\n\0", 8));
    QTRY_COMPARE_WITH_TIMEOUT(sim->bytesSent(), std::size_t(11), 5000);
    QCOMPARE(readAnswer(1, &got), std::string("$ok;\n"));
    QVERIFY(got);
}

void TestSerial::endlessTalkerIsCut()
{
    openSim();
    sim->startTalker(std::string(64 * 1024 - 1, 'g') + "\n", 1);
    bool got = false, result = true;
    const std::string answer = readAnswer(1, &got, &result);
    sim->stopTalker();
    QVERIFY(got);
    QVERIFY(!result);
    QCOMPARE(answer.size(), comm_max_answer);
    QVERIFY(g_errors.back().rfind("get_message : Answer longer than", 0) == 0);

    // The cut ends the operation: nothing more is sent or read in it.
    QVERIFY(comm_line_cut());
    QVERIFY(!send_message("$VERSION;"));
    QElapsedTimer clock;
    clock.start();
    // The talker's bytes still wait on the line: an empty answer means nothing
    // was read, and no wait either (50 quiet reads would take 5 s).
    QCOMPARE(readAnswer(50, &got, &result), std::string());
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(got); // loops that wait for data stop waiting
    QVERIFY(!result);
    // The next operation, as it takes the instrument lock, starts afresh, and
    // finds the bytes the cut operation left unread.
    InstrumentLock next;
    QVERIFY(!comm_line_cut());
    QVERIFY(!readAnswer(1).empty());
}

void TestSerial::purgeDropsStaleInput()
{
    openSim();
    sim->sendUnasked("$data:12,34;\n");
    QTRY_VERIFY_WITH_TIMEOUT(sim->bytesSent() >= 13, 5000);
    QVERIFY(purge_comm(false));
    QCOMPARE(readAnswer(1), std::string());

    // With draining, the answer still on its way is read and dropped; the
    // receive hook still sees it.
    sim->addRule(SimRule("$TSread;").delay(30));
    QVERIFY(send_message("$TSread;"));
    QVERIFY(purge_comm(true));
    QCOMPARE(readAnswer(1), std::string());
    QCOMPARE(g_received.at(g_received.size() - 2), std::string("$TSread:21.50;\n"));
}

void TestSerial::expectAnswer()
{
    openSim();
    QVERIFY(send_message("$SU;"));
    expect_answer("Supervisor", 5);
    sim->addRule(SimRule("$ACQCONFerase").answer("$err;\n"));
    QVERIFY(send_message("$ACQCONFerase:2;"));
    try {
        expect_answer("$ok", 5);
        QFAIL("no exception");
    } catch (const std::runtime_error& e) {
        QCOMPARE(std::string(e.what()), std::string("Invalid answer : $ok not found"));
    }
}

void TestSerial::supervisorMode_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("silentReads");
    QTest::addColumn<std::string>("replacement");
    QTest::addColumn<std::string>("talker");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("suLines");
    QTest::newRow("LP at once") << int(Model::LP) << 0 << std::string() << std::string() << 2 << 1;
    QTest::newRow("HF at once") << int(Model::HF) << 0 << std::string() << std::string() << 3 << 1;
    // Each silent read sends the command again.
    QTest::newRow("LP after two silent reads") << int(Model::LP) << 2 << std::string() << std::string() << 2 << 3;
    QTest::newRow("HF after five silent reads") << int(Model::HF) << 5 << std::string() << std::string() << 3 << 6;
    // An answer that is not the banner is ignored, not resent; the silent
    // read after it resends. Ten reads, then failure.
    QTest::newRow("error line") << int(Model::LP) << 0 << std::string("$err;\n") << std::string() << 0 << 6;
    QTest::newRow("wrong banner") << int(Model::LP) << 0 << std::string("== ZEM5 == Entering Supervisor Mode ==\n")
                                  << std::string() << 0 << 6;
    QTest::newRow("banner and more") << int(Model::LP) << 0 << kBannerLP + "$data:1;\n" << std::string() << 0 << 6;
    QTest::newRow("garbage") << int(Model::LP) << 0 << std::string("\x7f\x13#~\xfe\n") << std::string() << 0 << 6;
    // An instrument that never goes quiet: no read is silent, so one "$SU;"
    // only; the answer is cut and the operation ends there.
    QTest::newRow("talker") << int(Model::LP) << 100 << std::string() << std::string("$err;\n") << 0 << 1;
}

void TestSerial::supervisorMode()
{
    QFETCH(int, model);
    QFETCH(int, silentReads);
    QFETCH(std::string, replacement);
    QFETCH(std::string, talker);
    QFETCH(int, result);
    QFETCH(int, suLines);
    openSim(Model(model));
    if (silentReads)
        sim->addRule(SimRule("$SU;").silence().times(silentReads));
    if (!replacement.empty())
        sim->addRule(SimRule("$SU;").answer(replacement));
    const int cut = comm_answer_cut_ms;
    const auto restoreCut = qScopeGuard([cut] { comm_answer_cut_ms = cut; });
    if (!talker.empty()) {
        // Far more often than the 100 ms a read waits: a turn of the
        // simulator made late by a loaded machine still comes within the
        // read, so none finds the line quiet. The short cut ends the
        // never-ending answer early.
        comm_answer_cut_ms = 300;
        sim->startTalker(talker, 15);
    }
    QCOMPARE(su_mode(true), result);
    sim->stopTalker();
    QVERIFY(sim->waitForCommands(suLines, 5000)); // the last resend may still be on its way
    QCOMPARE(sim->countOf("$SU;"), suLines);
    QCOMPARE(sim->commandCount(), suLines);
    QCOMPARE(sensor_model, std::string(result == 2 ? "LP" : result == 3 ? "HF" : ""));
    QCOMPARE(sim->snapshot().supervisor, result != 0);
}

void TestSerial::userMode()
{
    openSim(Model::HF);
    QCOMPARE(su_mode(true), 3);
    QCOMPARE(su_mode(false), 1); // "== Leaving Supervisor Mode =="
    QCOMPARE(su_mode(false), 1); // "$starterr:30;": already in user mode
    QCOMPARE(sensor_model, std::string("HF"));
    const std::vector<std::string> expected = {"$SU;", "$USER;", "$USER;"};
    QCOMPARE(sim->commands(), expected);
}

void TestSerial::powerAndLink()
{
    openSim(Model::LP);
    // Ready after 2.5 s: past 20 reads of 100 ms, within the 200 an LP unit gets.
    sim->withState([](sim::SimState& s) { s.puStartMs = 2500; });
    QCOMPARE(pu_power(true), 2);
    QVERIFY(pu_ethlink(true));
    const std::vector<std::string> expected = {"$SU;", "$POWERPUset:1;", "$PUready;", "$PU:alive;", "$PU:ethlink,1;"};
    QCOMPARE(sim->commands(), expected);
    const auto s = sim->snapshot();
    QVERIFY(s.puPowered);
    QVERIFY(s.ethLinkUp);
}

void TestSerial::powerFailures_data()
{
    QTest::addColumn<std::string>("command");
    QTest::addColumn<std::string>("replacement");
    QTest::addColumn<int>("lines");
    // Supervisor mode not confirmed but every later answer right: still a failure.
    QTest::newRow("no supervisor banner") << std::string("$SU;") << std::string() << 3;
    QTest::newRow("power refused") << std::string("$POWERPUset") << std::string("$err;\n") << 1;
    QTest::newRow("never ready") << std::string("$PUready") << std::string("$PUready:KO;\n") << 2;
    QTest::newRow("not alive") << std::string("$PU:alive") << std::string("[PU]:$nack;\n") << 3;
}

void TestSerial::powerFailures()
{
    QFETCH(std::string, command);
    QFETCH(std::string, replacement);
    QFETCH(int, lines);
    openSim(Model::LP);
    sim->withState([](sim::SimState& s) { s.supervisor = true; });
    sim->addRule(replacement.empty() ? SimRule(command).silence() : SimRule(command).answer(replacement));
    QCOMPARE(pu_power(true), 0);
    QCOMPARE(sim->commandCount() - sim->countOf("$SU;"), lines);

    // Any answer but the success line ends the link request at once.
    sim->clearRules();
    sim->withState([](sim::SimState& s) { s.puPowered = true; });
    sim->addRule(SimRule("$PU:ethlink").answer("[PU]:$ethlink:KO;\n"));
    sim->clearLog();
    QVERIFY(!pu_ethlink(true));
    QCOMPARE(sim->commandCount(), 1);
}

void TestSerial::pacedControllerReachesALineBehindAPileLate()
{
    // A controller taking one command at a time logs a line as it comes but
    // carries it out only after those before it.
    openSim();
    sim->withState([](sim::SimState& s) { s.puPowered = true; });
    constexpr int paceMs = 200;
    sim->setPace(paceMs);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 3; ++i)
        QVERIFY(send_message("$SU;"));
    QVERIFY(send_message("$PU:makefs;"));
    QCOMPARE(sim->countOf("$PU:makefs;"), 1);
    // Only a look taken before its turn can tell.
    const int formatsAtOnce = sim->snapshot().card.formatCount;
    if (clock.elapsed() < 4 * paceMs)
        QCOMPARE(formatsAtOnce, 0);
    QTRY_COMPARE_WITH_TIMEOUT(sim->snapshot().card.formatCount, 1, 10000);
    QVERIFY2(clock.elapsed() >= 4 * paceMs, qPrintable(QString::number(clock.elapsed())));
}

void TestSerial::lockRefusesGuiWhileWorkerHolds()
{
    openSim();
    std::atomic<bool> held{false}, release{false};
    std::thread worker([&] {
        InstrumentLock lock; // not the GUI thread: waits
        held = true;
        while (!release)
            std::this_thread::yield();
    });
    QTRY_VERIFY_WITH_TIMEOUT(held.load(), 5000);
    {
        InstrumentLock tried;
        QVERIFY(!tried.owns());
    }
    QCOMPARE(su_mode(true), 0);
    QVERIFY(!pu_ethlink(true));
    QCOMPARE(sim->commandCount(), 0); // nothing went out on the line
    QCOMPARE(InstrumentLock::BusyText(), QStringLiteral("The instrument is busy with a download; try again when it ends."));
    release = true;
    worker.join();
    QCOMPARE(su_mode(true), 2);
}

void TestSerial::lockIsReentrant()
{
    openSim();
    InstrumentLock outer(InstrumentLock::Mode::Try);
    QVERIFY(outer.owns());
    InstrumentLock inner(InstrumentLock::Mode::Try);
    QVERIFY(inner.owns());
    // An operation that takes the lock itself runs inside a held lock.
    QCOMPARE(pu_power(true), 2);
}

void TestSerial::workerWaitsForGui()
{
    std::atomic<bool> started{false}, got{false};
    std::unique_ptr<std::thread> worker;
    {
        InstrumentLock gui;
        QVERIFY(gui.owns());
        worker = std::make_unique<std::thread>([&] {
            started = true;
            InstrumentLock lock;
            got = lock.owns();
        });
        QTRY_VERIFY_WITH_TIMEOUT(started.load(), 5000);
        QVERIFY(!got);
    }
    worker->join();
    QVERIFY(got); // it waited, and was not refused
}

ZEM_TEST_MAIN(TestSerial)
#include "test_serial.moc"
