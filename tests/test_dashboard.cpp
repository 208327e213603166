/*
 * Data-driven Qt tests of the dashboard's text helpers and two widgets. Each *_data slot declares
 * named columns and rows, and the matching slot fetches them by those names and checks one
 * DashboardText call. The gauge rows feed a hardware-info list and a model name, the job rows a
 * pending count and a status, and the folder rows a path. LightWidget and ClickableLabel are
 * driven directly.
 */
#include "core/ClickableLabel.h"
#include "mainwindow/DashboardText.h"
#include "mainwindow/LightWidget.h"

#include "TestSandbox.h"

#include <QSignalSpy>

// The dashboard's figures and its two small widgets.
class TestDashboard : public QObject {
    Q_OBJECT
private slots:
    void storageGauge_data();
    void storageGauge();
    void jobLine_data();
    void jobLine();
    void projectFolderNames_data();
    void projectFolderNames();
    void lightWidget();
    void clickableLabel();
};

void TestDashboard::storageGauge_data()
{
    QTest::addColumn<QStringList>("hwInfo");
    QTest::addColumn<QString>("model");
    QTest::addColumn<bool>("known");
    QTest::addColumn<int>("percent");
    QTest::addColumn<QString>("text");
    // For HF the figures sit at indexes 1 and 2: 30464/1024 = 29.750 GB total and 12800/1024 =
    // 12.500 GB. Their share, 12.5/29.75 ≈ 0.42, gives 42, and the second figure is printed first.
    QTest::newRow("HF") << QStringList({ "x", "30464", "12800" }) << "HF" << true << 42 << "12.500 / 29.750 GB";
    // For LP the same figures sit one place later, at indexes 2 and 3.
    QTest::newRow("LP") << QStringList({ "x", "y", "30464", "12800" }) << "LP" << true << 42 << "12.500 / 29.750 GB";
    QTest::newRow("unknown model reads as LP") << QStringList({ "x", "y", "30464", "12800" }) << "" << true << 42 << "12.500 / 29.750 GB";
    // A three-item list holds only one LP figure, so the gauge is unknown, with percent 0 and
    // empty text.
    QTest::newRow("LP too short") << QStringList({ "x", "30464", "12800" }) << "LP" << false << 0 << "";
    QTest::newRow("nothing") << QStringList() << "HF" << false << 0 << "";
    // A zero total gives percent 0 instead of a division result, while the text still shows both
    // figures.
    QTest::newRow("total 0") << QStringList({ "x", "0", "512" }) << "HF" << true << 0 << "0.500 / 0.000 GB";
    // A total that is not a number reads as 0, the same as the row above.
    QTest::newRow("garbled total") << QStringList({ "x", "abc", "512" }) << "HF" << true << 0 << "0.500 / 0.000 GB";
    // Figures are the instrument's text: the share stays within 0-100, and one
    // that is not finite leaves the gauge unknown.
    QTest::newRow("remaining past total") << QStringList({ "x", "1024", "4096" }) << "HF" << true << 100 << "4.000 / 1.000 GB";
    // A negative share is held at 0, but the text keeps the minus sign.
    QTest::newRow("negative remaining") << QStringList({ "x", "1024", "-512" }) << "HF" << true << 0 << "-0.500 / 1.000 GB";
    QTest::newRow("huge remaining") << QStringList({ "x", "30464", "1e300" }) << "HF" << true << 100
                                    << QString::number(1e300 / 1024, 'f', 3) + " / 29.750 GB";
    QTest::newRow("nan total") << QStringList({ "x", "nan", "512" }) << "HF" << false << 0 << "";
    QTest::newRow("infinite remaining") << QStringList({ "x", "30464", "inf" }) << "HF" << false << 0 << "";
    // 1e400 is beyond the range of a double, so it reads as infinite, like the row above.
    QTest::newRow("overflowing total") << QStringList({ "x", "1e400", "512" }) << "HF" << false << 0 << "";
}

void TestDashboard::storageGauge()
{
    QFETCH(QStringList, hwInfo);
    QFETCH(QString, model);
    QFETCH(bool, known);
    QFETCH(int, percent);
    QFETCH(QString, text);
    const DashboardText::Gauge g = DashboardText::StorageGauge(hwInfo, model.toStdString());
    QCOMPARE(g.known, known);
    QCOMPARE(g.percent, percent);
    QCOMPARE(g.text, text);
}

void TestDashboard::jobLine_data()
{
    QTest::addColumn<int>("pending");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("style");
    // Blue marks running lines and also failed tasks, as the Error rows show.
    const QString blue = "background-color:#5d79b6;color:#ffffff;";
    const QString yellow = "background-color:yellow;color:black;";
    QTest::newRow("warning") << 0 << "Warn: 3 files missing" << "Warn: 3 files missing" << yellow;
    // The count before the status never changes its colour.
    QTest::newRow("warning with pending jobs") << 2 << "Warn: 3 files missing" << "Pending:2 / Warn: 3 files missing" << yellow;
    QTest::newRow("ended warning with pending jobs")
        << 1 << "Warn:Particules s1:not processed done!!" << "Pending:1 / Warn:Particules s1:not processed done!!" << yellow;
    QTest::newRow("failed task") << 0 << "Error : retrievefromsensor S1 failed : disk full"
                                 << "Error : retrievefromsensor S1 failed : disk full" << blue;
    QTest::newRow("failed task with pending jobs") << 3 << "Error : Data s1 failed : no open project"
                                                   << "Pending:3 / Error : Data s1 failed : no open project" << blue;
    QTest::newRow("done") << 0 << "sdlist done!!" << "sdlist done!!" << "background-color:#1b5e20;color:#ffffff;";
    QTest::newRow("done with pending") << 1 << "Data done!!" << "Pending:1 / Data done!!" << "background-color:#1b5e20;color:#ffffff;";
    QTest::newRow("running") << 0 << "retrieving seq 3" << "retrieving seq 3" << blue;
    // Only a capitalised Warn counts, so this line stays blue.
    QTest::newRow("lower-case warn") << 0 << "warn" << "warn" << blue;
}

void TestDashboard::jobLine()
{
    QFETCH(int, pending);
    QFETCH(QString, status);
    QFETCH(QString, text);
    QFETCH(QString, style);
    const DashboardText::JobLine line = DashboardText::AsyncTaskLine(pending, status);
    QCOMPARE(line.text, text);
    QCOMPARE(line.style, style);
}

void TestDashboard::projectFolderNames_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("accepted");
    // A path is accepted when its last part starts with zem6_ in any letter case.
    QTest::newRow("lower") << "/home/op/zem6_sn001_2024_cruise" << true;
    QTest::newRow("capitals") << "/home/op/ZEM6_SN001_2024_cruise" << true;
    QTest::newRow("trailing slash") << "/home/op/zem6_sn001_2024_cruise/" << true;
    QTest::newRow("prefix before") << "/home/op/old_zem6_sn001" << false;
    // Only the last part counts, not a parent folder.
    QTest::newRow("parent named zem6_") << "/home/zem6_x/project" << false;
    // zem6 without its underscore is refused.
    QTest::newRow("short") << "/home/op/zem6" << false;
}

void TestDashboard::projectFolderNames()
{
    QFETCH(QString, path);
    QFETCH(bool, accepted);
    QCOMPARE(DashboardText::IsZem6Folder(path), accepted);
}

void TestDashboard::lightWidget()
{
    QWidget host;
    LightWidget light(&host);
    // The widget starts off, and its "on" property mirrors isOn both ways, as setting it to false
    // below shows.
    QVERIFY(!light.isOn());
    QCOMPARE(light.property("on").toBool(), false);
    light.turnOn();
    QVERIFY(light.isOn());
    light.setProperty("on", false);
    QVERIFY(!light.isOn());
    // turnColor both sets the on colour and switches the light on.
    light.turnColor(Qt::yellow);
    QVERIFY(light.isOn());
    QCOMPARE(light.onColorValue(), QColor(Qt::yellow));

    // Painted: a filled disc of the current colour in the middle.
    light.resize(20, 20);
    // grab renders the widget, so the centre pixel (10,10) of the 20x20 widget reads the painted
    // disc.
    QImage img = light.grab().toImage();
    QCOMPARE(QColor(img.pixel(10, 10)), QColor(Qt::yellow));
    light.turnOff();
    img = light.grab().toImage();
    QCOMPARE(QColor(img.pixel(10, 10)), QColor(Qt::red));

    QSignalSpy clicked(&light, &LightWidget::clicked);
    QTest::mouseClick(&light, Qt::LeftButton);
    QCOMPARE(clicked.count(), 1);
}

void TestDashboard::clickableLabel()
{
    ClickableLabel label;
    QSignalSpy clicked(&label, &ClickableLabel::clicked);
    // A right-button press alone, with no release, already emits clicked.
    QTest::mousePress(&label, Qt::RightButton);
    QCOMPARE(clicked.count(), 1);
}

ZEM_TEST_MAIN(TestDashboard)
#include "test_dashboard.moc"
