/*
 * Exercises the login dialog, the application settings dialog, the serial-device listing and the
 * recent-projects list against the application's QSettings store. init empties that store before
 * every test, so each case starts with nothing stored. The dialog tests drive the singletons
 * g_DlgLogin and g_DlgAppSettings through their static Show functions and their named child
 * widgets, then read back what reached the store. Other tests write keys straight into QSettings
 * and check what LoginSettings and AppSettings read from them. The port tests build a fake sys and
 * dev tree under the sandbox root with makeTty and compare what SerialPortList returns.
 */
#include "mainwindow/AppSettings.h"
#include "mainwindow/DlgAppSettings.h"
#include "mainwindow/DlgLogin.h"
#include "mainwindow/LoginSettings.h"
#include "mainwindow/RecentProjects.h"
#include "mainwindow/SerialPortList.h"

#include "TestSandbox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>

// The login and application settings dialogs, the settings they edit, the
// serial devices they offer and the recent-projects list.
class TestAppDialogs : public QObject {
    Q_OBJECT
private slots:
    void init();

    void loginRule_data();
    void loginRule();
    void signInStoresAsTyped();
    void closingTheLoginWindowSignsIn();
    void escapeDismissesLoginWithoutStoring();

    void settingsDialogLoadsAndSaves();
    void settingsDialogCancelForgetsEdits();
    void serialSpeedBounds();
    void olderNumericPortSettingNamesTheDevice_data();
    void olderNumericPortSettingNamesTheDevice();

    void serialPortsPresent();
    void currentPortStaysOffered();

    void recentProjects();

private:
    void makeTty(const QString& sys, const QString& dev, const QString& name, bool withDevice, const char* type = nullptr);
};

// Runs before every test function. A default-constructed QSettings uses the application's
// organisation and name, so clearing it removes what earlier tests stored. The "nothing stored"
// rows and the default values checked in the settings dialog depend on this.
void TestAppDialogs::init()
{
    QSettings().clear();
}

// Read from the rows: login is skipped only when a name and an e-mail are both stored and
// hidelogin is exactly "Y". A lower-case "y", or any one value missing, makes login required.
void TestAppDialogs::loginRule_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("hide");
    QTest::addColumn<bool>("required");
    QTest::newRow("nothing stored") << QString() << QString() << QString() << true;
    QTest::newRow("known, hidden") << "Ann Lee" << "ann@sea.org" << "Y" << false;
    QTest::newRow("hide in lower case") << "Ann Lee" << "ann@sea.org" << "y" << true;
    QTest::newRow("no e-mail") << "Ann Lee" << QString() << "Y" << true;
    QTest::newRow("no name") << QString() << "ann@sea.org" << "Y" << true;
    QTest::newRow("known, not hidden") << "Ann Lee" << "ann@sea.org" << QString() << true;
}

void TestAppDialogs::loginRule()
{
    QFETCH(QString, name);
    QFETCH(QString, email);
    QFETCH(QString, hide);
    QFETCH(bool, required);
    // A null string in a row means the key is left absent rather than stored empty, so absence and
    // emptiness stay separate cases.
    QSettings s;
    if (!name.isNull())
        s.setValue("user_name", name);
    if (!email.isNull())
        s.setValue("user_email", email);
    if (!hide.isNull())
        s.setValue("hidelogin", hide);
    QCOMPARE(LoginSettings::LoginRequired(), required);
}

void TestAppDialogs::signInStoresAsTyped()
{
    QCOMPARE(LoginSettings::LoggedAsText(), QStringLiteral("             logged as : ???"));
    DlgLogin::Show();
    QVERIFY(g_DlgLogin->isVisible());
    QVERIFY(g_DlgLogin->isModal());
    // The name is typed with blanks inside and around it. The checks below expect it stored
    // exactly so, and expect an empty e-mail to still be written as a present key.
    g_DlgLogin->findChild<QLineEdit*>("edName")->setText("  Ann  Lee ");
    g_DlgLogin->findChild<QLineEdit*>("edEmail")->setText("");
    g_DlgLogin->findChild<QPushButton*>("btSignIn")->click();
    QVERIFY(!g_DlgLogin->isVisible());
    QCOMPARE(QSettings().value("user_name").toString(), QStringLiteral("  Ann  Lee "));
    QVERIFY(QSettings().contains("user_email"));
    QCOMPARE(QSettings().value("user_email").toString(), QString());
    QCOMPARE(LoginSettings::LoggedAsText(), QStringLiteral("             logged as :   Ann  Lee "));

    // Reopening refills from the store, not from what was left in the fields.
    g_DlgLogin->findChild<QLineEdit*>("edName")->setText("edited");
    // Show refills the fields from the store each time it opens, so "edited", which was left in
    // the field, is replaced by the stored name.
    DlgLogin::Show();
    QCOMPARE(g_DlgLogin->findChild<QLineEdit*>("edName")->text(), QStringLiteral("  Ann  Lee "));
    // The dialog object outlives the test, and init clears only settings, so it is hidden here to
    // leave the next test a closed dialog.
    g_DlgLogin->hide();
}

void TestAppDialogs::closingTheLoginWindowSignsIn()
{
    DlgLogin::Show();
    g_DlgLogin->findChild<QLineEdit*>("edName")->setText("Bo");
    g_DlgLogin->findChild<QLineEdit*>("edEmail")->setText("bo@ship");
    // close() returns true when the close is accepted. Closing stores the fields just as the
    // sign-in button does.
    QVERIFY(g_DlgLogin->close());
    QVERIFY(!g_DlgLogin->isVisible());
    QCOMPARE(LoginSettings::Name(), QStringLiteral("Bo"));
    QCOMPARE(LoginSettings::Email(), QStringLiteral("bo@ship"));
}

void TestAppDialogs::escapeDismissesLoginWithoutStoring()
{
    DlgLogin::Show();
    g_DlgLogin->findChild<QLineEdit*>("edName")->setText("Nobody");
    // Escape hides the dialog without writing. Because init cleared the store, the key must still
    // be absent afterwards.
    QTest::keyClick(g_DlgLogin, Qt::Key_Escape);
    QVERIFY(!g_DlgLogin->isVisible());
    QVERIFY(!QSettings().contains("user_name"));
}

void TestAppDialogs::settingsDialogLoadsAndSaves()
{
    // Show loads the widgets from the store. With an empty store they show an empty port, 38400,
    // the monitor off and "auto" for the address.
    DlgAppSettings::Show();
    auto* port = g_DlgAppSettings->findChild<QComboBox*>("edSerialPort");
    auto* speed = g_DlgAppSettings->findChild<QSpinBox*>("edSerialSpeed");
    auto* monitor = g_DlgAppSettings->findChild<QCheckBox*>("cbSerialMonitor");
    auto* ip = g_DlgAppSettings->findChild<QLineEdit*>("edIP");
    QVERIFY(g_DlgAppSettings->isVisible() && g_DlgAppSettings->isModal());
    // Defaults when nothing is stored.
    QCOMPARE(port->currentText(), QString());
    QCOMPARE(speed->value(), 38400);
    QVERIFY(!monitor->isChecked());
    QCOMPARE(ip->text(), QStringLiteral("auto"));

    port->setCurrentText("/dev/pts/7");
    speed->setValue(115200);
    monitor->setChecked(true);
    // The blanks around the address survive the save; the store check below expects them kept as
    // typed.
    ip->setText(" 10.0.0.5 ");
    g_DlgAppSettings->findChild<QPushButton*>("btsavemetadata")->click();
    QVERIFY(!g_DlgAppSettings->isVisible());
    QSettings s;
    QCOMPARE(s.value("serialport").toString(), QStringLiteral("/dev/pts/7"));
    QCOMPARE(s.value("serialspeed").toInt(), 115200);
    // The monitor flag is stored as the integer 1, not as a boolean.
    QCOMPARE(s.value("serialmonitor").toInt(), 1);
    QCOMPARE(s.value("localip").toString(), QStringLiteral(" 10.0.0.5 "));

    // The stored device is offered again, even when it is not a device found here.
    DlgAppSettings::Show();
    // The combo box offers the devices found plus the stored one, so /dev/pts/7 is listed and
    // selected even though no real device has that name.
    QCOMPARE(port->currentText(), QStringLiteral("/dev/pts/7"));
    QVERIFY(port->findText("/dev/pts/7") >= 0);
    QVERIFY(monitor->isChecked());
    g_DlgAppSettings->hide();
}

void TestAppDialogs::settingsDialogCancelForgetsEdits()
{
    QSettings().setValue("serialspeed", 9600);
    DlgAppSettings::Show();
    auto* speed = g_DlgAppSettings->findChild<QSpinBox*>("edSerialSpeed");
    speed->setValue(57600);
    // Cancel hides the dialog without writing, so the store keeps 9600. Reopening reloads 9600,
    // not the 57600 left in the spin box.
    g_DlgAppSettings->findChild<QPushButton*>("btcancel")->click();
    QVERIFY(!g_DlgAppSettings->isVisible());
    QCOMPARE(QSettings().value("serialspeed").toInt(), 9600);
    DlgAppSettings::Show();
    QCOMPARE(speed->value(), 9600);
    g_DlgAppSettings->hide();
}

void TestAppDialogs::serialSpeedBounds()
{
    DlgAppSettings::Show();
    auto* speed = g_DlgAppSettings->findChild<QSpinBox*>("edSerialSpeed");
    // The spin box's maximum is 9999999. QSpinBox clamps a value out of range to its maximum, so
    // 10000000 reads back as 9999999.
    speed->setValue(9999999);
    QCOMPARE(speed->value(), 9999999);
    speed->setValue(10000000);
    QCOMPARE(speed->value(), 9999999);
    g_DlgAppSettings->hide();
}

// The rows show the mapping of an older numeric setting: n from 1 up names /dev/ttyS(n-1), so 1
// gives ttyS0 and the text "4" gives ttyS3. The values 0 and -1, and an absent key, give no
// device. A path is kept as it is.
void TestAppDialogs::olderNumericPortSettingNamesTheDevice_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("device");
    QTest::newRow("absent") << QVariant() << QString();
    QTest::newRow("number 1") << QVariant(1) << QStringLiteral("/dev/ttyS0");
    QTest::newRow("number 4 as text") << QVariant("4") << QStringLiteral("/dev/ttyS3");
    QTest::newRow("-1") << QVariant(-1) << QString();
    QTest::newRow("0") << QVariant(0) << QString();
    QTest::newRow("device path") << QVariant("/dev/ttyUSB0") << QStringLiteral("/dev/ttyUSB0");
}

void TestAppDialogs::olderNumericPortSettingNamesTheDevice()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, device);
    // The invalid QVariant of the "absent" row leaves the key unset.
    if (stored.isValid())
        QSettings().setValue("serialport", stored);
    QCOMPARE(AppSettings::Load().serialPort, device);
}

// Builds one fake tty: a folder under sys named after it, optionally a device subfolder and a type
// file with the given bytes, plus an empty node file under dev. Which of these decide whether a
// port is listed is shown by the cases in serialPortsPresent.
void TestAppDialogs::makeTty(const QString& sys, const QString& dev, const QString& name, bool withDevice, const char* type)
{
    QDir(sys).mkpath(name);
    if (withDevice)
        QDir(sys + "/" + name).mkpath("device");
    if (type) {
        QFile f(sys + "/" + name + "/type");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(type);
    }
    QFile node(dev + "/" + name);
    // Opening the file for writing creates the empty node; its contents are never read.
    QVERIFY(node.open(QIODevice::WriteOnly));
}

void TestAppDialogs::serialPortsPresent()
{
    // Expected: tty0 has no device folder and ttyS1's type is 0, so both are left out. The list is
    // ordered by prefix and then by the number as a number, so ttyUSB2 comes before ttyUSB10.
    const QString sys = TestSandbox::Root() + "/sys-tty";
    const QString dev = TestSandbox::Root() + "/dev";
    QDir().mkpath(dev);
    makeTty(sys, dev, "tty0", false);           // virtual terminal
    makeTty(sys, dev, "ttyS0", true, "4\n");    // a 16550A
    makeTty(sys, dev, "ttyS1", true, "0\n");    // no UART behind it
    makeTty(sys, dev, "ttyUSB10", true);
    makeTty(sys, dev, "ttyUSB2", true);
    makeTty(sys, dev, "ttyACM0", true);
    QDir(sys).mkpath("ttyUSB3/device");         // listed by the kernel, node gone
    QCOMPARE(SerialPortList::Available(sys, dev),
             QStringList({ dev + "/ttyACM0", dev + "/ttyS0", dev + "/ttyUSB2", dev + "/ttyUSB10" }));
}

void TestAppDialogs::currentPortStaysOffered()
{
    // The current port is added at the front only when it is not among the ports found. A port
    // already found, or an empty current port, leaves the list unchanged.
    const QStringList found { "/dev/ttyS0", "/dev/ttyUSB0" };
    QCOMPARE(SerialPortList::Choices("/dev/ttyUSB0", found), found);
    QCOMPARE(SerialPortList::Choices("/dev/pts/3", found), QStringList({ "/dev/pts/3", "/dev/ttyS0", "/dev/ttyUSB0" }));
    QCOMPARE(SerialPortList::Choices(QString(), found), found);
}

void TestAppDialogs::recentProjects()
{
    // Adding a path that is already listed moves it to the front instead of listing it twice, and
    // an empty path is ignored. After a, b and a again, the list is a, b.
    RecentProjects::Add("/data/cruise/zem6_sn002_2024_a");
    RecentProjects::Add("/data/cruise/zem6_sn002_2024_b");
    RecentProjects::Add("/data/cruise/zem6_sn002_2024_a");
    RecentProjects::Add(QString());
    QCOMPARE(RecentProjects::List(),
             QStringList({ "/data/cruise/zem6_sn002_2024_a", "/data/cruise/zem6_sn002_2024_b" }));
    // Newest first: the kept paths run from sn29 down to sn5, which is 25 entries. This passes
    // only with MaxCount at 25, and the two older paths have dropped out.
    for (int i = 0; i < 30; ++i)
        RecentProjects::Add(QStringLiteral("/p/zem6_sn%1_2024_x").arg(i));
    const QStringList list = RecentProjects::List();
    QCOMPARE(list.size(), RecentProjects::MaxCount);
    QCOMPARE(list.first(), QStringLiteral("/p/zem6_sn29_2024_x"));
    QCOMPARE(list.last(), QStringLiteral("/p/zem6_sn5_2024_x"));
    // The menu shows only the last two parts of the path.
    QCOMPARE(RecentProjects::MenuText("/data/cruise/zem6_sn002_2024_a"), QStringLiteral("cruise/zem6_sn002_2024_a"));
}

ZEM_TEST_MAIN(TestAppDialogs)
#include "test_appdialogs.moc"
