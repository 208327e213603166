#include "mainwindow/DlgLiveCamera.h"

#include "core/MessageBoxSeam.h"
#include "instrument/InstrumentLock.h"
#include "instrument/InterfaceCamera.h"
#include "mainwindow/LiveFrameSaver.h"
#include "mainwindow/MainWindow.h"
#include "processing/imgutils.h"
#include "project/Project.h"

#include "ui_DlgLiveCamera.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QTimer>
#include <QUrl>

#include <opencv2/imgproc.hpp>

#include <algorithm>

DlgLiveCamera* g_DlgLiveCamera = nullptr;

namespace {
bool projectOpen()
{
    return g_Project && !g_Project->path.isEmpty();
}

const QString kStartText = QStringLiteral("Start Live Display");
const QString kStopText = QStringLiteral("Stop Live Display");
const QString kStopStyle = QStringLiteral("background-color:#f27f77;");
}

DlgLiveCamera::DlgLiveCamera()
    : QDialog(nullptr)
    , ui(new Ui::DlgLiveCamera)
    , timer(new QTimer(this))
{
    ui->setupUi(this);
    timer->setSingleShot(true);
    timer->setInterval(100);
    connect(timer, &QTimer::timeout, this, &DlgLiveCamera::on_Timer1TimeOut);
    FixSidePanelWidth();
}

void DlgLiveCamera::FixSidePanelWidth()
{
    // Measured in its widest state (running, long figures), so that Start and
    // the frames never move the controls under the pointer.
    ensurePolished(); // the fonts and sheets the panel will be drawn with
    QLabel* const labels[] = { ui->lblData, ui->lblDisplayed, ui->lblSaved };
    QStringList texts;
    for (QLabel* l : labels)
        texts << l->text();
    const int idle = ui->wSidePanel->sizeHint().width();
    ui->btStart->setText(kStopText);
    ui->btStart->setStyleSheet(kStopStyle);
    ui->lblData->setText(LiveView::WidestInfoText());
    ui->lblDisplayed->setText(QStringLiteral("%1 Images displayed").arg(9999999));
    ui->lblSaved->setText(QStringLiteral("%1 Images saved").arg(9999999));
    const int widest = std::max(idle, ui->wSidePanel->sizeHint().width());
    ui->btStart->setText(kStartText);
    ui->btStart->setStyleSheet(QString());
    for (int i = 0; i < texts.size(); ++i)
        labels[i]->setText(texts[i]);
    ui->wSidePanel->setFixedWidth(widest);
}

DlgLiveCamera::~DlgLiveCamera()
{
    delete ui;
}

void DlgLiveCamera::Show()
{
    // The set-up and every frame need the instrument: nothing opens while
    // the worker holds it.
    InstrumentLock lock(InstrumentLock::Mode::Try);
    if (!lock) {
        MessageBoxSeam::Warning(g_MainWindow, QStringLiteral("Instrument busy"), InstrumentLock::BusyText());
        return;
    }
    if (!g_DlgLiveCamera)
        g_DlgLiveCamera = new DlgLiveCamera();
    DlgLiveCamera* d = g_DlgLiveCamera;
    // The tick reads the exposure from the box's text: "." whatever the system's locale.
    d->ui->edExposure->setLocale(QLocale(QLocale::English, QLocale::AnyCountry));
    d->ui->lblImg->clear();
    d->ui->lblData->clear();
    d->ui->edFctTranfer->setValue(0);
    d->ui->rbLightFlashNo->setChecked(true);
    d->setWindowFlags(Qt::Window);
    d->setWindowModality(Qt::ApplicationModal);
    d->setWindowState(Qt::WindowMaximized);
    d->view.Reset();
    d->ui->lblProjectName->setText(QStringLiteral("Project: ") + (g_Project ? g_Project->folderName : QString()));
    d->ui->btOpenFolder->setEnabled(projectOpen());
    d->show();
    // The window appears before the set-up blocks; a failed set-up only shows as failed frames.
    QCoreApplication::processEvents();
    InterfaceCamera::SetupPU();
}

void DlgLiveCamera::StartStopLive(int mode)
{
    // A second press while the first frame of a Start is still coming stops it.
    const bool start = mode > 0 || (mode < 0 && !running && !inTick);
    if (!start) {
        ++stops;
        timer->stop();
        running = false;
        ui->btStart->setText(kStartText);
        ui->btStart->setStyleSheet(QString());
        return;
    }
    runFolderName = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmm"));
    view.lastTwinSignature.clear();
    imagesDisplayed = 0;
    imagesSaved = 0;
    saveFailureShown = false;
    const int stopsBefore = stops;
    on_Timer1TimeOut();
    // A stop during the first frame is final.
    if (stops != stopsBefore)
        return;
    running = true;
    ui->btStart->setText(kStopText);
    ui->btStart->setStyleSheet(kStopStyle);
    ShowCounters();
}

void DlgLiveCamera::on_btStart_clicked()
{
    StartStopLive(-1);
}

void DlgLiveCamera::on_btClose_clicked()
{
    StartStopLive(0);
    close();
}

void DlgLiveCamera::closeEvent(QCloseEvent* event)
{
    StartStopLive(0);
    event->accept();
}

void DlgLiveCamera::on_btOpenFolder_clicked()
{
    if (projectOpen())
        QDesktopServices::openUrl(QUrl::fromLocalFile(g_Project->path + QStringLiteral("/livecamera")));
}

void DlgLiveCamera::on_Timer1TimeOut()
{
    const int stopsAtStart = stops;
    struct Mark {
        bool& flag;
        explicit Mark(bool& f) : flag(f) { flag = true; }
        ~Mark() { flag = false; }
    } mark(inTick);

    const bool driven = ui->rbModeAuto->isChecked();
    QString baseName = QStringLiteral("livecamera#");
    QString extension = QStringLiteral("png");
    if (driven)
        ApplyDrivenSettings(baseName, extension);
    const LiveSettings settings = ReadSettings();
    // Clicks and edits made while the last frame blocked take effect now.
    QCoreApplication::processEvents();

    cv::Mat frame;
    const LiveView::Outcome outcome = view.Exchange(settings, imagesDisplayed == 0, frame);
    if (outcome == LiveView::Outcome::Ok) {
        ++imagesDisplayed;
        view.ComputeImageStats(frame);
        ShowFrame(frame, settings.mire);
        if (settings.save || driven)
            SaveFrame(frame, settings, driven, baseName, extension);
    } else if (outcome == LiveView::Outcome::Settling) {
        ui->lblImg->setText(SettlingText());
    } else if (outcome == LiveView::Outcome::Waited) {
        // Nothing new to show: the next tick asks a frame.
    } else {
        ui->lblImg->clear();
    }
    ShowImageInfo();
    ShowCounters();
    if (stops == stopsAtStart)
        timer->start();
}

QString DlgLiveCamera::SettlingText()
{
    return QStringLiteral("A frame the instrument owes did not come in time.\nIt is waited for, or the instrument's "
                          "processing unit restarted, in the background (see the job line).\nFrames show again "
                          "once that is done.");
}

LiveSettings DlgLiveCamera::ReadSettings()
{
    LiveSettings s;
    s.exposure = LiveSettings::ExposureFromText(ui->edExposure->text());
    s.blackLevel = ui->edBlackLevel->value();
    s.gain = ui->edGain->value();
    s.preset = ui->edFctTranfer->value();
    s.mire = ui->rbShowMireYes->isChecked();
    s.save = ui->rbSaveFileYes->isChecked();
    if (ui->rbSaveFileOne->isChecked()) {
        ui->rbSaveFileNo->setChecked(true);
        s.save = true;
    }
    s.light = ui->rbLightFlashYes->isChecked();
    s.lightCorrection = ui->rbLightCorrectYes->isChecked();
    // Manual frames go to the open project's folder: without one there is nowhere.
    if (s.save && !ui->rbModeAuto->isChecked() && !projectOpen()) {
        s.save = false;
        ui->rbSaveFileNo->setChecked(true);
        MessageBoxSeam::Warning(this, QStringLiteral("No project"),
                                QStringLiteral("Frames are saved in the open project's livecamera folder: open a "
                                               "project to save them."));
    }
    return s.Limited();
}

void DlgLiveCamera::ApplyDrivenSettings(QString& baseName, QString& extension)
{
    const LiveDrivenSettings d = LiveDrivenSettings::Read(QStringLiteral("./automate.ini"));
    // Through the widgets, so the file's values meet the same limits as typed ones.
    ui->edExposure->setValue(d.shutter);
    ui->edBlackLevel->setValue(d.blackLevel);
    ui->edGain->setValue(d.gain);
    ui->edFctTranfer->setValue(d.transferFunc);
    (d.mire ? ui->rbShowMireYes : ui->rbShowMireNo)->setChecked(true);
    (d.light ? ui->rbLightFlashYes : ui->rbLightFlashNo)->setChecked(true);
    (d.lightCorrection ? ui->rbLightCorrectYes : ui->rbLightCorrectNo)->setChecked(true);
    baseName = d.baseName;
    extension = d.extension;
}

void DlgLiveCamera::ShowFrame(const cv::Mat& frame, bool mire)
{
    // Only the small display image is drawn on and converted for the screen.
    const QSize size = LiveView::FitInto(frame.size(), ui->lblImg->size());
    if (size.isEmpty()) {
        ui->lblImg->clear();
        return;
    }
    cv::Mat shown;
    cv::resize(frame, shown, cv::Size(size.width(), size.height()), 0, 0, cv::INTER_LINEAR);
    if (mire)
        LiveView::DrawMire(shown);
    imgutils::ShowMatInLabel(shown, ui->lblImg);
}

void DlgLiveCamera::SaveFrame(cv::Mat& frame, const LiveSettings& settings, bool driven, const QString& baseName,
                              const QString& extension)
{
    LiveSaveRequest r;
    r.driven = driven;
    r.baseName = baseName;
    r.extension = extension;
    r.settings = settings;
    if (g_Project) {
        r.projectPath = g_Project->path;
        r.projectSN = g_Project->GetSN();
        r.projectName = g_Project->folderName;
    }
    if (!driven)
        r.runFolder = GetRunFolder();
    QString error;
    // A frame on disk counts, also when only its settings twin failed.
    if (LiveFrameSaver::Save(frame, r, view, &error))
        ++imagesSaved;
    if (error.isEmpty())
        return;
    // Traced at each failure; shown once a run, so the view goes on.
    if (!saveFailureShown) {
        saveFailureShown = true;
        MessageBoxSeam::Warning(this, QStringLiteral("Frame not saved"), error);
    }
}

QString DlgLiveCamera::GetRunFolder() const
{
    return LiveFrameSaver::RunFolder(g_Project ? g_Project->path : QString(), runFolderName);
}

void DlgLiveCamera::ShowImageInfo()
{
    ui->lblData->setText(view.InfoText());
}

void DlgLiveCamera::ShowCounters()
{
    ui->lblDisplayed->setText(QStringLiteral("%1 Images displayed").arg(imagesDisplayed));
    ui->lblSaved->setText(QStringLiteral("%1 Images saved").arg(imagesSaved));
}
