// The live camera view against the simulated instrument (serial line and UDP
// frames through the program's own code): what each tick sends, what it
// shows, how it saves frames and their twin files, and when it refuses.
#include "SimUdpCard.h"
#include "SimUdpServer.h"
#include "SimulatedLink.h"

#include "core/PelTraceMgrDispatcher.h"
#include "instrument/InstrumentLock.h"
#include "instrument/InterfaceCamera.h"
#include "instrument/InterfaceCameraDownload.h"
#include "instrument/EthOwedAnswers.h"
#include "instrument/comm.h"
#include "instrument/modes.h"
#include "mainwindow/DlgLiveCamera.h"
#include "mainwindow/LiveFrameSaver.h"
#include "mainwindow/LiveView.h"
#include "project/CThWorker.h"
#include "project/Project.h"
#include "project/SequenceRetrieval.h"

#include "BoxCapture.h"
#include "FileSizeLimit.h"
#include "HeldInstrument.h"
#include "KillPoint.h"
#include "ProjectSnapshot.h"
#include "QtTestStd.h"
#include "ReceiveTimeOut.h"
#include "SyncLog.h"
#include "TestFiles.h"
#include "TestProject.h"
#include "TestSandbox.h"
#include "WorkerIdle.h"

#include <QDir>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <opencv2/imgcodecs.hpp>

#include <atomic>
#include <cmath>
#include <memory>

using sim::Model;

Q_DECLARE_METATYPE(SimUdpFault)

namespace {
template <class T>
T* child(const char* name)
{
    T* w = g_DlgLiveCamera ? g_DlgLiveCamera->findChild<T*>(QLatin1String(name)) : nullptr;
    if (!w)
        qFatal("no child %s", name);
    return w;
}

void check(const char* radio)
{
    child<QRadioButton>(radio)->setChecked(true);
}

QStringList filesIn(const QString& folder, const QString& pattern)
{
    return QDir(folder).entryList({ pattern }, QDir::Files, QDir::Name);
}

QString twinValue(const QString& path, const char* key)
{
    return QSettings(path, QSettings::IniFormat).value(QLatin1String(key)).toString();
}

// A save as the dialog asks it, in the open project.
LiveSaveRequest saveRequest(bool driven, const QString& baseName, const QString& extension)
{
    LiveSaveRequest r;
    r.driven = driven;
    r.baseName = baseName;
    r.extension = extension;
    r.projectPath = g_Project->path;
    r.projectName = g_Project->folderName;
    return r;
}

// One save on a disk with room for `room` bytes a file.
bool saveOnAFullDisk(rlim_t room, cv::Mat& frame, const LiveSaveRequest& request, LiveView& view, QString* error)
{
    const FileSizeLimit limit(room);
    if (!limit.active)
        qFatal("the file size limit could not be set");
    return LiveFrameSaver::Save(frame, request, view, error);
}

// Switch-offs of the processing unit sent from the operator's (GUI) thread
// while a SwitchOffWatch lives.
std::atomic<int> g_switchOffsOnTheOperatorsThread { 0 };

class SwitchOffWatch {
public:
    SwitchOffWatch()
        : saved(comm_send_cb)
    {
        g_switchOffsOnTheOperatorsThread = 0;
        comm_send_cb = [](const std::string& line) {
            if (line == "$POWERPUset:0;" && QThread::currentThread() == QCoreApplication::instance()->thread())
                ++g_switchOffsOnTheOperatorsThread;
        };
    }
    ~SwitchOffWatch() { comm_send_cb = saved; }
    SwitchOffWatch(const SwitchOffWatch&) = delete;
    SwitchOffWatch& operator=(const SwitchOffWatch&) = delete;

private:
    comm_callback_t saved;
};

// The serial line closed while it lives, opened again after.
class ClosedSerialLine {
public:
    explicit ClosedSerialLine(std::string path)
        : device(std::move(path))
    {
        close_comm();
    }
    ~ClosedSerialLine() { init_comm(device, 38400); }
    ClosedSerialLine(const ClosedSerialLine&) = delete;
    ClosedSerialLine& operator=(const ClosedSerialLine&) = delete;

private:
    std::string device;
};

// A frame of noise, which no image format makes much smaller.
cv::Mat noise(int side)
{
    cv::Mat m(side, side, CV_8UC1);
    cv::randu(m, 0, 256);
    return m;
}
}

class TestLiveCamera : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void fitKeepsTheAspect_data();
    void fitKeepsTheAspect();
    void ticksSendOnlyWhatChanged();
    void informationText();
    void lostHeaderCountsKOAndKeepsTheStatistics();
    void lostFrameShowsFramesAgainWithoutAReboot_data();
    void lostFrameShowsFramesAgainWithoutAReboot();
    void restartRunsOffTheOperatorsThread_data();
    void restartRunsOffTheOperatorsThread();
    void settingsGoAgainAfterARestartElsewhere();
    void unsentFrameRequestOwesNothing();
    void stopDuringTheFirstFrameIsFinal();
    void startKeepsThePanelWidth();
    void refusedWhileTheWorkerHoldsTheInstrument();

    void manualSavingWritesATwinPerChange();
    void twinKeepsThePresetLastSent();
    void failedTwinIsWrittenWithTheNextFrame();
    void justOneSavesTheNextGoodFrame();
    void drivenSaving_data();
    void drivenSaving();
    void failedSaveIsNotCounted_data();
    void failedSaveIsNotCounted();
    void frameWithoutItsTwinIsCounted();
    void twinOnAFullDiskSaysWhy();
    void frameOnAFullDiskLeavesNothing_data();
    void frameOnAFullDiskLeavesNothing();
    void frameTakesItsNameInOneDurableRename();
    void manualSavingNeedsAProject();

private:
    // Opens the dialog as the menu does and clears the line's log.
    void open();
    // One tick, as the timer would run it; the timer it arms is stopped.
    void tick();
    // Start: the run's first tick, then stopped so the test drives the ticks.
    void start();
    // Ticks, each after the worker is idle, until a frame shows; at most `ticks`.
    void tickUntilAFrame(int ticks);
    // The bytes of the last frame the simulator sent (the rest of the frame is zero).
    cv::Mat lastFrame() const;

    SimulatedLink link;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<BoxCapture> boxes;
    int64_t frameBytes = 8192;
    std::atomic<int> saveErrors { 0 }; // Error traces of the live view
};

void TestLiveCamera::initTestCase()
{
    connect(PelTraceMgrDispatcher::Instance(), &PelTraceMgrDispatcher::NewMessage, this, [this](PelTraceMgrMsgPtr m) {
        if (m->level == PelTraceMgrLevel::Error && m->module == QLatin1String("LiveCamera"))
            ++saveErrors;
    }, Qt::DirectConnection);
    QVERIFY(link.Open());
    QCOMPARE(pu_power(true), 2); // supervisor mode, LP, unit powered
    if (!g_Project)
        g_Project = new Project(nullptr);
    // What the view cannot settle on the operator's thread goes to the worker.
    if (!g_Worker)
        g_Worker = new CThWorker();
    SequenceRetrieval::RegisterTasks();
}

void TestLiveCamera::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir::setCurrent(dir->path()));
    boxes = std::make_unique<BoxCapture>();
    saveErrors = 0;
    link.udp->ClearFaults();
    link.udp->SetRate(0);
    // A short frame keeps saving fast; the rest of the frame is zero.
    frameBytes = 8192;
    link.udp->SetFrameSize(frameBytes);
    link.sim->clearRules();
    link.sim->withState([](sim::SimState& st) { st.puStartMs = 0; });
    const QString project = TestProject::Make(dir->path(), "zem6_sn0042_2024_live");
    QDir().mkpath(project + "/livecamera");
    g_Project->Load(project, true);
}

void TestLiveCamera::cleanup()
{
    if (g_DlgLiveCamera) {
        g_DlgLiveCamera->StartStopLive(0);
        g_DlgLiveCamera->hide();
        // What a test changed is not the next one's business.
        check("rbManual");
        check("rbSaveFileNo");
        check("rbShowMireNo");
        check("rbLightCorrectNo");
        child<QSpinBox>("edGain")->setValue(0);
        child<QSpinBox>("edBlackLevel")->setValue(0);
        child<QDoubleSpinBox>("edExposure")->setValue(1000);
    }
    boxes.reset();
    g_Project->Load(QString(), true);
    QDir::setCurrent(TestSandbox::Root());
    dir.reset();
}

void TestLiveCamera::cleanupTestCase()
{
    link.Close();
}

void TestLiveCamera::open()
{
    DlgLiveCamera::Show();
    QVERIFY(g_DlgLiveCamera && g_DlgLiveCamera->isVisible());
    QVERIFY(link.udp->WaitIdle(5000));
    link.sim->clearLog();
}

void TestLiveCamera::tick()
{
    g_DlgLiveCamera->on_Timer1TimeOut();
    g_DlgLiveCamera->StartStopLive(0);
    QVERIFY(link.udp->WaitIdle(5000));
}

void TestLiveCamera::start()
{
    g_DlgLiveCamera->StartStopLive(1);
    QVERIFY(g_DlgLiveCamera->IsRunning());
    g_DlgLiveCamera->StartStopLive(0);
    QVERIFY(link.udp->WaitIdle(5000));
}

void TestLiveCamera::tickUntilAFrame(int ticks)
{
    const int shown = g_DlgLiveCamera->View().okCount;
    for (int i = 0; i < ticks && g_DlgLiveCamera->View().okCount == shown; ++i) {
        QVERIFY(WaitForWorkerIdle());
        tick();
    }
}

cv::Mat TestLiveCamera::lastFrame() const
{
    const std::string bytes = SimUdpCard::Generate(SimUdpServer::FrameName(link.udp->FramesSent()), frameBytes);
    cv::Mat m = cv::Mat::zeros(InterfaceCamera::FrameRows, InterfaceCamera::FrameColumns, CV_8UC1);
    std::copy(bytes.begin(), bytes.end(), m.data);
    return m;
}

void TestLiveCamera::fitKeepsTheAspect_data()
{
    QTest::addColumn<QSize>("label");
    QTest::addColumn<QSize>("shown");
    QTest::newRow("wide label: the height rules") << QSize(800, 600) << QSize(719, 600);
    QTest::newRow("tall label: the width rules") << QSize(600, 800) << QSize(600, 500);
}

void TestLiveCamera::fitKeepsTheAspect()
{
    QFETCH(QSize, label);
    QFETCH(QSize, shown);
    QCOMPARE(LiveView::FitInto(cv::Size(2464, 2056), label), shown);
}

void TestLiveCamera::ticksSendOnlyWhatChanged()
{
    open();
    start();
    const std::string ethlink = "$PU:ethlink,2,127.0.0.1," + std::to_string(link.port) + "," + InterfaceCamera::HostMAC + ";";
    // The first frame of a run asks the unit for its link first.
    QCOMPARE(link.sim->commands(), (std::vector<std::string> { "$PU:imgparamset,0,0,1000.00;", "$TSread;", ethlink,
                                                           "$PU:framedump,0,0;" }));
    link.sim->clearLog();
    tick();
    QCOMPARE(link.sim->commands(), (std::vector<std::string> { "$TSread;", "$PU:framedump,0,0;" }));

    child<QSpinBox>("edBlackLevel")->setValue(120);
    check("rbLightFlashYes");
    tick();
    tick();
    QCOMPARE(link.sim->countOf("$PU:imgparamset,120,0,1000.00;"), 1);
    QCOMPARE(link.sim->countOf("$PU:framedump,1,0;"), 2);

    // A preset is sent when it changes to another curve; 0 keeps the camera's.
    for (int preset : { 3, 0, 3 }) {
        child<QSpinBox>("edFctTranfer")->setValue(preset);
        tick();
    }
    QCOMPARE(link.sim->countOf("$PU:transferfunc,"), 1);
    QCOMPARE(link.sim->countOf(LiveView::PresetLine(3)), 1);
    QCOMPARE(link.sim->countOf("$PU:imgparamset"), 1);
}

void TestLiveCamera::informationText()
{
    open();
    child<QSpinBox>("edGain")->setValue(123);
    // A text that is no number, as while the operator types, counts as the least exposure.
    child<QDoubleSpinBox>("edExposure")->findChild<QLineEdit*>()->setText("abc");
    start();
    QVERIFY(link.sim->countOf("$PU:imgparamset,0,123,13.78;") == 1);

    // The statistics of the whole frame as received.
    const cv::Mat f = lastFrame();
    double sum = 0, squares = 0, lo = 255, hi = 0;
    for (int i = 0; i < int(f.total()); ++i) {
        const double v = f.data[i];
        sum += v;
        squares += v * v;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    const double mean = sum / double(f.total());
    const double sd = std::sqrt(squares / double(f.total()) - mean * mean);
    const QString expected = "Acquisition Parameters\nExposure time = 13.78 microseconds \n"
                             "Gain = 12.3 dB \nBlack level = 0 (12 bits)\nTransfert Fct : CURRENT\n"
                             "Image OK=1 , KO=0  , Temperature=21.50 \n"
        + QString::asprintf("Mean level=%.2f   Std dev=%.2f   Min=%3.0f   Max=%3.0f \n", mean, sd, lo, hi);
    QCOMPARE(child<QLabel>("lblData")->text(), expected);
    QCOMPARE(child<QLabel>("lblDisplayed")->text(), QString("1 Images displayed"));
    QVERIFY(!child<QLabel>("lblImg")->pixmap(Qt::ReturnByValue).isNull());
}

void TestLiveCamera::lostHeaderCountsKOAndKeepsTheStatistics()
{
    open();
    start();
    const double mean = g_DlgLiveCamera->View().mean;
    QVERIFY(!child<QLabel>("lblImg")->pixmap(Qt::ReturnByValue).isNull());

    link.udp->Script({ SimUdpFault::LoseHeader, 0, 1 });
    tick();
    QCOMPARE(g_DlgLiveCamera->View().koCount, 1);
    QCOMPARE(g_DlgLiveCamera->View().okCount, 1);
    QVERIFY(child<QLabel>("lblImg")->pixmap(Qt::ReturnByValue).isNull());
    QCOMPARE(g_DlgLiveCamera->View().mean, mean);
    QVERIFY(child<QLabel>("lblData")->text().contains("Image OK=1 , KO=1"));

    // The next good frame shows again.
    tick();
    QCOMPARE(g_DlgLiveCamera->View().okCount, 2);
    QVERIFY(!child<QLabel>("lblImg")->pixmap(Qt::ReturnByValue).isNull());
}

void TestLiveCamera::lostFrameShowsFramesAgainWithoutAReboot_data()
{
    QTest::addColumn<SimUdpFault>("fault");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<int>("restarts");
    // A frame in one datagram of 8192 bytes; with 16 more, a last datagram as
    // long as a header, which could pass for the next frame's.
    QTest::newRow("the frame request not answered") << SimUdpFault { SimUdpFault::Silent, 0, 1 } << qint64(8192) << 1;
    QTest::newRow("a datagram of the frame lost") << SimUdpFault { SimUdpFault::Lose, 0, 1 } << qint64(8192) << 0;
    QTest::newRow("the frame's last 16 bytes lost") << SimUdpFault { SimUdpFault::Lose, 1, 1 } << qint64(8208) << 1;
}

void TestLiveCamera::lostFrameShowsFramesAgainWithoutAReboot()
{
    // What the instrument owes of a frame given up on comes, or the unit is
    // restarted so that it never does: a later tick shows a frame.
    QFETCH(SimUdpFault, fault);
    QFETCH(qint64, bytes);
    QFETCH(int, restarts);
    const ReceiveTimeOut timeOut(500);
    frameBytes = bytes;
    link.udp->SetFrameSize(frameBytes);
    open();
    start();
    QCOMPARE(g_DlgLiveCamera->View().okCount, 1);
    link.udp->Script(fault);
    tick();
    QCOMPARE(g_DlgLiveCamera->View().koCount, 1);
    // A tick that finds an answer owed past its time asks nothing and leaves
    // it to the worker; no frame is counted meanwhile.
    tickUntilAFrame(10);
    QCOMPARE(g_DlgLiveCamera->View().okCount, 2);
    QCOMPARE(g_DlgLiveCamera->View().koCount, 1);
    QVERIFY(!child<QLabel>("lblImg")->pixmap(Qt::ReturnByValue).isNull());
    QCOMPARE(g_DlgLiveCamera->View().mean, cv::mean(lastFrame())[0]);
    QCOMPARE(link.sim->countOf("$POWERPUset:0;"), restarts);
    QCOMPARE(link.sim->countOf("$SUreboot;"), 0);
    // After a restart the settings go again before the frame shown.
    QCOMPARE(link.sim->countOf("$PU:imgparamset,"), 1 + restarts);
}

void TestLiveCamera::restartRunsOffTheOperatorsThread_data()
{
    QTest::addColumn<bool>("saysOff");
    QTest::newRow("a unit that takes 3 s to start") << true;
    // Its restart fails on the worker, again at each hand-over, until the
    // unit says it again.
    QTest::newRow("a unit that never says it is off") << false;
}

void TestLiveCamera::restartRunsOffTheOperatorsThread()
{
    // The unit is restarted by the worker while the ticks go on: each tick
    // meanwhile asks nothing, says why no frame shows, and ends at once.
    QFETCH(bool, saysOff);
    const ReceiveTimeOut timeOut(500);
    link.sim->withState([](sim::SimState& st) { st.puStartMs = 3000; });
    open();
    start();
    link.udp->Script({ SimUdpFault::Silent, 0, 1 });
    if (!saysOff)
        link.sim->addRule(sim::SimRule("$PUready;").answer("$PUready:KO;\n").times(2));
    const SwitchOffWatch watch;
    tick();
    tick();
    // The tick that found the answer owed past its time left the restart to the worker.
    QCOMPARE(g_switchOffsOnTheOperatorsThread.load(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(link.sim->countOf("$POWERPUset:0;") >= 1, 10000);
    const int frameRequests = link.sim->countOf("$PU:framedump,");
    tick();
    if (saysOff)
        QCOMPARE(link.sim->countOf("$PU:alive;"), 0); // the unit is still starting
    QCOMPARE(child<QLabel>("lblImg")->text(), DlgLiveCamera::SettlingText());
    QCOMPARE(link.sim->countOf("$PU:framedump,"), frameRequests);
    QCOMPARE(g_DlgLiveCamera->View().okCount, 1);
    if (!saysOff) {
        // Each hand-over tries again; nothing is left for the operator to lift.
        QVERIFY(WaitForWorkerIdle());
        QVERIFY(g_Worker->StatusText().startsWith("Error : settleunit"));
        QVERIFY(g_Worker->StatusText().contains(QString::fromStdString(EthOwedAnswers::UnsettledText())));
    }
    tickUntilAFrame(10);
    QCOMPARE(g_DlgLiveCamera->View().okCount, 2);
    QCOMPARE(link.sim->countOf("$POWERPUset:0;"), saysOff ? 1 : 3);
    QCOMPARE(g_switchOffsOnTheOperatorsThread.load(), 0);
    QCOMPARE(g_DlgLiveCamera->View().mean, cv::mean(lastFrame())[0]);
}

void TestLiveCamera::settingsGoAgainAfterARestartElsewhere()
{
    // A download between two ticks restarts the unit to drop an answer it
    // owed: the camera has its own settings again, so the next tick sends
    // the operator's before it asks a frame.
    const ReceiveTimeOut timeOut(500);
    open();
    child<QSpinBox>("edGain")->setValue(123);
    start();
    tick();
    QCOMPARE(link.sim->countOf("$PU:imgparamset,0,123,1000.00;"), 1);
    link.udp->Script({ SimUdpFault::Silent, 0, 1 });
    QVERIFY(InterfaceCamera::GetFile(SimUdpCard::TreeName) == link.card->Contents(SimUdpCard::TreeName));
    QCOMPARE(link.sim->countOf("$POWERPUset:0;"), 1);
    link.sim->clearLog();
    tick();
    QCOMPARE(g_DlgLiveCamera->View().okCount, 3);
    const std::vector<std::string> sent = link.sim->commands();
    const auto settings = std::find(sent.begin(), sent.end(), "$PU:imgparamset,0,123,1000.00;");
    const auto frame = std::find_if(sent.begin(), sent.end(), [](const std::string& l) { return l.rfind("$PU:framedump,", 0) == 0; });
    QVERIFY(settings != sent.end());
    QVERIFY(settings < frame);
}

void TestLiveCamera::unsentFrameRequestOwesNothing()
{
    // A frame request that never left owes nothing: the next tick asks a
    // frame and shows it, with no settling and no restart.
    const ReceiveTimeOut timeOut(500);
    open();
    start();
    {
        const ClosedSerialLine closed(link.sim->devicePath());
        tick();
    }
    QVERIFY(is_comm_open());
    QCOMPARE(g_DlgLiveCamera->View().koCount, 1);
    QCOMPARE(link.sim->countOf("$PU:framedump,"), 1);
    tick();
    QCOMPARE(g_DlgLiveCamera->View().okCount, 2);
    QCOMPARE(g_DlgLiveCamera->View().koCount, 1);
    QVERIFY(!LiveView::Settling());
    QCOMPARE(g_DlgLiveCamera->View().mean, cv::mean(lastFrame())[0]);
    QCOMPARE(link.sim->countOf("$POWERPUset:0;"), 0);
}

void TestLiveCamera::stopDuringTheFirstFrameIsFinal()
{
    open();
    // The operator presses again while the first frame of the run is coming.
    QObject guard; // a press that never came goes with this test
    QMetaObject::invokeMethod(&guard, [] { g_DlgLiveCamera->StartStopLive(-1); }, Qt::QueuedConnection);
    g_DlgLiveCamera->StartStopLive(1);
    QVERIFY(!g_DlgLiveCamera->IsRunning());
    QVERIFY(!g_DlgLiveCamera->findChild<QTimer*>()->isActive());
    QCOMPARE(child<QPushButton>("btStart")->text(), QString("Start Live Display"));
    QVERIFY(link.udp->WaitIdle(5000));
    // A running view stops with the window.
    g_DlgLiveCamera->StartStopLive(1);
    QVERIFY(g_DlgLiveCamera->findChild<QTimer*>()->isActive());
    g_DlgLiveCamera->close();
    QVERIFY(!g_DlgLiveCamera->IsRunning());
    QVERIFY(!g_DlgLiveCamera->findChild<QTimer*>()->isActive());
    QVERIFY(link.udp->WaitIdle(5000));
}

// The controls stay under the pointer: Start, the first frame's figures and
// long counts leave the side panel's width (the image's left edge) as it was.
void TestLiveCamera::startKeepsThePanelWidth()
{
    open();
    auto layout = [] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        return std::make_pair(child<QLabel>("lblImg")->x(), child<QPushButton>("btStart")->geometry());
    };
    const auto before = layout();
    g_DlgLiveCamera->StartStopLive(1);
    QVERIFY(g_DlgLiveCamera->IsRunning());
    const auto running = layout();
    g_DlgLiveCamera->StartStopLive(0);
    QVERIFY(link.udp->WaitIdle(5000));
    QCOMPARE(running.first, before.first);
    QCOMPARE(running.second, before.second);
    // The widest figures the panel shows.
    child<QLabel>("lblData")->setText(LiveView::WidestInfoText());
    child<QLabel>("lblDisplayed")->setText("9999999 Images displayed");
    QCOMPARE(layout(), before);
}

void TestLiveCamera::refusedWhileTheWorkerHoldsTheInstrument()
{
    if (g_DlgLiveCamera)
        g_DlgLiveCamera->hide();
    link.sim->clearLog();
    {
        HeldInstrument worker;
        DlgLiveCamera::Show();
        QVERIFY(!g_DlgLiveCamera || !g_DlgLiveCamera->isVisible());
        QCOMPARE(boxes->titles(), QStringList { "Instrument busy" });
        QCOMPARE(BoxCapture::textOf(boxes->shown[0]), InstrumentLock::BusyText());
    }

    // A tick that finds the instrument taken sends nothing and counts a failed frame.
    open();
    {
        HeldInstrument worker;
        tick();
    }
    QCOMPARE(g_DlgLiveCamera->View().koCount, 1);
    QCOMPARE(link.sim->commandCount(), 0);
}

void TestLiveCamera::manualSavingWritesATwinPerChange()
{
    open();
    check("rbSaveFileYes");
    check("rbShowMireYes");
    start();
    for (int i = 1; i < 10; ++i)
        tick();
    QCOMPARE(g_DlgLiveCamera->ImagesSaved(), 10);
    const QString run = g_DlgLiveCamera->GetRunFolder();
    QCOMPARE(QFileInfo(run).dir().absolutePath(), QDir(g_Project->path + "/livecamera").absolutePath());
    const QStringList frames = filesIn(run, "livecamera*.png");
    QCOMPARE(frames.size(), 10);
    QVERIFY(QRegularExpression("^livecamera\\d{8}_\\d{6}_\\d{3}\\.png$").match(frames[0]).hasMatch());
    QStringList twins = filesIn(run, "*.txt");
    QCOMPARE(twins, QStringList { QFileInfo(frames[0]).completeBaseName() + ".txt" });
    const QString twin = run + "/" + twins[0];
    QCOMPARE(twinValue(twin, "settings/Gain"), QString("0"));
    QCOMPARE(twinValue(twin, "settings/mire"), QString("1"));
    QCOMPARE(twinValue(twin, "data/Temperature"), QString("21.50"));
    QCOMPARE(twinValue(twin, "project/sn"), QString("0042"));
    QCOMPARE(twinValue(twin, "project/name"), QString("zem6_sn0042_2024_live"));
    QCOMPARE(twinValue(twin, "data/Max").toDouble(), g_DlgLiveCamera->View().maxLevel);
    // The saved frame carries the mire; the statistics were taken before it.
    const cv::Mat saved = cv::imread(QFile::encodeName(run + "/" + frames.last()).toStdString(), cv::IMREAD_GRAYSCALE);
    QCOMPARE(int(saved.at<uchar>(saved.rows - 1, saved.cols - 1)), 255);
    QCOMPARE(int(lastFrame().at<uchar>(saved.rows - 1, saved.cols - 1)), 0);
    QCOMPARE(g_DlgLiveCamera->View().minLevel, 0.0);

    child<QSpinBox>("edGain")->setValue(240);
    tick();
    twins = filesIn(run, "*.txt");
    QCOMPARE(twins.size(), 2);
    QCOMPARE(twinValue(run + "/" + twins[1], "settings/Gain"), QString("240"));
    QVERIFY(boxes->shown.isEmpty());
}

void TestLiveCamera::twinKeepsThePresetLastSent()
{
    open();
    check("rbSaveFileYes");
    child<QSpinBox>("edFctTranfer")->setValue(3);
    start();
    child<QSpinBox>("edFctTranfer")->setValue(0);
    child<QSpinBox>("edGain")->setValue(10); // a change of the signature: a second twin
    tick();
    const QString run = g_DlgLiveCamera->GetRunFolder();
    const QStringList twins = filesIn(run, "*.txt");
    QCOMPARE(twins.size(), 2);
    for (const QString& t : twins)
        QCOMPARE(twinValue(run + "/" + t, "settings/transferfunc"), QString("3"));
}

void TestLiveCamera::failedTwinIsWrittenWithTheNextFrame()
{
    open();
    check("rbSaveFileYes");
    start();
    const QString run = g_DlgLiveCamera->GetRunFolder();
    QCOMPARE(filesIn(run, "*.txt").size(), 1);
    // New settings meet a run folder taken by a file: neither the frame nor
    // its twin lands.
    child<QSpinBox>("edGain")->setValue(240);
    QVERIFY(QDir().rename(run, run + ".aside"));
    QVERIFY(QFile(run).open(QIODevice::WriteOnly));
    tick();
    QCOMPARE(g_DlgLiveCamera->ImagesSaved(), 1);
    QCOMPARE(boxes->titles(), QStringList { "Frame not saved" });
    QVERIFY(QFile::remove(run));
    QVERIFY(QDir().rename(run + ".aside", run));
    // The settings are those of the failed twin: the next frame writes it.
    tick();
    QCOMPARE(g_DlgLiveCamera->ImagesSaved(), 2);
    const QStringList twins = filesIn(run, "*.txt");
    QCOMPARE(twins.size(), 2);
    QCOMPARE(twinValue(run + "/" + twins[1], "settings/Gain"), QString("240"));
}

void TestLiveCamera::justOneSavesTheNextGoodFrame()
{
    open();
    check("rbSaveFileOne");
    link.udp->Script({ SimUdpFault::LoseHeader, 0, 1 });
    start(); // a failed frame: nothing to save, and "Just one" is used up
    QVERIFY(child<QRadioButton>("rbSaveFileNo")->isChecked());
    tick();
    check("rbSaveFileOne");
    tick();
    tick();
    QCOMPARE(g_DlgLiveCamera->ImagesSaved(), 1);
    QCOMPARE(filesIn(g_DlgLiveCamera->GetRunFolder(), "*.png").size(), 1);
    QVERIFY(child<QRadioButton>("rbSaveFileNo")->isChecked());
}

void TestLiveCamera::drivenSaving_data()
{
    QTest::addColumn<QByteArray>("settingsFile");
    QTest::addColumn<int>("frameFiles");
    QTest::addColumn<QString>("framePattern");
    QTest::addColumn<QString>("gain");
    QTest::newRow("no settings file: fixed names rewritten") << QByteArray() << 1 << "livecamera.bmp" << "0";
    QTest::newRow("a name with # per frame")
        << QByteArray("[settings]\nfilebasename=shot#\nGain=55\n") << 2 << "shot*.bmp" << "55";
    // The name reaches the disk as the operator wrote it, not as Latin-1 bytes.
    QTest::newRow("a name beyond ASCII")
        << QByteArray("[settings]\nfilebasename=prise_\\x00e9_\\x6e29#\nfileext=png\n") << 2
        << QString::fromUtf8("prise_\u00e9_\u6e29*.png") << "0";
}

void TestLiveCamera::drivenSaving()
{
    QFETCH(QByteArray, settingsFile);
    QFETCH(int, frameFiles);
    QFETCH(QString, framePattern);
    QFETCH(QString, gain);
    if (!settingsFile.isEmpty()) {
        QFile f("automate.ini");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(settingsFile);
    }
    open();
    check("rbModeAuto");
    start();
    tick();
    QCOMPARE(g_DlgLiveCamera->ImagesSaved(), 2);
    const QStringList frames = filesIn(".", framePattern);
    QCOMPARE(frames.size(), frameFiles);
    // Every frame of the Driven mode gets its twin, beside it in the working folder.
    for (const QString& frame : frames) {
        const QString twin = QFileInfo(frame).completeBaseName() + ".txt";
        QVERIFY2(QFile::exists(twin), qPrintable(twin));
        QCOMPARE(twinValue(twin, "settings/Gain"), gain);
    }
    QCOMPARE(child<QSpinBox>("edGain")->value(), gain.toInt());
    QVERIFY(!QFile::exists("temp.bmp"));
}

void TestLiveCamera::failedSaveIsNotCounted_data()
{
    QTest::addColumn<QByteArray>("settingsFile");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("file");
    // A folder holding a file where the frame goes: it cannot be replaced.
    QTest::newRow("frame name taken by a folder") << QByteArray() << "livecamera.bmp/inside" << QString();
    // A plain file where the frame's folder goes: neither twin nor frame gets there.
    QTest::newRow("frame folder is a file")
        << QByteArray("[settings]\nfilebasename=blocked/shot\n") << QString() << "blocked";
    // No image writer: nothing is written at all.
    QTest::newRow("extension without a writer")
        << QByteArray("[settings]\nfileext=nosuchformat\n") << QString() << QString();
}

void TestLiveCamera::failedSaveIsNotCounted()
{
    QFETCH(QByteArray, settingsFile);
    QFETCH(QString, folder);
    QFETCH(QString, file);
    if (!folder.isEmpty())
        QVERIFY(QDir().mkpath(folder));
    if (!file.isEmpty()) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    if (!settingsFile.isEmpty()) {
        QFile ini("automate.ini");
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(settingsFile);
    }
    open();
    check("rbModeAuto");
    start();
    tick();
    QCOMPARE(g_DlgLiveCamera->ImagesSaved(), 0);
    QCOMPARE(child<QLabel>("lblSaved")->text(), QString("0 Images saved"));
    // Shown once a run; every failure is traced.
    QCOMPARE(boxes->titles(), QStringList { "Frame not saved" });
    QVERIFY(BoxCapture::textOf(boxes->shown[0]).startsWith("Live frame"));
    QCOMPARE(g_DlgLiveCamera->View().okCount, 2);
    QTRY_VERIFY(saveErrors >= 2);
}

void TestLiveCamera::frameWithoutItsTwinIsCounted()
{
    // A folder where the Driven mode's twin goes: each frame is saved, its twin is not.
    QVERIFY(QDir().mkpath("livecamera.txt/inside"));
    open();
    check("rbModeAuto");
    start();
    tick();
    QVERIFY(QFileInfo("livecamera.bmp").isFile());
    QCOMPARE(g_DlgLiveCamera->ImagesSaved(), 2);
    QCOMPARE(child<QLabel>("lblSaved")->text(), QString("2 Images saved"));
    // The twin's failure is shown once a run and traced each time.
    QCOMPARE(boxes->titles(), QStringList { "Frame not saved" });
    QVERIFY(BoxCapture::textOf(boxes->shown[0]).startsWith("Live frame settings not saved"));
    QTRY_VERIFY(saveErrors >= 2);
}

void TestLiveCamera::twinOnAFullDiskSaysWhy()
{
    // A small frame fits the disk, its twin does not.
    cv::Mat frame(4, 4, CV_8UC1, cv::Scalar(50));
    const LiveSaveRequest request = saveRequest(true, "shot", "png");
    LiveView view;
    QString error;
    QVERIFY(saveOnAFullDisk(200, frame, request, view, &error));
    QVERIFY(QFileInfo("shot.png").isFile());
    QVERIFY(!QFileInfo::exists("shot.txt"));
    QVERIFY2(error.startsWith("Live frame settings not saved: ") && error.contains(FileSizeLimit::Reason()),
             qPrintable(error));
}

void TestLiveCamera::frameOnAFullDiskLeavesNothing_data()
{
    QTest::addColumn<bool>("driven");
    QTest::newRow("manual, into the run folder") << false;
    QTest::newRow("driven, over an older frame and twin") << true;
}

void TestLiveCamera::frameOnAFullDiskLeavesNothing()
{
    QFETCH(bool, driven);
    // Its image is far larger than the room left, its twin is not.
    cv::Mat frame = noise(200);
    LiveSaveRequest request
        = driven ? saveRequest(true, "livecamera", "bmp") : saveRequest(false, "livecamera#", "png");
    if (driven) {
        TestFiles::Write("livecamera.bmp", "the older frame");
        TestFiles::Write("livecamera.txt", "[settings]\nGain=7\n");
    } else {
        request.runFolder = LiveFrameSaver::RunFolder(g_Project->path, "20240101_1200");
    }
    const ProjectSnapshot::Snapshot before = ProjectSnapshot::Take(dir->path());
    LiveView view;
    QString error;
    QVERIFY(!saveOnAFullDisk(4096, frame, request, view, &error));
    // No cut frame, no twin, nothing aside, in the project or the working folder.
    QCOMPARE(ProjectSnapshot::Take(dir->path()), before);
    QVERIFY2(error.startsWith("Live frame not saved: ") && error.endsWith(FileSizeLimit::Reason()), qPrintable(error));
    QVERIFY(view.lastTwinSignature.isEmpty());
}

void TestLiveCamera::frameTakesItsNameInOneDurableRename()
{
    cv::Mat frame = noise(32);
    const LiveSaveRequest request = saveRequest(true, "livecamera", "png");
    const QString older = TestFiles::Write("livecamera.png", "the older frame");
    LiveView view;
    QString error;
    // Stopped just before the new frame takes the name, the older one is whole.
    {
        KillPoint kill(older);
        bool killed = false;
        try {
            LiveFrameSaver::Save(frame, request, view, &error);
        } catch (const KillPoint::Killed&) {
            killed = true;
        }
        QVERIFY(killed);
    }
    QCOMPARE(TestFiles::Read(older), QByteArray("the older frame"));

    SyncLog log;
    QVERIFY2(LiveFrameSaver::Save(frame, request, view, &error), qPrintable(error));
    QVERIFY2(log.Durable(older), qPrintable(log.Describe()));
    const cv::Mat saved = cv::imread(QFile::encodeName(older).toStdString(), cv::IMREAD_GRAYSCALE);
    QCOMPARE(cv::norm(saved, frame, cv::NORM_INF), 0.0);
}

void TestLiveCamera::manualSavingNeedsAProject()
{
    g_Project->Load(QString(), true);
    open();
    QVERIFY(!child<QPushButton>("btOpenFolder")->isEnabled());
    check("rbSaveFileYes");
    start();
    QCOMPARE(boxes->titles(), QStringList { "No project" });
    QVERIFY(child<QRadioButton>("rbSaveFileNo")->isChecked());
    QCOMPARE(g_DlgLiveCamera->ImagesSaved(), 0);
    QCOMPARE(g_DlgLiveCamera->View().okCount, 1);
    QVERIFY(g_DlgLiveCamera->GetRunFolder().isEmpty());
    QVERIFY(filesIn(".", "*").isEmpty());
}

ZEM_TEST_MAIN(TestLiveCamera)
#include "test_livecamera.moc"
