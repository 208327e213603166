// The sample editor on a sequence of 20 000 images (a descent to 1 000 dbar,
// lit and black images in turn, 20 size classes per image). Measures:
//  - opening the editor on it, from the call to a drawn chart: the first
//    opening of the run (the dialog is built too) and an opening of another
//    sequence of the same size (read and drawn again);
//  - one step of a limit-line drag: a mouse move with the button held that
//    moves the selected last line by a few images, fields, information row
//    and chart redrawn.
//
//   bench_sampleeditor [runs] [picture.png]
//
// With a picture name, the editor with its chart is saved there after the
// range detection. Settings and the project go to a temporary folder.
#include "core/MessageBoxSeam.h"
#include "core/PelTraceMgrShutdown.h"
#include "project/Project.h"
#include "sampletools/DlgCreateSample.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>

#include <qcustomplot.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

const int kImages = 20000;

void writeSequence(const QString& project, const QString& name)
{
    const QString folder = project + QStringLiteral("/raw/") + name;
    QDir().mkpath(folder);
    QByteArray text;
    text += "HW_CONF,ZEM6SN0042,CTD,ACQ_STD,0,LUX0007,1,20,5,P1234,0.5,64000,500,38400,192.168.0.128,0,500,8,21,"
            "2300,1.36,73,0.56,20200115,20210301,op@example.org\n";
    text += "ACQ_CONF,ACQ_STD,1,2.5,10,1,5,2,0,1,12,1,40,0.3,10,5,0,1,10,50,op@example.org,0\n";
    for (int i = 0; i < kImages; ++i) {
        const double pressure = 1000.0 * i / kImages;
        const int shallow = pressure < 50 ? 40 : 0;
        QByteArray line = QStringLiteral("20240101-%1%2%3-%4,%5,3.5,%6:")
                              .arg(10 + i / 3600, 2, 10, QLatin1Char('0'))
                              .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                              .arg(i % 60, 2, 10, QLatin1Char('0'))
                              .arg(i, 5, 10, QLatin1Char('0'))
                              .arg(pressure, 0, 'f', 2)
                              .arg(i % 2)
                              .toLatin1();
        for (int c = 0; c < 20; ++c)
            line += QByteArray::number(64 + 17 * c) + ',' + QByteArray::number((i * 7 + c * 3) % 11 + shallow) + ",1.5,0.5;";
        text += line + '\n';
    }
    QFile f(folder + QLatin1Char('/') + name + QStringLiteral("_data.txt"));
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
        qFatal("cannot write the sequence");
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void send(QCustomPlot* plot, QEvent::Type type, double x, Qt::MouseButtons buttons)
{
    const QPointF pos(x, plot->axisRect()->center().y());
    QMouseEvent event(type, pos, plot->mapToGlobal(pos.toPoint()),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(plot, &event);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QTemporaryDir dir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // A box would wait for an operator: report it and go on.
    MessageBoxSeam::SetHandler([](const MessageBoxSeam::Request& r) {
        std::printf("box: %s\n", qPrintable(r.title));
        return QMessageBox::Ok;
    });
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const QString picture = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();

    const QString project = dir.path() + QStringLiteral("/zem6_sn042_2024_bench");
    for (const char* sub : { "config", "raw", "meta" })
        QDir().mkpath(project + QLatin1Char('/') + QLatin1String(sub));
    for (int r = 0; r <= runs; ++r)
        writeSequence(project, QStringLiteral("seq%1").arg(r));
    g_Project = new Project(nullptr);
    g_Project->Load(project, true);

    std::vector<double> openings;
    for (int r = 0; r <= runs; ++r) {
        QElapsedTimer t;
        t.start();
        DlgCreateSample::Show(QStringLiteral("seq%1").arg(r), QString());
        openings.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("opening a %d-image sequence to a drawn chart: first %.1f ms (dialog built), then median %.1f ms, "
                "max %.1f ms over %d\n",
                kImages, openings[0], median({ openings.begin() + 1, openings.end() }),
                *std::max_element(openings.begin() + 1, openings.end()), runs);

    DlgCreateSample* d = g_DlgCreateSample;
    QCustomPlot* plot = d->findChild<QCustomPlot*>(QStringLiteral("customPlot"));
    d->findChild<QRadioButton*>(QStringLiteral("rbsampletypeP"))->setChecked(true);
    d->findChild<QPushButton*>(QStringLiteral("btDetectRange"))->click();
    QLineEdit* last = d->findChild<QLineEdit*>(QStringLiteral("edLastOK"));
    last->setText(QStringLiteral("15000"));
    plot->replot();
    g_LastLimitLine->setSelected(true);
    double x = std::round(plot->xAxis->coordToPixel(15000));
    send(plot, QEvent::MouseButtonPress, x, Qt::LeftButton);
    std::vector<double> steps;
    for (int i = 0; i < 100 * runs; ++i) {
        x += (i / 50) % 2 ? -1 : 1;
        QElapsedTimer t;
        t.start();
        send(plot, QEvent::MouseMove, x, Qt::LeftButton);
        steps.push_back(t.nsecsElapsed() / 1e6);
    }
    send(plot, QEvent::MouseButtonRelease, x, Qt::NoButton);
    std::printf("one limit-line drag step (field, information row, chart redrawn): median %.2f ms, max %.2f ms over "
                "%zu steps; last image now %s\n",
                median(steps), *std::max_element(steps.begin(), steps.end()), steps.size(), qPrintable(last->text()));

    if (!picture.isEmpty()) {
        g_LastLimitLine->setSelected(false);
        d->findChild<QPushButton*>(QStringLiteral("btDetectRange"))->click();
        if (!d->grab().save(picture))
            std::printf("cannot save %s\n", qPrintable(picture));
    }
    PelTraceMgrShutdown::StopAll();
    return 0;
}
