/*
 * Tests how time programs are parsed, written, stored in files and exchanged with a simulated
 * instrument over a pseudo-terminal. The format tests call the conversion functions directly. The
 * instrument tests call openSim, which points the comm layer at the simulator's device, and then
 * check the simulator's command log and stored programs. Qt Test runs cleanup after every test
 * function. It unhooks comm_recv_cb, closes comm, destroys the simulator and empties
 * ParamMgt::SensorTimetable, so no test sees state left by an earlier one.
 */
#include "SimInstrument.h" // before Qt's headers: its state has a member named "slots"

#include "instrument/InstrumentLock.h"
#include "instrument/ParamMgt.h"
#include "instrument/comm.h"
#include "instrument/timetable.h"

#include "QtTestStd.h"
#include "TermCapture.h"
#include "TestFiles.h"
#include "TestSandbox.h"
#include "TestTimePrograms.h"

#include <QElapsedTimer>
#include <QFile>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

using sim::SimInstrument;
using sim::SimRule;
using TestTimePrograms::Fields;
using TestTimePrograms::Program;

namespace {

// Lines of the simulator's log that begin with `prefix`.
std::vector<std::string> Sent(const SimInstrument& sim, const std::string& prefix)
{
    // Keeps the log order. compare(0, n, prefix) is a starts-with test, so a line shorter than the
    // prefix never matches; with "$TIMEPROG", "$TIMEPROGinit;" is kept.
    std::vector<std::string> out;
    for (const std::string& line : sim.commands()) {
        if (line.compare(0, prefix.size(), prefix) == 0)
            out.push_back(line);
    }
    return out;
}

// Plain-form header. The file form in timetableFile puts "//" before it, and two spaces before
// each program line, in place of its leading space.
const char* const kHeader = " YEAR - MONTH -   DAY - WKDAY -  HOUR - +30mi - ACQUISITION_CONF - DURATION\n\n";

} // namespace

class TestTimetable : public QObject {
    Q_OBJECT
private slots:
    void lines_data();
    void lines();
    void writtenForms();
    void timetableFile();
    void emptyTimetable();

    // Against the simulated instrument on a pseudo-terminal.
    void cleanup();
    void programThenRead();
    void readStopsAtFirstInvalidAnswer();
    void readPurgesLateLines();
    void readGivesUpOnSilence();
    void programFailures_data();
    void programFailures();
    void programRefusesBeforeSending_data();
    void programRefusesBeforeSending();
    void refusedWhileAnotherThreadHoldsTheInstrument();

private:
    // Created by openSim and destroyed in cleanup; the format tests leave it null.
    std::unique_ptr<SimInstrument> sim;
    void openSim();
};

namespace {
// InjectLateLine is handed only the answer text, so it reaches the simulator and the line to send
// through these two globals.
SimInstrument* g_sim = nullptr;
std::string g_lateLine;

// Puts a late line on the wire right after the answer to "$TIMEPROGread:0;"
// was collected, so it waits in the driver when the next read begins.
void InjectLateLine(const std::string& answer)
{
    // Fires only on the answer to index 0, which starts with "$TIMEPROGread:0,", and does nothing
    // once cleanup has cleared g_sim.
    if (answer.rfind("$TIMEPROGread:0,", 0) != 0 || !g_sim)
        return;
    const std::size_t before = g_sim->bytesSent();
    g_sim->sendUnasked(g_lateLine);
    QElapsedTimer t;
    t.start();
    // Waits until the whole line has left the simulator, at most 2 s. For example, with before =
    // 100 and a 40-byte line it waits for 140, so the line is already in the driver when the read
    // of index 1 starts.
    while (g_sim->bytesSent() < before + g_lateLine.size() && t.elapsed() < 2000)
        std::this_thread::yield();
}
} // namespace

void TestTimetable::openSim()
{
    sim = std::make_unique<SimInstrument>();
    QVERIFY(init_comm(sim->devicePath(), 38400));
}

void TestTimetable::cleanup()
{
    // The hook and its simulator pointer are cleared before the simulator they point to is
    // destroyed.
    comm_recv_cb = nullptr;
    g_sim = nullptr;
    close_comm();
    sim.reset();
    ParamMgt::SensorTimetable.clear();
}

void TestTimetable::programThenRead()
{
    openSim();
    // The program already stored shows that "$TIMEPROGinit;" clears the instrument.
    sim->setTimePrograms({"2020,1,*,*,0,0,OLD,5"});
    const timetable_t t{Program(2019, 7, 0, 0, 21, 1, 120, "July_CONF"), Program(0, 0, 15, 0, 9, 2, 30, "NIGHT"),
                        Program(0, 0, 0, 7, 0, 0, 0, "SUNDAY")};
    // Stored hour and half-hour are one above the sent value and 0 becomes "*". Here hour 21 goes
    // out as 20, half 1 as 0, and day 0 as "*".
    program_timetable(&t);
    QCOMPARE(Sent(*sim, "$TIMEPROG"),
             (std::vector<std::string>{"$TIMEPROGinit;", "$TIMEPROGadd:2019,7,*,*,20,0,July_CONF,120;",
                                       "$TIMEPROGadd:*,*,15,*,8,1,NIGHT,30;", "$TIMEPROGadd:*,*,*,7,*,*,SUNDAY,0;"}));

    sim->clearLog();
    // Requests indexes in turn. The reply for index 3, past the three stored programs, ends the
    // read, so four requests give three programs.
    InterfaceCamera::ReadTimetable();
    // Compares through the plain written form.
    QCOMPARE(write_timetable_to_string(&ParamMgt::SensorTimetable), write_timetable_to_string(&t));
    QCOMPARE(Sent(*sim, "$TIMEPROGread"),
             (std::vector<std::string>{"$TIMEPROGread:0;", "$TIMEPROGread:1;", "$TIMEPROGread:2;", "$TIMEPROGread:3;"}));

    // An empty list only clears the instrument's programs.
    sim->clearLog();
    const timetable_t none;
    program_timetable(&none);
    QCOMPARE(Sent(*sim, "$TIMEPROG"), std::vector<std::string>{"$TIMEPROGinit;"});
    QVERIFY(sim->snapshot().timePrograms.empty());
}

void TestTimetable::readStopsAtFirstInvalidAnswer()
{
    openSim();
    // Hour 25 is out of range, so index 1 ends the read: STALE is replaced by MORNING alone, and
    // EVENING is never requested (two reads).
    sim->setTimePrograms({"*,*,*,*,6,1,MORNING,60", "*,*,*,*,25,0,BAD,60", "*,*,*,*,18,0,EVENING,60"});
    ParamMgt::SensorTimetable = {Program(0, 0, 0, 0, 0, 0, 1, "STALE")};
    InterfaceCamera::ReadTimetable();
    QCOMPARE(int(ParamMgt::SensorTimetable.size()), 1);
    QCOMPARE(QString(ParamMgt::SensorTimetable[0].acq_conf), QString("MORNING"));
    QCOMPARE(sim->countOf("$TIMEPROGread"), 2);
}

void TestTimetable::readPurgesLateLines()
{
    openSim();
    sim->setTimePrograms({"*,*,*,*,6,1,MORNING,60", "*,*,*,*,18,0,EVENING,60"});
    g_sim = sim.get();
    // A copy of the index-0 answer. Unless the driver drops it before requesting index 1, it would
    // be read as that reply; its prefix does not match index 1 ("other index" in lines_data), so
    // the read would stop at one program.
    g_lateLine = "$TIMEPROGread:0,*,*,*,*,6,1,MORNING,60;\n";
    comm_recv_cb = InjectLateLine;
    InterfaceCamera::ReadTimetable();
    QCOMPARE(int(ParamMgt::SensorTimetable.size()), 2);
    QCOMPARE(QString(ParamMgt::SensorTimetable[1].acq_conf), QString("EVENING"));
}

void TestTimetable::readGivesUpOnSilence()
{
    openSim();
    sim->setTimePrograms({"*,*,*,*,6,1,MORNING,60", "*,*,*,*,18,0,EVENING,60"});
    // The simulator gives no reply to index 1. The read must give up within the bound below, keep
    // MORNING, and not send the request again.
    sim->addRule(SimRule("$TIMEPROGread:1;").silence());
    QElapsedTimer t;
    t.start();
    InterfaceCamera::ReadTimetable();
    QVERIFY2(t.elapsed() < 15000, qPrintable(QString::number(t.elapsed())));
    QCOMPARE(int(ParamMgt::SensorTimetable.size()), 1);
    QCOMPARE(sim->countOf("$TIMEPROGread"), 2);
}

void TestTimetable::programFailures_data()
{
    QTest::addColumn<QString>("rulePrefix");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("programsLeft"); // on the instrument afterwards

    const QString initFailed = "Unable to initiate Timetable programming. Failed !";
    const QString addFailed = "An error occurred while programming the Timetable. Failed !";
    // The old program survives because the instrument was never cleared; programsLeft is 1 for
    // this reason.
    QTest::newRow("init refused") << "$TIMEPROGinit;" << false << "$err;\n" << initFailed << 1;
    // "$ok;" without a line feed still counts as a failure, so the answer has to be a complete
    // line.
    QTest::newRow("init answered without line feed") << "$TIMEPROGinit;" << false << "$ok;" << initFailed << 1;
    QTest::newRow("init silent") << "$TIMEPROGinit;" << true << "" << initFailed << 1;
    // Matches only the NIGHT add, the second one. Init has cleared the old program and the first
    // add stored July_CONF, which again leaves one program.
    QTest::newRow("second add refused") << "$TIMEPROGadd:*,*,15" << false << "$err;\n" << addFailed << 1;
    QTest::newRow("second add silent") << "$TIMEPROGadd:*,*,15" << true << "" << addFailed << 1;
}

void TestTimetable::programFailures()
{
    QFETCH(QString, rulePrefix);
    QFETCH(bool, silent);
    QFETCH(QString, answer);
    QFETCH(QString, error);
    QFETCH(int, programsLeft);
    openSim();
    sim->setTimePrograms({"2020,1,*,*,0,0,OLD,5"});
    SimRule rule(rulePrefix.toStdString());
    if (silent)
        rule.silence();
    else
        rule.answer(answer.toStdString());
    sim->addRule(rule);

    const timetable_t t{Program(2019, 7, 0, 0, 21, 1, 120, "July_CONF"), Program(0, 0, 15, 0, 9, 2, 30, "NIGHT"),
                        Program(0, 0, 0, 7, 0, 0, 0, "SUNDAY")};
    QElapsedTimer timer;
    timer.start();
    try {
        program_timetable(&t);
        QFAIL("no exception");
    } catch (const std::runtime_error& e) {
        QCOMPARE(QString(e.what()), error);
    }
    // Both silent rows must fail within 10 s rather than hang.
    QVERIFY(timer.elapsed() < 10000);
    QCOMPARE(int(sim->snapshot().timePrograms.size()), programsLeft);
    // Two adds when the second add fails (the first and the failing one); none when init fails,
    // since adding never starts.
    QCOMPARE(sim->countOf("$TIMEPROGadd"), rulePrefix.startsWith("$TIMEPROGadd") ? 2 : 0);
}

void TestTimetable::programRefusesBeforeSending_data()
{
    QTest::addColumn<int>("programs");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("error");
    QTest::newRow("129 programs") << 129 << "A"
                                  << "The time program has 129 entries; the instrument accepts at most 128. Nothing was sent.";
    QTest::newRow("name with ;") << 1 << "A;B"
                                 << "Invalid acquisition configuration name \"A;B\" in the time program (empty, or holding "
                                    "',' ';' or a control character). Nothing was sent.";
    // Both entries carry the bad name, and the message quotes the name with its raw line feed.
    QTest::newRow("name with line feed") << 2 << "A\nB"
                                         << "Invalid acquisition configuration name \"A\nB\" in the time program (empty, or "
                                            "holding ',' ';' or a control character). Nothing was sent.";
}

void TestTimetable::programRefusesBeforeSending()
{
    QFETCH(int, programs);
    QFETCH(QString, name);
    QFETCH(QString, error);
    openSim();
    const timetable_t t(std::size_t(programs), Program(0, 0, 0, 0, 0, 0, 1, name.toLatin1().constData()));
    try {
        program_timetable(&t);
        QFAIL("no exception");
    } catch (const std::runtime_error& e) {
        QCOMPARE(QString(e.what()), error);
    }
    // Zero commands means validation happens before anything is written, init included.
    QCOMPARE(sim->commandCount(), 0);
}

void TestTimetable::lines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("stored"); // year month day wkday hour half duration name

    // Spaces and tabs both separate fields, and runs of them count as one separator.
    QTest::newRow("blanks collapse") << "2019  7 * *\t20 0   July_CONF 120" << "" << true << "2019 7 0 0 21 1 120 July_CONF";
    // A set day clears the weekday: 3 is stored as 0.
    QTest::newRow("day set, weekday ignored") << "* * 15 3 8 1 NIGHT 30" << "" << true << "0 0 15 0 9 2 30 NIGHT";
    QTest::newRow("weekday") << "* * * 7 * * NIGHT 0" << "" << true << "0 0 0 7 0 0 0 NIGHT";
    QTest::newRow("weekday 8") << "* * * 8 8 1 NIGHT 30" << "" << false << "";
    QTest::newRow("hour 24") << "* * * * 24 * NIGHT 30" << "" << false << "";
    QTest::newRow("half hour 2") << "* * * * * 2 NIGHT 30" << "" << false << "";
    QTest::newRow("year 1999") << "1999 * * * * * NIGHT 30" << "" << false << "";
    // The upper bounds are year 2100, hour 23 (stored 24) and duration 65535; year 1999, hour 24,
    // month 13 and day 32 are refused.
    QTest::newRow("year 2100") << "2100 12 31 * 23 1 NIGHT 65535" << "" << true << "2100 12 31 0 24 2 65535 NIGHT";
    QTest::newRow("month 13") << "* 13 * * * * NIGHT 30" << "" << false << "";
    QTest::newRow("day 32") << "* * 32 * * * NIGHT 30" << "" << false << "";
    QTest::newRow("duration 65536") << "* * * * * * NIGHT 65536" << "" << false << "";
    QTest::newRow("duration -1") << "* * * * * * NIGHT -1" << "" << false << "";
    QTest::newRow("duration not a number") << "* * * * * * NIGHT x" << "" << false << "";
    // Names may have up to 15 characters; 16 are refused, as are ',' and ';'.
    QTest::newRow("name 15") << "* * * * * * ABCDEFGHIJKLMNO 5" << "" << true << "0 0 0 0 0 0 5 ABCDEFGHIJKLMNO";
    QTest::newRow("name 16") << "* * * * * * ABCDEFGHIJKLMNOP 5" << "" << false << "";
    QTest::newRow("name with ;") << "* * * * * * A;B 5" << "" << false << "";
    QTest::newRow("name with ,") << "* * * * * * A,B 5" << "" << false << "";
    QTest::newRow("seven items") << "* * * * * * NIGHT" << "" << false << "";
    // A non-numeric hour reads as 0 and is stored as 1, unlike the duration, where "x" is refused.
    QTest::newRow("hour ab reads 0") << "* * * * ab * NIGHT 30" << "" << true << "0 0 0 0 1 0 30 NIGHT";
    QTest::newRow("negative hour") << "* * * * -1 * NIGHT 30" << "" << false << "";
    // Any field longer than 7 characters is refused, even one that looks numeric.
    QTest::newRow("field over 7 characters") << "20190000 * * * * * NIGHT 30" << "" << false << "";

    // Instrument form: the prefix must open the line exactly, fields are comma-separated and end
    // in ';', and one trailing line feed is allowed.
    QTest::newRow("instrument form") << "$TIMEPROGread:0,*,*,*,*,6,1,MORNING,60;" << "$TIMEPROGread:0," << true
                                     << "0 0 0 0 7 2 60 MORNING";
    QTest::newRow("instrument form with line feed") << "$TIMEPROGread:2,2019,7,*,*,20,0,July_CONF,120;\n"
                                                    << "$TIMEPROGread:2," << true << "2019 7 0 0 21 1 120 July_CONF";
    QTest::newRow("other index") << "$TIMEPROGread:0,*,*,*,*,6,1,MORNING,60;" << "$TIMEPROGread:1," << false << "";
    QTest::newRow("prefix not at start") << "x$TIMEPROGread:0,*,*,*,*,6,1,MORNING,60;" << "$TIMEPROGread:0," << false << "";
    // An empty field, a missing ';' or too few fields make the line invalid.
    QTest::newRow("empty field") << "$P:*,,*,*,6,1,MORNING,60;" << "$P:" << false << "";
    QTest::newRow("no semicolon") << "$P:*,*,*,*,6,1,MORNING,60" << "$P:" << false << "";
    QTest::newRow("missing field") << "$P:*,*,*,6,1,MORNING,60;" << "$P:" << false << "";
    QTest::newRow("invalid answer") << "$TIMEPROGread:3,<invalid>;\n" << "$TIMEPROGread:3," << false << "";
    QTest::newRow("control character in name") << "$P:*,*,*,*,6,1,MO\aRNING,60;" << "$P:" << false << "";
}

void TestTimetable::lines()
{
    QFETCH(QString, line);
    QFETCH(QString, prefix);
    QFETCH(bool, valid);
    QFETCH(QString, stored);
    time_program_t p;
    QCOMPARE(get_time_program_from_string(line.toStdString(), prefix.toStdString(), &p), valid);
    if (!valid)
        return;
    QCOMPARE(Fields(p), stored);

    // Both forms write back what they read.
    time_program_t again;
    // The plain form is read back with no prefix. The instrument form needs ';' added, because the
    // writer leaves it off (see writtenForms).
    QVERIFY(get_time_program_from_string(write_time_program_to_string("", &p), "", &again));
    QCOMPARE(Fields(again), stored);
    QVERIFY(get_time_program_from_string(write_time_program_to_string("$X:", &p) + ";", "$X:", &again));
    QCOMPARE(Fields(again), stored);
}

void TestTimetable::writtenForms()
{
    const time_program_t p = Program(2019, 7, 0, 0, 21, 1, 120, "July_CONF");
    QCOMPARE(write_time_program_to_string("", &p),
             std::string(" 2019       7       *       *      20       0          July_CONF     120"));
    QCOMPARE(write_time_program_to_string("$TIMEPROGadd:", &p), std::string("$TIMEPROGadd:2019,7,*,*,20,0,July_CONF,120"));

    // The second program's half-hour 2 is written as 1 and its weekday 2 stays 2.
    const timetable_t t{p, Program(0, 0, 0, 2, 0, 2, 0, "B")};
    QCOMPARE(write_timetable_to_string(&t),
             std::string(kHeader) + "\n" + write_time_program_to_string("", &t[0]) + "\n" +
                 "    *       *       *       2       *       1                  B       0\n");
    QCOMPARE(write_time_program_to_string("", &t[1]),
             std::string("    *       *       *       2       *       1                  B       0"));

    TermCapture term;
    print_timetable(&t);
    // Three paragraphs for two programs: the header, then one per program. The header paragraph
    // lacks kHeader's last line feed.
    QCOMPARE(term.paragraphs.size(), 3);
    QCOMPARE(term.paragraphs[0], QString(kHeader).chopped(1));
    QCOMPARE(term.paragraphs[2].toStdString(), write_time_program_to_string("", &t[1]));
}

void TestTimetable::timetableFile()
{
    const timetable_t t{Program(2019, 7, 0, 0, 21, 1, 120, "July_CONF"), Program(0, 0, 15, 0, 9, 2, 30, "NIGHT")};
    // The file gets the title line "// <title> :", a blank line, the "//" header and the program
    // lines.
    QVERIFY(write_timetable_to_file("timetable.txt", &t, "Read from ZEM by DIZOVO"));
    const QByteArray text = TestFiles::Read("timetable.txt");
    QCOMPARE(text, QByteArray("// Read from ZEM by DIZOVO :\n\n"
                              "// YEAR - MONTH -   DAY - WKDAY -  HOUR - +30mi - ACQUISITION_CONF - DURATION\n\n"
                              "   2019       7       *       *      20       0          July_CONF     120\n"
                              "      *       *      15       *       8       1              NIGHT      30\n"));

    timetable_t back{Program(0, 0, 0, 0, 0, 0, 1, "OLD")};
    // Returns the number of programs read and replaces what was in the table, so OLD is gone.
    QCOMPARE(get_timetable_from_file("timetable.txt", &back), 2);
    QCOMPARE(write_timetable_to_string(&back), write_timetable_to_string(&t));

    // CR LF files, comments after a program and bad lines.
    TestFiles::Write("crlf.txt", "// title :\r\n\r\n  2019 7 * * 20 0 July_CONF 120 // evening\r\n"
                           "\t* * 15 3 8 1 NIGHT 30\r\n* * * 8 8 1 BAD 30\r\n\f\r\n");
    TermCapture term;
    QCOMPARE(get_timetable_from_file("crlf.txt", &back), 2);
    QCOMPARE(write_timetable_to_string(&back), write_timetable_to_string(&t));
    QCOMPARE(term.all(), QString("\n[WARNING]: (get_timetable_from_file) Invalid time program format or range : "
                                 "* * * 8 8 1 BAD 30 - Skipped !"));

    TestFiles::Write("comments.txt", "// only\n//  2019 7 * * 20 0 July_CONF 120\n");
    // Commented-out programs count as nothing, and the table is still emptied.
    QCOMPARE(get_timetable_from_file("comments.txt", &back), 0);
    QVERIFY(back.empty());

    term.paragraphs.clear();
    // A file that cannot be opened returns -1 and prints an error.
    QCOMPARE(get_timetable_from_file("missing.txt", &back), -1);
    QCOMPARE(term.all(), QString("\n[ERROR]: (get_timetable_from_file) Cannot open file missing.txt !"));
}

void TestTimetable::emptyTimetable()
{
    const timetable_t none;
    // An empty table still writes the header and a blank line.
    QCOMPARE(write_timetable_to_string(&none), std::string(kHeader) + "\n");
    TermCapture term;
    // The file writer refuses an empty table, returns false and creates no file.
    QVERIFY(!write_timetable_to_file("empty.txt", &none, "t"));
    QVERIFY(!QFile::exists("empty.txt"));
    QCOMPARE(term.all(), QString("\n[ERROR]: (write_timetable_to_file) Input Timetable is empty !"));
}

void TestTimetable::refusedWhileAnotherThreadHoldsTheInstrument()
{
    openSim();
    sim->setTimePrograms({"*,*,*,*,6,1,MORNING,60"});
    ParamMgt::SensorTimetable = {Program(0, 0, 0, 0, 0, 0, 1, "KEPT")};
    std::atomic<bool> held{false}, release{false};
    // The worker holds the lock until release is set. Both flags are atomic because two threads
    // share them.
    std::thread worker([&] {
        InstrumentLock lock(InstrumentLock::Mode::Wait);
        held = true;
        while (!release)
            std::this_thread::yield();
    });
    // Waits up to 5 s so that the lock is surely held before programming.
    QTRY_VERIFY_WITH_TIMEOUT(held, 5000);
    const timetable_t t{Program(0, 0, 0, 0, 0, 0, 1, "A")};
    try {
        program_timetable(&t);
        QFAIL("no exception");
    } catch (const std::runtime_error& e) {
        QCOMPARE(QString(e.what()), InstrumentLock::BusyText());
    }
    // Reading is refused as well: it sends nothing and leaves KEPT in place.
    InterfaceCamera::ReadTimetable();
    // Set before join, or the worker would spin forever.
    release = true;
    worker.join();
    QCOMPARE(sim->commandCount(), 0);
    QCOMPARE(QString(ParamMgt::SensorTimetable.at(0).acq_conf), QString("KEPT"));
}

// TestTimetable declares Q_OBJECT in this .cpp file, so the moc output for this file is included
// after it.
ZEM_TEST_MAIN(TestTimetable)
#include "test_timetable.moc"
