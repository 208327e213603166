// The console: its tokeniser, classifier and help, and every command against
// the simulated instrument through the program's real serial (pty) and UDP
// (127.0.0.1) code, the printed paragraphs and the wire lines compared whole.
// The simulator's state has a member named "slots": its headers come before Qt's.
#include "SimConsoleCommands.h"
#include "SimUdpCard.h"
#include "SimUdpServer.h"
#include "SimulatedLink.h"

#include "console/DlgSerialTerminal.h"
#include "programming/FParamFreeFile.h"
#include "console/shell.h"
#include "console/shell_handlers.h"
#include "console/shell_prompt.h"
#include "console/shell_support.h"
#include "core/QMobelApplication.h"
#include "instrument/EthOwedAnswers.h"
#include "instrument/InstrumentLock.h"
#include "instrument/InterfaceCameraDownload.h"
#include "instrument/comm.h"
#include "instrument/eth.h"
#include "instrument/modes.h"
#include "instrument/params.h"
#include "instrument/term.h"
#include "instrument/timetable.h"
#include "project/FFileTransfert.h"
#include "project/SdSequenceList.h"

#include "FileSizeLimit.h"
#include "HeldInstrument.h"
#include "QtTestStd.h"
#include "ReceiveTimeOut.h"
#include "TermCapture.h"
#include "TestFiles.h"
#include "TestSandbox.h"
#include "TestTimePrograms.h"
#include "TestUdp.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>


using sim::SimRule;
using TestTimePrograms::Fields;
using TestTimePrograms::Program;

// Registers the vector of strings with Qt's meta-type system so it can be held in a QVariant.
Q_DECLARE_METATYPE(std::vector<std::string>)

namespace {

// The port as the C library prints "%#4X" (Qt's own formatting differs).
QString hexPort(int port)
{
    char text[16];
    // "%#4X" prints upper-case hex with a 0X prefix, padded to at least four characters. For
    // example, port 5000 prints as 0X1388.
    std::snprintf(text, sizeof text, "%#4X", unsigned(port));
    return QString::fromLatin1(text);
}

// The instrument's answers a few commands take; the serial link's reads cost
// 100 ms of quiet each, so those tests take a second or two.
const QStringList kAny{QStringLiteral("*")};

// The exact steps getfile reports while it settles an answer it is owed; infoLine wraps them, and
// the restart tests compare them in order.
const char* const kWaiting = "waiting for a late answer of the instrument";
const char* const kRestarting = "restarting the instrument's processing unit: an answer it owes did not come in time, "
                                "and only a restart makes sure it never comes";

// Turns the simulator's log of wire lines into a QStringList that QCOMPARE can print, one Latin-1
// character per byte.
QStringList lines(const std::vector<std::string>& v)
{
    QStringList out;
    for (const std::string& s : v)
        out << QString::fromLatin1(s.c_str());
    return out;
}

// A file of `size` bytes that is the same for the same name.
std::string bytesOf(const std::string& name, int size)
{
    return SimUdpCard::Generate(name, size);
}

} // namespace

class TestConsole : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void tokeniser_data();
    void tokeniser();
    void classifier_data();
    void classifier();
    void helpListing();
    void helpAndUnknownWords_data();
    void helpAndUnknownWords();

    void rawLines_data();
    void rawLines();
    void readSerialPort();
    void modeCommands_data();
    void modeCommands();
    void ptSendsPressureAndLocalTime_data();
    void ptSendsPressureAndLocalTime();
    void datareq_data();
    void datareq();
    void rtcsync();
    void rtcsyncWaitIsBounded();

    void configGrammarErrors_data();
    void configGrammarErrors();
    void templates();
    void configSaveOnAFullDiskSaysWhy();
    void acqconfLoad();
    void storeAsksFirst_data();
    void storeAsksFirst();
    void timetableStoreAndLoad_data();
    void timetableStoreAndLoad();

    void getfileWritesBelowFilemanager();
    void getfileEmptyAndMissingFiles();
    void getfileLostDatagramIsRetried();
    void getfileRefusesNames_data();
    void getfileRefusesNames();
    void headerWaitEndsUnderShortDatagrams();
    void getfileAfterALostRequestRestartsTheUnit();
    void getfileOfASilentUnitEndsAfterOneRestart();
    void getfileNotSentOwesNothing();
    void failedWriteLeavesNoFile();
    void sdlistThenSddump();
    void sddumpWithHostileList();
    void sddumpEndsWithTheFileUnderWayOnSigterm();
    void consoleDownloadsLeaveTheFileListWorking();
    void sdformat_data();
    void sdformat();

    void busyInstrumentIsRefused();
    void terminalDialog();
    void enterSendsAfterAClickedClose();

private:
    // Runs one typed line as the terminal's Send does; the paragraphs printed.
    QStringList run(const QString& typed);
    // What getfile tells as it settles with the unit.
    static QString infoLine(const char* step)
    {
        return QStringLiteral("\n[INFO]: (getfile) %1 ...").arg(QLatin1String(step));
    }
    QString exitLine(const char* command) const
    {
        // The line the shell prints after a handler reports failure. Most failing commands end
        // their output with it, so the expected lists end with it.
        return QStringLiteral("\n[KalOS]: Command %1 returned an error !").arg(QLatin1String(command));
    }
    QStringList networkLines(const char* tag) const;

    SimulatedLink link;
    // The simulator's handler for the console's file and data commands. It is attached to link.sim
    // once and reset in init.
    std::shared_ptr<sim::SimConsoleCommands> console;
    // The per-test folder, made current in init so the commands' relative configurator and
    // filemanager paths land in it.
    std::unique_ptr<QTemporaryDir> dir;

    // The operator's answers to confirmations: "yes", "no", or "code" (the code asked for).
    QString answer;
    // Every confirmation the shell asked, in order. It is cleared in init, so a test can check
    // exactly which questions one command asked.
    QStringList questions;
};

void TestConsole::initTestCase()
{
    // The application's socket is opened by the first file command.
    QVERIFY(link.Open());
    // The handler sends files over the link's UDP side; adding it to the simulator lets the
    // commands that ask for files get answers.
    console = std::make_shared<sim::SimConsoleCommands>(*link.udp);
    link.sim->addHandler(console);

    // Fills the shell's command table once; every test then runs its lines against the same table.
    shell_commands = get_shell_commands();
    // Replaces the interactive question with a hook. It records the question and returns answer as
    // it stands. For "code" it reads the four digits out of the question and returns them. For
    // "wrong code" it returns the next number, wrapped to four digits, so 9999 gives 0000 and the
    // reply never matches.
    shell_set_prompt([this](const std::string& question) {
        questions << QString::fromLatin1(question.c_str());
        if (answer != QLatin1String("code") && answer != QLatin1String("wrong code"))
            return answer.toStdString();
        const QString code = QRegularExpression("Enter code (\\d{4}) to proceed").match(questions.last()).captured(1);
        if (answer == QLatin1String("code"))
            return code.toStdString();
        return QString::asprintf("%04d", (code.toInt() + 1) % 10000).toStdString();
    });
}

void TestConsole::init()
{
    dir = std::make_unique<QTemporaryDir>();
    // Every relative path a command writes now lands in this test's own folder, which is deleted
    // in cleanup.
    QVERIFY(QDir::setCurrent(dir->path()));
    // The default reply declines, so a confirmation that a test did not expect changes nothing on
    // the instrument.
    answer = QStringLiteral("no");
    questions.clear();
    // The rules, UDP faults, synthetic data, read failures (-1 is none), the unit's start delay
    // and the command log are all reset, so one test's set-up never reaches another. commandCount
    // then counts only this test's lines.
    link.sim->clearRules();
    link.udp->ClearFaults();
    console->SetSyntheticData(std::vector<std::string>{"HW_CONF,SIM001,1", "20240101-120000_000,1.5,12.3;",
                                                       "20240101-120001_001,2.5,12.3;"});
    console->FailReadingAfter(-1);
    link.sim->withState([](sim::SimState& st) { st.puStartMs = 0; });
    link.sim->clearLog();
}

void TestConsole::cleanup()
{
    // The current folder is left before the temporary folder is deleted with its contents.
    QDir::setCurrent(TestSandbox::Root());
    dir.reset();
}

void TestConsole::cleanupTestCase()
{
    // The hook captures this object, so it is removed before the test case ends.
    shell_set_prompt(nullptr);
    link.Close();
}

// The capture collects what the terminal prints while it lives, and console_send_line has returned
// before it is read. Each test therefore compares the command's whole output as the list of
// paragraphs printed.
QStringList TestConsole::run(const QString& typed)
{
    TermCapture capture;
    console_send_line(typed.toLatin1().toStdString());
    return capture.paragraphs;
}

// The four paragraphs a file command prints first, while it powers the processing unit and opens
// the UDP socket. The port is written the C library's way, and the MAC is the host's.
QStringList TestConsole::networkLines(const char* tag) const
{
    return {QStringLiteral("\n%1: Initializing Processing Unit...").arg(QLatin1String(tag)), "PU is ready!",
            QStringLiteral("\n%1: Initializing Ethernet UDP socket...").arg(QLatin1String(tag)),
            "Done! IP = 127.0.0.1, Port = " + hexPort(link.port) + ", MAC = " + QString::fromStdString(InterfaceCamera::HostMAC)};
}

// next is the index just past the word, with -1 standing for npos when the word reaches the end of
// the line. For example, "pu on" from 0 gives "pu" and 2. In "pu \t on", starting at 3 skips the
// tab and the blank and gives "on", which ends the line.
void TestConsole::tokeniser_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("pos");
    QTest::addColumn<QString>("word");
    QTest::addColumn<int>("next"); // -1: npos
    QTest::newRow("first word") << "pu on" << 0 << "pu" << 2;
    QTest::newRow("blanks and tabs skipped") << "pu \t on" << 3 << "on" << -1;
    QTest::newRow("quotes and commas are letters") << "\"a,b\" c" << 0 << "\"a,b\"" << 5;
    QTest::newRow("word ends the line") << "x" << 0 << "x" << -1;
}

void TestConsole::tokeniser()
{
    QFETCH(QString, line);
    QFETCH(int, pos);
    QFETCH(QString, word);
    QFETCH(int, next);
    // The end is preset to 0 so the check sees the value the tokeniser wrote.
    std::size_t end = 0;
    QCOMPARE(QString::fromStdString(next_token(line.toStdString(), std::size_t(pos), end)), word);
    QCOMPARE(end, next < 0 ? std::string::npos : std::size_t(next));
}

// kind is 0 for an empty or blank line, 1 for a command word, and 2 for a raw line that starts
// with $ and ends with ;. A blank-only line comes back untrimmed. A $ line without ; is taken as a
// word. Quotes and commas are plain letters, so "a b" splits into two arguments.
void TestConsole::classifier_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("trimmed");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("args");
    QTest::newRow("empty") << "" << 0 << "" << "" << QStringList();
    QTest::newRow("blanks only") << " \t " << 0 << " \t " << "" << QStringList();
    QTest::newRow("help with blanks around") << "  help  " << 1 << "help" << "help" << QStringList();
    QTest::newRow("raw between tabs") << "\t$stop;\t" << 2 << "$stop;" << "" << QStringList();
    QTest::newRow("raw with inner blanks") << "$a b ;" << 2 << "$a b ;" << "" << QStringList();
    QTest::newRow("just $ and ;") << "$;" << 2 << "$;" << "" << QStringList();
    QTest::newRow("raw without ; is a word") << "$stop" << 1 << "$stop" << "$stop" << QStringList();
    QTest::newRow("separators between words") << "pu \t on" << 1 << "pu \t on" << "pu" << QStringList{"on"};
    QTest::newRow("quotes do not group") << "getfile \"a b\" x" << 1 << "getfile \"a b\" x" << "getfile"
                                         << QStringList{"\"a", "b\"", "x"};
}

void TestConsole::classifier()
{
    QFETCH(QString, line);
    QFETCH(int, kind);
    QFETCH(QString, trimmed);
    QFETCH(QString, command);
    QFETCH(QStringList, args);
    // The word and the argument list start out "stale", which checks that the parser overwrites
    // both even for empty and raw lines.
    std::string text = line.toStdString(), word = "stale";
    std::vector<std::string> words{"stale"};
    QCOMPARE(parse_command_line(text, word, words), kind);
    QCOMPARE(QString::fromStdString(text), trimmed);
    QCOMPARE(QString::fromStdString(word), command);
    QCOMPARE(lines(words), args);
}

void TestConsole::helpListing()
{
    // The expected rows are in alphabetical order, one row per command.
    const char* const rows[][2] = {
        {"acqconf", "Manage KALMIRA acquisition configurations"},
        {"clear", "Clear this terminal"},
        {"datareq", "Display synthetic data from last KALMIRA acquisition"},
        {"getfile", "Download a file from KALMIRA SD card"},
        {"help", "Display help on available commands"},
        {"hwconf", "Manage KALMIRA hardware configuration"},
        {"pt", "Send a 'pt' message to KALMIRA"},
        {"pu", "Power on/off the processing unit"},
        {"reboot", "Reboot KALMIRA software"},
        {"rtcsync", "Synchronize KALMIRA clock with this system time"},
        {"sddump", "Download a list of files from KALMIRA SD card"},
        {"sdformat", "Format KALMIRA SD card"},
        {"sdlist", "Update and download the file list from KALMIRA SD card"},
        {"su", "Put KALMIRA into Super-User mode"},
        {"timetable", "Manage KALMIRA time programming configuration"},
        {"user", "Switch KALMIRA back to User mode"},
    };
    QStringList expected{"\n[HELP]:\033[10GCommand\033[25GDescription\n"};
    // Rows alternate between bright green and bright white, starting with green. The escape
    // \033[10G moves to column 10, \033[25G moves to column 25, and \033[m resets the colour.
    bool green = true;
    for (const auto& row : rows) {
        expected << QStringLiteral("%1\033[10G%2\033[25G%3\033[m")
                        .arg(green ? "\033[92m" : "\033[97m", row[0], row[1]);
        green = !green;
    }
    QCOMPARE(run("  help  "), expected);
    // Help is answered locally: nothing reaches the wire.
    QCOMPARE(link.sim->commandCount(), 0);
}

void TestConsole::helpAndUnknownWords_data()
{
    // The su help paragraphs end with an empty paragraph. Two rows share them, since "help su" and
    // "su help" print the same text.
    const QStringList suHelp{"\n[SU]: su command help", "\n\tDescription : Put KALMIRA into Super-User mode",
                             "\n\tUsage :", "\n\t\tsu - Put KALMIRA into Super-User mode", ""};
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("printed");
    QTest::newRow("help help") << "help help"
                               << QStringList{"\n[HELP]: help command help",
                                              "\n\tDescription : Display help on available commands",
                                              "\n\tUsages :",
                                              "\n\t\thelp - Display all KalOS available commands, with a brief description",
                                              "\n\t\thelp <command> - Display detailed help on command <command>", ""};
    // Words after the command named are dropped without complaint.
    QTest::newRow("help su, further words dropped") << "help su more" << suHelp;
    // "su help" prints su's help instead of sending the mode command, which the zero command count
    // below confirms.
    QTest::newRow("su help sends nothing") << "su help" << suHelp;
    QTest::newRow("help on no command")
        << "help quit" << QStringList{"\n[HELP]: Unknown command \"quit\" !", exitLine("help")};
    // Command words are case-sensitive: upper-case HELP is unknown.
    QTest::newRow("HELP is no command") << "HELP" << QStringList{"\n[ZarUZazad]: Unknown command \"HELP\" !"};
    QTest::newRow("quit is no command") << "quit" << QStringList{"\n[ZarUZazad]: Unknown command \"quit\" !"};
    // Without the closing ; the $ line is classified as a word, so it is reported as an unknown
    // command instead of being sent.
    QTest::newRow("raw line without ;") << "$stop" << QStringList{"\n[ZarUZazad]: Unknown command \"$stop\" !"};
    QTest::newRow("blank line") << " \t" << QStringList();
}

void TestConsole::helpAndUnknownWords()
{
    QFETCH(QString, line);
    QFETCH(QStringList, printed);
    QCOMPARE(run(line), printed);
    QCOMPARE(link.sim->commandCount(), 0);
}

// A raw line goes out trimmed, and each answer line comes back with a [Raw] prefix and without its
// newline. The percent row checks that % sequences come out literally in both directions.
void TestConsole::rawLines_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("rulePrefix");
    QTest::addColumn<QString>("ruleAnswer");
    QTest::addColumn<QString>("wire");
    QTest::addColumn<QStringList>("printed");
    QTest::newRow("answered") << "$stop;" << "" << "" << "$stop;" << QStringList{"[Raw]$stopped;"};
    QTest::newRow("blanks around dropped") << " \t$stop;  " << "" << "" << "$stop;" << QStringList{"[Raw]$stopped;"};
    QTest::newRow("percent signs both ways")
        << "$ACQ:50%d %s;" << "$ACQ:" << "load 50%s %d\n" << "$ACQ:50%d %s;" << QStringList{"[Raw]load 50%s %d"};
}

void TestConsole::rawLines()
{
    QFETCH(QString, typed);
    QFETCH(QString, rulePrefix);
    QFETCH(QString, ruleAnswer);
    QFETCH(QString, wire);
    QFETCH(QStringList, printed);
    // With no rule, the simulator's own answer to $stop; is $stopped;, as the first two rows
    // expect.
    if (!rulePrefix.isEmpty())
        link.sim->addRule(SimRule(rulePrefix.toStdString()).answer(ruleAnswer.toStdString()));
    QCOMPARE(run(typed), printed);
    QCOMPARE(lines(link.sim->commands()), QStringList{wire});
}

void TestConsole::readSerialPort()
{
    // Two answers, the second after the first has ended, then silence.
    link.sim->sendUnasked("$first;\n");
    // The second answer comes 160 ms after the first. The read keeps going past the first answer's
    // end and stops only on silence, so both are printed.
    link.sim->sendUnasked("$second;\n", 160);
    {
        TermCapture capture;
        console_read_serial();
        QCOMPARE(capture.paragraphs, QStringList({"[Raw]$first;", "[Raw]$second;"}));
    }
    // A line that never goes quiet: one answer, cut, and the loop ends there.
    const int cut = comm_answer_cut_ms;
    comm_answer_cut_ms = 300;
    link.sim->startBabbling();
    QElapsedTimer babble;
    babble.start();
    {
        TermCapture capture;
        console_read_serial();
        QCOMPARE(capture.paragraphs.size(), 1);
    }
    QVERIFY(babble.elapsed() < 2000);
    link.sim->stopLineFault();
    comm_answer_cut_ms = cut;
    // The pause lets the last babbled bytes arrive, and the purge drops them, so they cannot show
    // up in a later test's reads.
    QTest::qWait(200);
    purge_comm(false);

    // With the port closed a read brings nothing at once: the loop ends there.
    close_comm();
    QElapsedTimer t;
    t.start();
    {
        TermCapture capture;
        console_read_serial();
        QVERIFY(capture.paragraphs.isEmpty());
    }
    QVERIFY(t.elapsed() < 1000);
    // The port is reopened at 38400 for the tests that follow.
    QVERIFY(init_comm(link.sim->devicePath(), 38400));
}

// silenced names the command the simulator will not answer; kAny as the wire means the lines sent
// are not compared. Read from the rows: "pu ON" is refused while "pu 0" powers off, and "pu on"
// sends $SU; twice before the power command.
void TestConsole::modeCommands_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("silenced");
    QTest::addColumn<QStringList>("wire");
    QTest::addColumn<QStringList>("printed");
    // Whether the unit drops what it still owed on the file channel.
    QTest::addColumn<bool>("drops");
    const QString badParameters = "\n[ERROR]: (PU_function) Bad parameters !";
    QTest::newRow("su") << "su" << "" << QStringList{"$SU;"} << QStringList() << false;
    QTest::newRow("su, extra word ignored") << "su now" << "" << QStringList{"$SU;"} << QStringList() << false;
    QTest::newRow("user") << "user" << "" << QStringList{"$USER;"} << QStringList() << false;
    QTest::newRow("user refused")
        << "user" << "$USER;" << kAny
        << QStringList{"\n[ERROR]: (USER_function) Unable to put KALMIRA into USER mode !\n"
                       "Maybe the system is not idle (busy/sleeping/ongoing acquisition ?) !",
                       exitLine("user")} << false;
    QTest::newRow("pu without word") << "pu" << "" << QStringList() << QStringList{badParameters, exitLine("pu")} << false;
    QTest::newRow("pu ON") << "pu ON" << "" << QStringList() << QStringList{badParameters, exitLine("pu")} << false;
    QTest::newRow("pu on") << "pu on" << "" << QStringList{"$SU;", "$SU;", "$POWERPUset:1;", "$PUready;", "$PU:alive;"}
                           << QStringList() << false;
    QTest::newRow("pu 0") << "pu 0" << "" << QStringList{"$SU;", "$SU;", "$POWERPUset:0;", "$PUready;"}
                          << QStringList() << true;
    QTest::newRow("pu off, unit never ready")
        << "pu off" << "$PUready;" << QStringList{"$SU;", "$SU;", "$POWERPUset:0;", "$PUready;"}
        << QStringList{"\n[ERROR]: (PU_function) Unable to power Processing Unit off !", exitLine("pu")} << false;
    QTest::newRow("reboot") << "reboot" << "" << QStringList{"$SU;", "$SUreboot;"} << QStringList() << true;
    QTest::newRow("reboot refused")
        << "reboot" << "$SU;" << kAny
        << QStringList{"\n[ERROR]: (reboot_function) Unable to put KALMIRA into SU mode !\n"
                       "Maybe the system is not idle (busy/sleeping/ongoing acquisition ?) !",
                       exitLine("reboot")} << false;
}

void TestConsole::modeCommands()
{
    QFETCH(QString, typed);
    QFETCH(QString, silenced);
    QFETCH(QStringList, wire);
    QFETCH(QStringList, printed);
    QFETCH(bool, drops);
    // Sets up exactly one owed answer before each command: the log is forgotten, then one attempt
    // is recorded as sent and ended without its answer, so Count is 1. A command that drops what
    // the unit owed brings it to 0.
    EthOwedAnswers::Forget();
    EthOwedAnswers::Seen unanswered;
    unanswered.sent = true;
    EthOwedAnswers::AttemptEnded(unanswered);
    // A unit that is never ready says so (silence would cost its whole 20 s wait).
    if (silenced == "$PUready;")
        link.sim->addRule(SimRule("$PUready;").answer("$PUready:KO;\n"));
    else if (!silenced.isEmpty())
        link.sim->addRule(SimRule(silenced.toStdString()).silence());
    QCOMPARE(run(typed), printed);
    // The simulator's log can trail the shell's return, so the test waits up to 1 s for the
    // expected number of lines before comparing them.
    if (wire != kAny) {
        QVERIFY(link.sim->waitForCommands(wire.size(), 1000));
        QCOMPARE(lines(link.sim->commands()), wire);
    }
    // A unit powered off (once the switch is done) or rebooted sends nothing
    // it owed: nothing is waited for.
    QCOMPARE(EthOwedAnswers::Count(), drops ? 0 : 1);
}

// The pressure goes out with two decimals, so 12.345 gives 12.35. Text that is not a number, or no
// word at all, gives 0.00, and a number at the start of a word is read, so "7m" gives 7.00.
void TestConsole::ptSendsPressureAndLocalTime_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("pressure");
    QTest::newRow("two decimals") << "pt 12.345" << "12.35";
    QTest::newRow("no number") << "pt deep" << "0.00";
    QTest::newRow("no word") << "pt" << "0.00";
    QTest::newRow("leading number") << "pt 7m" << "7.00";
}

void TestConsole::ptSendsPressureAndLocalTime()
{
    QFETCH(QString, typed);
    QFETCH(QString, pressure);
    const QStringList printed = run(typed);
    QCOMPARE(printed.size(), 1);
    // Group 1 is the whole command as printed, which must equal the single line on the wire.
    // Groups 3 and 4 are the date and the time.
    const QRegularExpressionMatch m =
        QRegularExpression("^\n\\[PT\\]: sending (\\$pt:([^,]+),(\\d{8}),(\\d{6});)$").match(printed[0]);
    QVERIFY2(m.hasMatch(), qPrintable(printed[0]));
    QCOMPARE(m.captured(2), pressure);
    const QDateTime sent = QDateTime::fromString(m.captured(3) + m.captured(4), "yyyyMMddHHmmss");
    QVERIFY(qAbs(sent.secsTo(QDateTime::currentDateTime())) < 5); // local time
    QVERIFY(link.sim->waitForCommands(1, 1000));
    QCOMPARE(lines(link.sim->commands()), QStringList{m.captured(1)});
}

// The data rows match the three lines init gives the simulator. failAfter 1 makes reading fail
// after the first line, so only the hardware line is printed before the error. -1 never fails.
void TestConsole::datareq_data()
{
    QTest::addColumn<bool>("hasFile");
    QTest::addColumn<int>("failAfter");
    QTest::addColumn<QStringList>("tail");
    const QStringList data{"HW_CONF,SIM001,1", "20240101-120000_000,1.5,12.3;", "20240101-120001_001,2.5,12.3;"};
    QTest::newRow("whole file") << true << -1 << QStringList{"Done !\n"} + data + QStringList{"$eof;"};
    QTest::newRow("no synthetic file")
        << false << -1
        << QStringList{"Failed. Maybe KALMIRA last acquisition did not create a synthetic data file.", exitLine("datareq")};
    QTest::newRow("reading error")
        << true << 1
        << QStringList{"Done !\n", data[0],
                       "\n[DATAREQ]: Reading error Stop. End of the synthetic data file was not reached. Failed !",
                       exitLine("datareq")};
}

void TestConsole::datareq()
{
    QFETCH(bool, hasFile);
    QFETCH(int, failAfter);
    QFETCH(QStringList, tail);
    // Removing the synthetic data stands for an acquisition that made no file.
    if (!hasFile)
        console->SetSyntheticData(std::nullopt);
    console->FailReadingAfter(failAfter);
    const QStringList head{"\n[DATAREQ]: Initializing Processing Unit...", "PU is ready!",
                           "\n[DATAREQ]: Sending Data Request..."};
    QCOMPARE(run("datareq"), head + tail);
}

void TestConsole::rtcsync()
{
    // The instrument's clock is set three days behind, so its time read before the sync cannot
    // equal the host's.
    link.sim->withState([](sim::SimState& s) { return s.clockOffsetSeconds = -86400 * 3; });
    const QStringList printed = run("rtcsync");
    QCOMPARE(printed.size(), 3);
    const QString before = printed[0], host = printed[1], after = printed[2];
    QVERIFY2(before.startsWith("\n[RTCSYNC]: KALMIRA time is     : "), qPrintable(before));
    QVERIFY2(host.startsWith("\n[RTCSYNC]: Host system time is : "), qPrintable(host));
    QVERIFY2(after.startsWith("\n[RTCSYNC]: New KALMIRA time is : "), qPrintable(after));
    // The host time is the text after the last ": ", in the form yyyyMMdd,HHmmss: 8 + 1 + 6 = 15
    // characters. It is also what $RTCset carries on the wire.
    const QString hostTime = host.mid(host.lastIndexOf(": ") + 2);
    QCOMPARE(hostTime.size(), 15);
    const QString oldTime = before.mid(before.lastIndexOf(": ") + 2);
    QVERIFY(oldTime != hostTime);
    // The clock now shows the computer's local time, as the console sent it.
    const QDateTime set = QDateTime::fromString(after.mid(after.lastIndexOf(": ") + 2), "yyyyMMdd,HHmmss");
    QVERIFY(qAbs(set.secsTo(QDateTime::currentDateTime())) < 5);
    QCOMPARE(lines(link.sim->commands()), QStringList({"$SU;", "$RTCread;", "$RTCset:" + hostTime + ";", "$RTCread;"}));
}

void TestConsole::rtcsyncWaitIsBounded()
{
    // With no answer to $RTCset, the command must give up within 10 s. The first two paragraphs,
    // the two times read, are skipped before comparing.
    link.sim->addRule(SimRule("$RTCset:").silence());
    QElapsedTimer t;
    t.start();
    const QStringList printed = run("rtcsync");
    QVERIFY(t.elapsed() < 10000);
    QCOMPARE(printed.mid(2), QStringList({"\n[ERROR]: (rtcsync_function) No answer from KALMIRA to '$RTCset' command !",
                                          exitLine("rtcsync")}));
}

void TestConsole::configGrammarErrors_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("printed");
    // Builds the two paragraphs a grammar error prints: the handler's message naming the word,
    // then the exit line.
    auto invalid = [this](const char* handler, const char* word, const char* command) {
        return QStringList{QStringLiteral("\n[ERROR]: (%1) Invalid option %2, or not enough parameters !")
                               .arg(QLatin1String(handler), QLatin1String(word)),
                           exitLine(command)};
    };
    auto range = [this](const char* number) {
        return QStringList{QStringLiteral("\n[ERROR]: (acqconf_function) Out of range <conf_ID> value (%1). Must be "
                                          "between 0 and 9 !")
                               .arg(QLatin1String(number)),
                           exitLine("acqconf")};
    };
    QTest::newRow("load without slot") << "acqconf load" << invalid("acqconf_function", "load", "acqconf");
    QTest::newRow("store without file") << "acqconf store 3" << invalid("acqconf_function", "store", "acqconf");
    QTest::newRow("unknown sub-command") << "acqconf show 3" << invalid("acqconf_function", "show", "acqconf");
    QTest::newRow("hwconf store without file") << "hwconf store" << invalid("hwconf_function", "store", "hwconf");
    QTest::newRow("timetable unknown") << "timetable erase" << invalid("timetable_function", "erase", "timetable");
    QTest::newRow("slot 10") << "acqconf load 10" << range("10");
    QTest::newRow("slot -1") << "acqconf load -1" << range("-1");
    // The whole word, ;$SUreboot included, is refused as a slot number, so nothing after the ; can
    // reach the wire.
    QTest::newRow("slot word carrying a command")
        << "acqconf load 3;$SUreboot"
        << QStringList{"\n[ERROR]: (acqconf_function) Invalid <conf_ID> value \"3;$SUreboot\" !", exitLine("acqconf")};
    QTest::newRow("file outside configurator")
        << "hwconf load ../hw.txt"
        << QStringList{"\n[ERROR]: (hwconf_function) Refused name \"../hw.txt\" : not a plain file name !",
                       exitLine("hwconf")};
}

void TestConsole::configGrammarErrors()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, printed);
    QCOMPARE(run(typed), printed);
    // Every row is refused before anything is sent.
    QCOMPARE(link.sim->commandCount(), 0);
}

void TestConsole::templates()
{
    // The folder is the operator's: never made by the program.
    QStringList printed = run("acqconf template");
    // Without a configurator folder the template cannot be written. The first paragraph is
    // skipped, and the folder must still be absent, since the command does not create it.
    QCOMPARE(printed.mid(1), QStringList({"\n[ACQCONF]: Unable to create template file !", exitLine("acqconf")}));
    QVERIFY(!QDir("configurator").exists());
    QVERIFY(QDir().mkdir("configurator"));

    QCOMPARE(run("acqconf template"),
             QStringList({"\n[ACQCONF]: template file \"configurator/ACQtemplate.txt\" created."}));
    // The template must equal, byte for byte, the default parameter list written by the same
    // writer.
    param_list_t defaults;
    init_acqconf_params(&defaults);
    QVERIFY(write_params_to_file("expected.txt", &defaults));
    QCOMPARE(TestFiles::Read("configurator/ACQtemplate.txt"), TestFiles::Read("expected.txt"));

    QCOMPARE(run("hwconf template hw.txt"), QStringList({"\n[HWCONF]: template file \"configurator/hw.txt\" created."}));
    param_list_t hw;
    init_hwconf_params(&hw);
    QVERIFY(write_params_to_file("expected.txt", &hw));
    QCOMPARE(TestFiles::Read("configurator/hw.txt"), TestFiles::Read("expected.txt"));

    QCOMPARE(run("timetable template"),
             QStringList({"\n[TIMETABLE]: Timetable template file \"configurator/Timetable_template.txt\" created."}));
    timetable_t table;
    // The timetable template parses back into five programs, each compared field by field.
    QCOMPARE(get_timetable_from_file("configurator/Timetable_template.txt", &table), 5);
    const time_program_t expected[] = {Program(2019, 7, 0, 0, 21, 1, 120, "July_CONF"),
                                       Program(2019, 0, 0, 0, 21, 1, 60, "ACQ_night"),
                                       Program(0, 0, 0, 5, 7, 2, 60, "MORNING"),
                                       Program(0, 0, 0, 0, 7, 2, 30, "MORNING"),
                                       Program(0, 0, 0, 0, 15, 0, 10, "Afternoon_ACQ")};
    for (int i = 0; i < 5; ++i)
        QCOMPARE(Fields(table[std::size_t(i)]), Fields(expected[i]));
    const QString text = QString::fromLatin1(TestFiles::Read("configurator/Timetable_template.txt"));
    QVERIFY(text.startsWith("// Timetable template\n\n// Time program parameters :\n\n// YEAR : "));
    QVERIFY(text.contains("\t// Everyday, launch an acquisition at 14h00 and at 14h30, using configuration "
                          "Afternoon_ACQ for 10 minutes each\n\n"));
    QCOMPARE(link.sim->commandCount(), 0);
}

void TestConsole::acqconfLoad()
{
    // Slot 0's values, renamed, are copied into slot 3, and slot 5 is emptied, so one load
    // succeeds and the other finds a free slot.
    std::vector<std::string> values = link.sim->snapshot().acqSlots[0].value();
    values[0] = "ACQ_THREE";
    link.sim->setSlot(3, values);
    link.sim->setSlot(5, std::nullopt);
    QVERIFY(QDir().mkdir("configurator"));

    // The word as typed goes into the command, the parse and the title.
    QStringList printed = run("acqconf load 03 three.txt");
    QCOMPARE(lines(link.sim->commands()), QStringList({"$SU;", "$ACQCONFread:03;"}));
    QVERIFY(printed.size() > 4);
    QCOMPARE(printed.mid(0, 3), QStringList({"\n[ACQCONF]: ", "Loaded KALMIRA Acquisition Configuration slot #03 :\n",
                                             "\tLoaded KALMIRA Acquisition Configuration slot #03 = ROOT"}));
    QCOMPARE(printed[3], QStringLiteral("\tConfiguration_name = ACQ_THREE"));
    QCOMPARE(printed.last(), QStringLiteral("\n[ACQCONF]: parameters successfully saved to configurator/three.txt."));
    param_list_t saved;
    init_acqconf_params(&saved);
    QCOMPARE(get_params_from_file("configurator/three.txt", &saved), int(saved.size()) - 1);
    QCOMPARE(GetConfigurationName(&saved), std::string("ACQ_THREE"));

    // A free slot: nothing shown, nothing saved.
    printed = run("acqconf load 5 five.txt");
    QCOMPARE(printed.mid(printed.size() - 2),
             QStringList({"\n[ERROR]: (acqconf_function) Error when processing KALMIRA response. Maybe slot #5 does not "
                          "have a valid configuration. Abort !",
                          exitLine("acqconf")}));
    // The failed load writes no file.
    QVERIFY(!QFileInfo::exists("configurator/five.txt"));
}

// An empty reply stands for a cancelled question. Only "yes" stores anything.
void TestConsole::storeAsksFirst_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("reply");
    QTest::newRow("acqconf, yes") << "acqconf" << "yes";
    QTest::newRow("acqconf, no") << "acqconf" << "no";
    QTest::newRow("hwconf, yes") << "hwconf" << "yes";
    QTest::newRow("hwconf, cancelled") << "hwconf" << "";
}

void TestConsole::storeAsksFirst()
{
    QFETCH(QString, command);
    QFETCH(QString, reply);
    const bool acq = command == "acqconf";
    QVERIFY(QDir().mkdir("configurator"));
    param_list_t set;
    if (acq) {
        init_acqconf_params(&set);
        // An empty string returned means the value was accepted.
        QCOMPARE(SetParamFromText(&set, "Configuration_name", "STORED"), std::string());
    } else {
        init_hwconf_params(&set);
        QCOMPARE(SetParamFromText(&set, "Camera_ref", "ZEM6LP0099"), std::string());
    }
    QVERIFY(write_params_to_file("configurator/in.txt", &set));
    // Slot 4 is emptied first, so a store into it can be told apart from one that did not happen.
    link.sim->setSlot(4, std::nullopt);
    const std::string cameraBefore = link.sim->hardwareValue("Camera_ref");

    answer = reply;
    const QStringList printed = run(acq ? "acqconf store 4 in.txt" : "hwconf store in.txt");
    const QString question = acq ? "Store these parameters into KALMIRA slot #4 ?" : "Store these parameters into KALMIRA ?";
    // The hook receives the question with " (type yes to accept)" added. The printed paragraph
    // also carries the ": " that ends the prompt.
    QCOMPARE(questions, QStringList{question + " (type yes to accept)"});
    const QString tag = acq ? "\n[ACQCONF]: " : "\n[HWCONF]: ";
    QVERIFY(printed.contains(tag + question + " (type yes to accept): "));
    QCOMPARE(printed[1], (acq ? QStringLiteral("Acquisition") : QStringLiteral("Hardware"))
                             + " Configuration loaded from configurator/in.txt :\n");
    const QString setLine = acq ? "$ACQCONFset:4," : "$HWCONFset:";
    // Only the set commands are kept; the reads and mode changes around them are not compared.
    const QStringList sent = lines(link.sim->commands()).filter(QRegularExpression("^\\$(ACQ|HW)CONFset"));
    if (reply == "yes") {
        QCOMPARE(printed.last(), QStringLiteral("\t\tParameters successfully stored."));
        // The wire line must be exactly the parameters serialised behind the set prefix, with ;
        // added.
        QCOMPARE(sent, QStringList{QString::fromStdString(write_params_to_string(setLine.toStdString(), &set)) + ";"});
        if (acq)
            QCOMPARE(link.sim->snapshot().acqSlots[4].value().at(0), std::string("STORED"));
        else
            QCOMPARE(link.sim->hardwareValue("Camera_ref"), std::string("ZEM6LP0099"));
    } else {
        QCOMPARE(printed.last(), QStringLiteral("\t\tParameters discarded."));
        QVERIFY(sent.isEmpty());
        QVERIFY(!link.sim->snapshot().acqSlots[4]);
        QCOMPARE(link.sim->hardwareValue("Camera_ref"), cameraBefore);
    }
}

void TestConsole::timetableStoreAndLoad_data()
{
    QTest::addColumn<QString>("reply");
    QTest::newRow("yes") << "yes";
    QTest::newRow("no") << "no";
}

void TestConsole::timetableStoreAndLoad()
{
    QFETCH(QString, reply);
    QVERIFY(QDir().mkdir("configurator"));
    const timetable_t table{Program(2024, 0, 0, 0, 7, 1, 30, "MORNING"), Program(0, 0, 0, 0, 15, 0, 10, "NOON")};
    QVERIFY(write_timetable_to_file("configurator/tt.txt", &table, "two programs"));
    // An old program is already stored, so "no" can be shown to leave it in place.
    link.sim->setTimePrograms({"2020,*,*,*,1,0,OLD,5"});

    answer = reply;
    const QStringList printed = run("timetable store tt.txt");
    QCOMPARE(questions, QStringList{"Program this Timetable into KALMIRA ? (type yes to accept)"});
    QCOMPARE(printed[0], QStringLiteral("\n[TIMETABLE]: Timetable loaded from configurator/tt.txt :\n"));
    const QStringList sent = lines(link.sim->commands()).filter("$TIMEPROG");
    if (reply == "no") {
        QCOMPARE(printed.last(), QStringLiteral("\t\tTimetable discarded."));
        QVERIFY(sent.isEmpty());
        QCOMPARE(link.sim->snapshot().timePrograms, std::vector<std::string>{"2020,*,*,*,1,0,OLD,5"});
        return;
    }
    QCOMPARE(printed.last(), QStringLiteral("\t\tTimetable successfully programmed."));
    // A store first clears the table with $TIMEPROGinit;, then adds each program in file order.
    QCOMPARE(sent, QStringList({"$TIMEPROGinit;",
                                QString::fromStdString(write_time_program_to_string("$TIMEPROGadd:", &table[0])) + ";",
                                QString::fromStdString(write_time_program_to_string("$TIMEPROGadd:", &table[1])) + ";"}));

    // Read back into a file.
    QCOMPARE(run("timetable load back.txt").last(),
             QStringLiteral("\n[TIMETABLE]: Timetable successfully saved to configurator/back.txt."));
    timetable_t back;
    QCOMPARE(get_timetable_from_file("configurator/back.txt", &back), 2);
    QCOMPARE(Fields(back[0]), Fields(table[0]));
    QCOMPARE(Fields(back[1]), Fields(table[1]));

    // More programs than the instrument holds: nothing asked, nothing sent.
    timetable_t many(129, table[0]);
    QVERIFY(write_timetable_to_file("configurator/many.txt", &many, "too many"));
    link.sim->clearLog();
    questions.clear();
    QCOMPARE(run("timetable store many.txt"),
             QStringList({"\n[TIMETABLE]: Too much time programs in Timetable file (129 for a maximum of 128). Abort !",
                          exitLine("timetable")}));
    QVERIFY(questions.isEmpty());
    QCOMPARE(link.sim->commandCount(), 0);
}

void TestConsole::getfileWritesBelowFilemanager()
{
    const std::string content = bytesOf("f2500", 2500);
    link.card->AddFile("/DATA/f2500.bin", content);
    link.card->AddFile("/LOG/day.log", "log line\n");

    const QStringList printed = run("getfile /DATA/f2500.bin");
    // The cursor is hidden with \033[?25l, the line is cleared, and the progress runs to 100%,
    // each "\b\b\b" backing over the previous three-character percentage. Then \033[?25h shows the
    // cursor again.
    const QStringList expected = networkLines("[GETFILE]")
        + QStringList{"\033[?25l", "\r\033[2K", "\tDownloading file /DATA/f2500.bin ", "( 2500 bytes ) :    ",
                      "\b\b\b33%", "\b\b\b66%", "\b\b\b100%", "\033[?25h", "\n[GETFILE]: EXIT !"};
    QCOMPARE(printed, expected);
    // The file lands under filemanager at its instrument path.
    QCOMPARE(TestFiles::Read("filemanager/DATA/f2500.bin"), QByteArray::fromStdString(content));
    const QStringList requests = lines(link.sim->commands()).filter("$PU:filedump");
    // One request, carrying the path, the local address, the port in decimal and the host's MAC.
    QCOMPARE(requests, QStringList{QString::asprintf("$PU:filedump,/DATA/f2500.bin,127.0.0.1,%d,%s;", link.port,
                                                     InterfaceCamera::HostMAC.c_str())});

    // Another instrument folder beside the first; the same path again replaces the file.
    QVERIFY(run("getfile /LOG/day.log").last() == "\n[GETFILE]: EXIT !");
    QCOMPARE(TestFiles::Read("filemanager/LOG/day.log"), QByteArray("log line\n"));
    // The same path fetched again replaces the file in place.
    link.card->AddFile("/DATA/f2500.bin", "new");
    QVERIFY(run("getfile /DATA/f2500.bin").last() == "\n[GETFILE]: EXIT !");
    QCOMPARE(TestFiles::Read("filemanager/DATA/f2500.bin"), QByteArray("new"));
}

void TestConsole::getfileEmptyAndMissingFiles()
{
    link.card->AddFile("/DATA/empty.txt", std::string());
    QStringList printed = run("getfile /DATA/empty.txt");
    // An empty file still reports 0 bytes and 100%, and an empty file is created.
    QVERIFY(printed.contains("( 0 bytes ) :    "));
    QVERIFY(printed.contains("\b\b\b100%"));
    QVERIFY(QFileInfo::exists("filemanager/DATA/empty.txt"));
    QCOMPARE(QFileInfo("filemanager/DATA/empty.txt").size(), 0);

    // No such file: told at once, not asked again, nothing written.
    link.sim->clearLog();
    printed = run("getfile /DATA/none.txt");
    // A file the card does not have is asked for once only, with no retry.
    QCOMPARE(lines(link.sim->commands()).filter("$PU:filedump").size(), 1);
    QVERIFY(printed.contains("\n[WARNING]: (getfile) /DATA/none.txt transfer failed !"));
    QCOMPARE(printed.mid(printed.size() - 2), QStringList({"\n[GETFILE]: EXIT !", exitLine("getfile")}));
    QVERIFY(!QFileInfo::exists("filemanager/DATA/none.txt"));
}

void TestConsole::getfileLostDatagramIsRetried()
{
    const std::string content = bytesOf("lost", 5000);
    link.card->AddFile("/DATA/lost.bin", content);
    // The scripted loss makes the first transfer incomplete, so the file is asked for a second
    // time and arrives whole.
    link.udp->Script(SimUdpFault{SimUdpFault::Lose, 1, 1});
    const QStringList printed = run("getfile /DATA/lost.bin");
    QCOMPARE(printed.filter("\tDownloading file /DATA/lost.bin ").size(), 2);
    QVERIFY(printed.contains(" -> file transmission was incomplete"));
    QCOMPARE(printed.last(), QStringLiteral("\n[GETFILE]: EXIT !"));
    QCOMPARE(lines(link.sim->commands()).filter("$PU:filedump").size(), 2);
    QCOMPARE(TestFiles::Read("filemanager/DATA/lost.bin"), QByteArray::fromStdString(content));
}

void TestConsole::getfileRefusesNames_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("error");
    // Read from the rows: the leading / is removed before the name is checked, so "/" becomes an
    // empty name. A ; is refused because the name goes out inside a command line.
    QTest::newRow("no name") << "getfile" << "\n[GETFILE]: Argument \"filename\" is missing ! EXIT !";
    QTest::newRow("up and out") << "getfile ../outside.txt"
                                << "\n[ERROR]: (getfile_function) Refused name \"../outside.txt\" : not a plain file name !";
    QTest::newRow("out through the root")
        << "getfile /DATA/../../outside.txt"
        << "\n[ERROR]: (getfile_function) Refused name \"DATA/../../outside.txt\" : not a plain file name !";
    QTest::newRow("separator in the command")
        << "getfile /DATA/a.txt;$PU:makefs"
        << "\n[ERROR]: (getfile_function) Refused file name \"/DATA/a.txt;$PU:makefs\" : it cannot be sent to KALMIRA !";
    QTest::newRow("the root itself") << "getfile /" << "\n[ERROR]: (getfile_function) Refused name \"\" : empty name !";
}

void TestConsole::getfileRefusesNames()
{
    QFETCH(QString, typed);
    QFETCH(QString, error);
    QCOMPARE(run(typed), QStringList({error, exitLine("getfile")}));
    // A refused name sends nothing and writes nothing outside the folder.
    QCOMPARE(link.sim->commandCount(), 0);
    QVERIFY(!QFileInfo::exists("outside.txt"));
}

void TestConsole::headerWaitEndsUnderShortDatagrams()
{
    // A socket of this test's own with a short time-out; the instrument sends
    // nothing while a stream of short datagrams keeps the socket busy.
    const eth_socket_state_t application = eth_set_socket_aside();
    std::string ip = "127.0.0.1", mac = "FF.FF.FF.FF.FF.FF";
    const int ownPort = TestUdp::FreePort();
    QCOMPARE(init_eth_socket(ip, ownPort, mac, 1 << 20, 200), 0);
    link.udp->Script(SimUdpFault{SimUdpFault::Silent, 0, 3});

    std::atomic<bool> stop{false};
    // Sends a 4-byte datagram to the test's socket every 5 ms. The 20 s bound ends the thread even
    // if stop is never set.
    std::thread noise([&] {
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(uint16_t(ownPort));
        QElapsedTimer limit;
        limit.start();
        while (!stop && limit.elapsed() < 20000) {
            sendto(fd, "abcd", 4, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ::close(fd);
    });
    QElapsedTimer t;
    t.start();
    bool ok = true;
    {
        TermCapture capture;
        ok = getfile("/DATA/never.bin", ip, ownPort, mac);
        // The silent attempt's answer is owed (the noise is none of it): the
        // unit is restarted to drop it, asked again, and, silent still, not
        // asked a third time.
        QCOMPARE(capture.paragraphs.filter(": transmission header not received before timeout").size(), 2);
        QCOMPARE(capture.paragraphs.filter("\n[WARNING]: (getfile) /DATA/never.bin transfer failed !").size(), 1);
    }
    const qint64 elapsed = t.elapsed();
    // The noise is stopped and joined before the application's socket is put back.
    stop = true;
    noise.join();
    eth_restore_socket(application);
    QVERIFY(!ok);
    // The bound shows that the stream of datagrams does not stretch the header waits.
    QVERIFY2(elapsed < 6000, qPrintable(QString::number(elapsed)));
}

void TestConsole::getfileAfterALostRequestRestartsTheUnit()
{
    // The application's socket is open, as from the program's start, with a
    // short time-out: the wait for the lost answer scales with it.
    const ReceiveTimeOut timeOut(300);
    const std::string content = bytesOf("late", 2500);
    link.card->AddFile("/DATA/late.bin", content);
    // The unit sends nothing, and the controller answers the request only
    // after the program gave up on the file's answer: while it works, the
    // answer may yet come and is waited for; then the unit is restarted.
    link.sim->addRule(SimRule("$PU:filedump").delay(300 * 2 + 100).times(1));
    link.udp->Script(SimUdpFault{SimUdpFault::Silent, 0, 1});
    const QStringList printed = run("getfile /DATA/late.bin");

    QCOMPARE(TestFiles::Read("filemanager/DATA/late.bin"), QByteArray::fromStdString(content));
    QCOMPARE(printed.last(), QStringLiteral("\n[GETFILE]: EXIT !"));
    // The operator reads each step as it happens, before the file comes.
    QCOMPARE(printed.filter("[INFO]"), QStringList({infoLine(kWaiting), infoLine(kRestarting)}));
    QVERIFY(printed.indexOf(infoLine(kRestarting)) < printed.indexOf("\b\b\b100%"));
    // The restart sets up the application's link, as the application's own does.
    const QString request = QString::asprintf("$PU:filedump,/DATA/late.bin,127.0.0.1,%d,%s;", link.port,
                                              InterfaceCamera::HostMAC.c_str());
    const QStringList wire = lines(link.sim->commands());
    // After the first request the unit is powered off and on, its link is set up in two steps with
    // address, port and MAC, and the file is asked for again.
    QCOMPARE(wire.mid(wire.indexOf(request)).filter(QRegularExpression("^\\$(POWERPUset|PU:ethlink|PU:filedump)")),
             QStringList({request, "$POWERPUset:0;", "$POWERPUset:1;", "$PU:ethlink,1;",
                          QString::asprintf("$PU:ethlink,2,127.0.0.1,%d,%s;", link.port, InterfaceCamera::HostMAC.c_str()),
                          request}));
}

void TestConsole::getfileOfASilentUnitEndsAfterOneRestart()
{
    // A socket of this test's own with a short time-out, the application's
    // put back however the test ends; the unit takes a while to start, and
    // never answers.
    struct OwnSocket {
        // OwnSocket puts the application's socket back even when a failed check returns early.
        const eth_socket_state_t application = eth_set_socket_aside();
        ~OwnSocket() { eth_restore_socket(application); }
    } own;
    std::string ip = "127.0.0.1", mac = "FF.FF.FF.FF.FF.FF";
    const int ownPort = TestUdp::FreePort();
    QCOMPARE(init_eth_socket(ip, ownPort, mac, 1 << 20, 200), 0);
    link.udp->Script(SimUdpFault{SimUdpFault::Silent, 0, 3});
    bool ok = true;
    QStringList printed;
    {
        TermCapture capture;
        // The unit on and its link up, as the file commands do first.
        QVERIFY(shell_start_processing_unit("[GETFILE]", true));
        // A 1500 ms start delay makes the restart take a while.
        link.sim->withState([](sim::SimState& st) { st.puStartMs = 1500; });
        capture.paragraphs.clear();
        link.sim->clearLog();
        ok = getfile("/DATA/never.bin", ip, ownPort, mac);
        printed = capture.paragraphs;
    }

    QVERIFY(!ok);
    // Silent even after the restart made for its own answer: not asked a third time.
    const QStringList wire = lines(link.sim->commands());
    // Two requests and a single power-off: the restart happens once.
    QCOMPARE(wire.filter("$PU:filedump").size(), 2);
    QCOMPARE(wire.filter("$POWERPUset:0;").size(), 1);
    // The controller answered at once: nothing more to wait for than the restart.
    QCOMPARE(printed.filter("[INFO]"), QStringList({infoLine(kRestarting)}));
    QCOMPARE(printed.mid(printed.size() - 3),
             QStringList({"\033[?25h", "\n[WARNING]: (getfile) /DATA/never.bin transfer failed !", ""}));
}

void TestConsole::getfileNotSentOwesNothing()
{
    const ReceiveTimeOut timeOut(200);
    // A path the console takes, whose request is longer than a command line:
    // it never goes out.
    QString path = "/LONG";
    for (int i = 0; i < 5; ++i)
        path += '/' + QString(200, QLatin1Char('d'));
    path += "/f.bin";
    const QString request = QString::asprintf("$PU:filedump,%s,127.0.0.1,%d,%s;", qPrintable(path), link.port,
                                              InterfaceCamera::HostMAC.c_str());
    QVERIFY(request.size() > int(comm_max_line));
    link.card->AddFile(path.toStdString(), "far\n");
    const QStringList refused = run("getfile " + path);
    QVERIFY(refused.contains(QStringLiteral("\n[WARNING]: (getfile) %1 transfer failed !").arg(path)));
    QCOMPARE(refused.last(), exitLine("getfile"));

    // Nothing of it is owed: the next file needs no restart.
    link.card->AddFile("/DATA/next.bin", bytesOf("next", 2500));
    const QStringList printed = run("getfile /DATA/next.bin");
    QCOMPARE(printed.last(), QStringLiteral("\n[GETFILE]: EXIT !"));
    QCOMPARE(TestFiles::Read("filemanager/DATA/next.bin"), QByteArray::fromStdString(bytesOf("next", 2500)));
    // No waiting or restart step was reported for either file.
    QCOMPARE((refused + printed).filter("[INFO]"), QStringList());
    const QStringList wire = lines(link.sim->commands());
    QCOMPARE(wire.filter("$POWERPUset:0;").size(), 0);
    // Only the second file's request reached the wire, and no restart happened.
    QCOMPARE(wire.filter("$PU:filedump").size(), 1);
}

void TestConsole::configSaveOnAFullDiskSaysWhy()
{
    QVERIFY(QDir().mkpath("configurator"));
    QStringList printed;
    {
        // The file size limit holds for this block only; active is false when it could not be set.
        FileSizeLimit limit(100);
        QVERIFY(limit.active);
        printed = run("hwconf template full.txt");
    }
    // With the file system's reason.
    const QRegularExpression failure("^\n\\[ERROR\\]: \\(write_params_to_file\\) Cannot write file \\S*configurator/full.txt : "
                                     + QRegularExpression::escape(FileSizeLimit::Reason()) + " !$");
    QVERIFY2(printed.filter(failure).size() == 1, qPrintable(printed.join('|')));
    // The failed save leaves no partial file.
    QVERIFY(!QFileInfo::exists("configurator/full.txt"));
}

void TestConsole::failedWriteLeavesNoFile()
{
    link.card->AddFile("/DATA/big.bin", bytesOf("big", 2500));
    QStringList printed;
    {
        // The write is cut short, as on a full disk.
        FileSizeLimit limit(1000);
        QVERIFY(limit.active);
        printed = run("getfile /DATA/big.bin");
    }

    // With the file system's reason.
    const QString failure = "\n[ERROR]: (getfile) Unable to write filemanager//DATA/big.bin : " + FileSizeLimit::Reason() + " !";
    QCOMPARE(printed.filter(failure).size(), 1);
    QCOMPARE(printed.last(), exitLine("getfile"));
    // No file is left, hidden temporary files included, so the failed download does not look done.
    QCOMPARE(QDir("filemanager/DATA").entryList(QDir::Files | QDir::Hidden), QStringList());

    // So a list names it again and it comes whole.
    TestFiles::Write("filemanager/list.txt", "/DATA/big.bin\n");
    link.sim->clearLog();
    // sddump fetches only what is missing, so the absent file is fetched again, this time whole.
    QCOMPARE(run("sddump list.txt").last(), QStringLiteral("\n[SDDUMP]: EXIT !"));
    QCOMPARE(TestFiles::Read("filemanager/DATA/big.bin"), QByteArray::fromStdString(bytesOf("big", 2500)));
}

void TestConsole::sdlistThenSddump()
{
    link.card->Clear();
    link.card->AddFile("SEQ/one.txt", "one\n");
    link.card->AddFile("SEQ/sub/two.txt", "two\n");
    const QStringList printed = run("sdlist");
    QCOMPARE(printed.mid(0, 4), networkLines("[SDLIST]"));
    QCOMPARE(printed.mid(4, 2), QStringList({"\n[SDLIST]: Updating and recovering the file list...", "Done !"}));
    QCOMPARE(printed.last(), QStringLiteral("\n[SDLIST]: EXIT !"));
    QVERIFY(lines(link.sim->commands()).contains("$PU:treeupdate;"));
    // The tree list holds the card's paths, one per line.
    QCOMPARE(TestFiles::Read("filemanager/tree.txt"), QByteArray("SEQ/one.txt\nSEQ/sub/two.txt\n"));

    // With no name, sddump reads filemanager/tree.txt.
    const QStringList dump = run("sddump");
    QCOMPARE(dump.mid(0, 2), QStringList({"\n[SDDUMP]: Trying to get the list of files to download from filemanager/tree.txt...",
                                          "Done!"}));
    QCOMPARE(dump.last(), QStringLiteral("\n[SDDUMP]: EXIT !"));
    QCOMPARE(TestFiles::Read("filemanager/SEQ/one.txt"), QByteArray("one\n"));
    QCOMPARE(TestFiles::Read("filemanager/SEQ/sub/two.txt"), QByteArray("two\n"));

    // What is here already is not asked for again.
    link.sim->clearLog();
    QCOMPARE(run("sddump").last(), QStringLiteral("\n[SDDUMP]: EXIT !"));
    QVERIFY(lines(link.sim->commands()).filter("$PU:filedump").isEmpty());

    QCOMPARE(run("sddump nothere.txt"),
             QStringList({"\n[SDDUMP]: Trying to get the list of files to download from filemanager/nothere.txt...",
                          "Failed. Maybe file does not exist.", exitLine("sddump")}));
}

void TestConsole::sddumpWithHostileList()
{
    TestFiles::Write("sentinel.txt", "keep");
    QVERIFY(QDir().mkdir("filemanager"));
    link.card->AddFile("OK/one.txt", "one\n");
    link.card->AddFile("OK/two.txt", "two\n");
    // The first line ends in CRLF and is still fetched. Four lines are refused: three climb out of
    // filemanager, and one carries a , and a command. The empty line is skipped, and the last line
    // is read without a newline.
    TestFiles::Write("filemanager/hostile.txt", "OK/one.txt\r\n"
                                                "../sentinel.txt\n"
                                                "/../sentinel.txt\n"
                                                "OK/../../sentinel.txt\n"
                                                "OK/two.txt,$PU:makefs\n"
                                                "\n"
                                                "OK/two.txt");
    const QStringList printed = run("sddump hostile.txt");
    // The four refused lines each print an error, and the command ends with the exit line because
    // of them.
    QCOMPARE(printed.filter("[ERROR]: (sddump_function) Refused ").size(), 4);
    QCOMPARE(printed.mid(printed.size() - 2), QStringList({"\n[SDDUMP]: EXIT !", exitLine("sddump")}));
    QCOMPARE(TestFiles::Read("sentinel.txt"), QByteArray("keep"));
    QCOMPARE(TestFiles::Read("filemanager/OK/one.txt"), QByteArray("one\n"));
    QCOMPARE(TestFiles::Read("filemanager/OK/two.txt"), QByteArray("two\n"));
    QCOMPARE(lines(link.sim->commands()).filter("$PU:filedump"),
             QStringList({QString::asprintf("$PU:filedump,OK/one.txt,127.0.0.1,%d,%s;", link.port, InterfaceCamera::HostMAC.c_str()),
                          QString::asprintf("$PU:filedump,OK/two.txt,127.0.0.1,%d,%s;", link.port, InterfaceCamera::HostMAC.c_str())}));
    QVERIFY(lines(link.sim->commands()).filter("makefs").isEmpty());
}

void TestConsole::sddumpEndsWithTheFileUnderWayOnSigterm()
{
    link.card->Clear();
    link.card->AddFile("SEQ/one.txt", "one\n");
    link.card->AddFile("SEQ/two.txt", "two\n");
    link.card->AddFile("SEQ/three.txt", "three\n");
    QVERIFY(QDir().mkdir("filemanager"));
    TestFiles::Write("filemanager/list.txt", "SEQ/one.txt\nSEQ/two.txt\nSEQ/three.txt\n");
    QStringList printed;
    int taken = 0;
    {
        QObject watcher; // SIGTERM is the program's own while this lives
        QMobelApplication::WatchTerminate(&watcher, [&taken] { ++taken; });
        // The signal comes while the first file is on its way; the command
        // holds the GUI thread, so the event loop only takes it afterwards.
        term_attach(&watcher, [&printed](const QString& paragraph) {
            printed << paragraph;
            if (paragraph.contains("Downloading file SEQ/one.txt"))
                std::raise(SIGTERM);
        }, [] {});
        console_send_line("sddump list.txt");
        // The command has returned before the event loop runs, so the watcher's call can only come
        // after it.
        term_detach();
        QTRY_COMPARE_WITH_TIMEOUT(taken, 1, 10000);
    }
    // The file under way comes whole; the rest of the list is not asked for.
    QCOMPARE(TestFiles::Read("filemanager/SEQ/one.txt"), QByteArray("one\n"));
    QVERIFY(!QFileInfo::exists("filemanager/SEQ/two.txt"));
    QVERIFY(!QFileInfo::exists("filemanager/SEQ/three.txt"));
    // Only the file under way was requested.
    QCOMPARE(lines(link.sim->commands()).filter("$PU:filedump").size(), 1);
    QCOMPARE(printed.mid(printed.size() - 3),
             QStringList({"\n[SDDUMP]: The program is ending, the rest of the list is not downloaded !",
                          "\n[SDDUMP]: EXIT !", exitLine("sddump")}));
}

void TestConsole::consoleDownloadsLeaveTheFileListWorking()
{
    // The file-transfer page's list, as its task runs it, after each console download.
    auto pageListWorks = [] {
        // Runs the page's list retrieval. It works when no network error is flagged and the known
        // sequence is found.
        FFileTransfert::RetrieveFileList(true);
        SdSequenceInfo entry;
        return !g_NetworkError && SdSequenceList::Find("SEQ_20240101_120000", entry);
    };
    link.card->AddSequence("ZEM6_SIM001/2024", "SEQ_20240101_120000", 2, {});
    link.card->AddFile("/DATA/a.txt", "a\n");
    QCOMPARE(run("getfile /DATA/a.txt").last(), QStringLiteral("\n[GETFILE]: EXIT !"));
    QVERIFY(pageListWorks());

    // A command naming another port has a socket of its own for its length.
    const int other = TestUdp::FreePort();
    // The extra words name an address and a port, and the progress paragraphs report that port.
    const QStringList printed = run(QStringLiteral("getfile /DATA/a.txt 127.0.0.1 %1").arg(other));
    QVERIFY(printed.contains("Done! IP = 127.0.0.1, Port = " + hexPort(other) + ", MAC = "
                             + QString::fromStdString(InterfaceCamera::HostMAC)));
    QCOMPARE(printed.last(), QStringLiteral("\n[GETFILE]: EXIT !"));
    // The request went to the other port, while the application's socket stays on the link's port.
    QCOMPARE(console->FileRequests().back().port, other);
    QCOMPARE(eth_local_port(), link.port);
    QVERIFY(pageListWorks());
}

// An empty reply counts as a wrong code. An empty makefsAnswer leaves the simulator's own answer,
// which is a success.
void TestConsole::sdformat_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("makefsAnswer");
    QTest::addColumn<QStringList>("tail");
    QTest::newRow("right code")
        << "code" << ""
        << QStringList{"\n[SDFORMAT]: Formatting... ", "Done !", "\tStorage capacity in Mb : 30436",
                       "\tFree capacity in Mb : 30436", "\tFile system type : FAT32", "\tCluster size in Kb : 32"};
    QTest::newRow("wrong code") << "wrong code" << ""
                                << QStringList{"\n[SDFORMAT]: Wrong code, the SD card was not formatted.",
                                               exitLine("sdformat")};
    QTest::newRow("no code") << "" << ""
                             << QStringList{"\n[SDFORMAT]: Wrong code, the SD card was not formatted.", exitLine("sdformat")};
    QTest::newRow("format failed") << "code" << "[PU]:$makefs:FAILED,5;\n"
                                   << QStringList{"\n[SDFORMAT]: Formatting... ", "Failed with error 5 !",
                                                  exitLine("sdformat")};
    QTest::newRow("unexpected answer") << "code" << "[PU]:$makefs:OK;\n"
                                       << QStringList{"\n[SDFORMAT]: Formatting... ", "Failed with unexpected answer !",
                                                      exitLine("sdformat")};
}

void TestConsole::sdformat()
{
    QFETCH(QString, reply);
    QFETCH(QString, makefsAnswer);
    QFETCH(QStringList, tail);
    if (!makefsAnswer.isEmpty())
        link.sim->addRule(SimRule("$PU:makefs;").answer(makefsAnswer.toStdString()));
    const int formatsBefore = link.sim->snapshot().card.formatCount;
    answer = reply;
    const QStringList printed = run("sdformat");
    QCOMPARE(printed.mid(0, 2), QStringList({"\n[SDFORMAT]: Initializing Processing Unit...", "PU is ready!"}));
    // The printed prompt shows the code in green. The question the hook receives carries no colour
    // and no trailing blank.
    const QRegularExpressionMatch code =
        QRegularExpression("^\nAre you sure you want to format the SD card \\? Enter code \033\\[92m(\\d{4})\033\\[m to "
                           "proceed : $")
            .match(printed.value(2));
    QVERIFY2(code.hasMatch(), qPrintable(printed.value(2)));
    QCOMPARE(questions, QStringList{"Are you sure you want to format the SD card ? Enter code " + code.captured(1)
                                    + " to proceed :"});
    QCOMPARE(printed.mid(3), tail);
    const bool sent = lines(link.sim->commands()).contains("$PU:makefs;");
    QCOMPARE(sent, reply == "code");
    // The card's format count rises only with the right code and the simulator's own answer.
    QCOMPARE(link.sim->snapshot().card.formatCount, formatsBefore + (reply == "code" && makefsAnswer.isEmpty() ? 1 : 0));
}

void TestConsole::busyInstrumentIsRefused()
{
    // HeldInstrument holds the instrument as a download would. Every command, raw lines and serial
    // reads included, is refused with the same message until it is released.
    HeldInstrument worker;
    const QString busy = "The instrument is busy with a download; try again when it ends.";
    QCOMPARE(run("su"), QStringList({"\n[ERROR]: (SU_function) " + busy, exitLine("su")}));
    QCOMPARE(run("$stop;"), QStringList({"\n[ERROR]: (ZarUZazad) " + busy}));
    QCOMPARE(run("getfile /DATA/a.txt"), QStringList({"\n[ERROR]: (getfile_function) " + busy, exitLine("getfile")}));
    {
        TermCapture capture;
        console_read_serial();
        QCOMPARE(capture.paragraphs, QStringList({"\n[ERROR]: (ZarUZazad) " + busy}));
    }
    worker.Release();
    // Nothing reached the wire while the instrument was held.
    QCOMPARE(link.sim->commandCount(), 0);
}

void TestConsole::terminalDialog()
{
    DlgSerialTerminal::Show();
    QVERIFY(g_SerialTerminal);
    QVERIFY(g_SerialTerminalOpen);
    QVERIFY(g_SerialTerminal->isVisible());
    QVERIFY(g_SerialTerminal->isModal());
    QCOMPARE(g_SerialTerminal->windowTitle(), QStringLiteral("KalOS Terminal"));
    auto* command = g_SerialTerminal->findChild<QComboBox*>("edCommand");
    auto* view = g_SerialTerminal->findChild<QPlainTextEdit*>("Term");
    QVERIFY(command && view);
    // Five presets, and the first is selected.
    QCOMPARE(command->count(), 5);
    QCOMPARE(command->currentText(), QStringLiteral("acqconf load 0"));
    // The command box has the keyboard, its preset selected: what the
    // operator types replaces it.
    QVERIFY(QTest::qWaitForWindowActive(g_SerialTerminal));
    QCOMPARE(QApplication::focusWidget(), command);
    QCOMPARE(command->lineEdit()->selectedText(), QStringLiteral("acqconf load 0"));
    // "File UpLoad" opens the free upload of configuration files over the terminal.
    g_SerialTerminal->findChild<QPushButton*>("btFileUpload")->click();
    QVERIFY(FParamFreeFile::s_Instance && FParamFreeFile::s_Instance->isVisible());
    QCOMPARE(FParamFreeFile::s_Instance->windowTitle(), QStringLiteral("Free file transfert"));
    FParamFreeFile::s_Instance->hide();

    // The first preset as it stands.
    g_SerialTerminal->findChild<QPushButton*>("BtSend")->click();
    QStringList shown = view->toPlainText().split('\n');
    QCOMPARE(shown.value(0), QStringLiteral("[ME] acqconf load 0"));
    QVERIFY(shown.contains("Loaded KALMIRA Acquisition Configuration slot #0 :"));
    QCOMPARE(lines(link.sim->commands()), QStringList({"$SU;", "$ACQCONFread:0;"}));

    // A line typed and confirmed with Enter is sent, and kept in the list.
    command->setEditText(QString());
    QTest::keyClicks(command->lineEdit(), "help su");
    QTest::keyClick(command->lineEdit(), Qt::Key_Return);
    QVERIFY(view->toPlainText().endsWith("[ME] help su\n\n[SU]: su command help\n\n\tDescription : Put KALMIRA into "
                                         "Super-User mode\n\n\tUsage :\n\n\t\tsu - Put KALMIRA into Super-User mode\n"));
    // The typed line is added after the five presets, at index 5.
    QCOMPARE(command->findText("help su"), 5);

    // clear empties the view, its own echo too.
    command->setEditText("clear");
    g_SerialTerminal->findChild<QPushButton*>("BtSend")->click();
    QCOMPARE(view->toPlainText(), QString());

    // Read Serial Port shows what the line delivers.
    link.sim->sendUnasked("$hello;\n");
    g_SerialTerminal->findChild<QPushButton*>("btReadSerial")->click();
    QCOMPARE(view->toPlainText(), QStringLiteral("[Raw]$hello;"));

    // Closed: output goes to the trace; reopened: same text, presets not added again.
    g_SerialTerminal->findChild<QPushButton*>("btClose")->click();
    QVERIFY(!g_SerialTerminalOpen);
    QVERIFY(!g_SerialTerminal->isVisible());
    // Text printed while the terminal is closed does not reach its view.
    term_print("while closed\n");
    QCoreApplication::processEvents();
    QCOMPARE(view->toPlainText(), QStringLiteral("[Raw]$hello;"));
    DlgSerialTerminal::Show();
    // Reopening keeps the typed line and does not add the presets again: 5 + 1 = 6.
    QCOMPARE(command->count(), 6);
    QCOMPARE(view->toPlainText(), QStringLiteral("[Raw]$hello;"));
    term_print("open again\n");
    QCOMPARE(view->toPlainText(), QStringLiteral("[Raw]$hello;\nopen again"));

    // Reopened, the keys go to the command box again and replace its line;
    // Enter sends what was typed.
    QVERIFY(QTest::qWaitForWindowActive(g_SerialTerminal));
    link.sim->clearLog();
    QTest::keyClicks(QApplication::focusWidget(), "help su");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(view->toPlainText().startsWith("[Raw]$hello;\nopen again\n[ME] help su\n\n[SU]: su command help"));
    // "help su" prints help and sends nothing.
    QCOMPARE(link.sim->commandCount(), 0);
    g_SerialTerminal->findChild<QPushButton*>("btClose")->click();
}

void TestConsole::enterSendsAfterAClickedClose()
{
    DlgSerialTerminal::Show();
    QVERIFY(QTest::qWaitForWindowActive(g_SerialTerminal));
    auto* command = g_SerialTerminal->findChild<QComboBox*>("edCommand");
    auto* view = g_SerialTerminal->findChild<QPlainTextEdit*>("Term");
    // Closed by a mouse click, which gives Close the focus: the reopened
    // terminal hands it the focus again, and the default button's place.
    QTest::mouseClick(g_SerialTerminal->findChild<QPushButton*>("btClose"), Qt::LeftButton);
    QVERIFY(!g_SerialTerminal->isVisible());

    DlgSerialTerminal::Show();
    QVERIFY(QTest::qWaitForWindowActive(g_SerialTerminal));
    QWidget* keys = g_SerialTerminal->focusWidget();
    QCOMPARE(keys, command);
    link.sim->clearLog();
    QTest::keyClicks(keys, "datareq");
    QTest::keyClick(keys, Qt::Key_Return);
    // Enter sent the line and the terminal stayed open.
    QVERIFY(g_SerialTerminal->isVisible());
    QVERIFY(g_SerialTerminalOpen);
    QCOMPARE(command->currentText(), QStringLiteral("datareq"));
    QVERIFY2(view->toPlainText().contains("[ME] datareq\n\n[DATAREQ]: Initializing Processing Unit..."),
             qPrintable(view->toPlainText()));
    QVERIFY(link.sim->commandCount() > 0);
    g_SerialTerminal->findChild<QPushButton*>("btClose")->click();
}

ZEM_TEST_MAIN(TestConsole)
#include "test_console.moc"
