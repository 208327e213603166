#include "processing/VignetteSettings.h"
#include "project/ProjectCreation.h"

#include "TestFiles.h"
#include "TestSandbox.h"

#include <QDir>
#include <QTemporaryDir>

class TestVignettes : public QObject {
    Q_OBJECT
private slots:
    void scaleBar_data();
    void scaleBar();
    void settingsReadWholeInLatin1();
    void newProjectGetsTheShippedSettings();
};

void TestVignettes::scaleBar_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("valid");
    QTest::newRow("1") << "1" << true;
    QTest::newRow("0.2") << "0.2" << true;
    QTest::newRow("2m") << "2m" << true;
    QTest::newRow("2 micro") << QString::fromUtf8("2µ") << true;
    QTest::newRow("0.5") << "0.5" << false;
    QTest::newRow("2 micro m") << QString::fromUtf8("2µm") << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("unit alone") << "m" << false;
    QTest::newRow("line end after it") << "1\n" << false;
}

void TestVignettes::scaleBar()
{
    QFETCH(QString, value);
    QFETCH(bool, valid);
    QCOMPARE(VignetteSettings::IsValidScaleBar(value), valid);
}

void TestVignettes::settingsReadWholeInLatin1()
{
    const QByteArray bytes = "[other]\r\ngamma=9\r\n[vignette]\r\nscalebarsize_mm=2\xB5\r\ngamma=1.5\r\n"
                             "fontcolor=255,255,255\r\ncomment=\"a, b\"\r\n";
    VignetteSettings s;
    QVERIFY(s.Load(TestFiles::Write("compute_vignette.txt", bytes)));
    QCOMPARE(s.bytes, bytes);
    QCOMPARE(s.scaleBar, QString::fromUtf8("2µ"));
    QVERIFY(VignetteSettings::IsValidScaleBar(s.scaleBar));
    // A comma never splits a value; a missing key reads empty.
    QCOMPARE(s.values, QStringList({ "1.5", "", QString::fromUtf8("2µ"), "", "255,255,255", "", "", "" }));
    QCOMPARE(s.Value("comment"), QString("a, b"));
    QVERIFY(!VignetteSettings().Load("missing.txt"));
}

void TestVignettes::newProjectGetsTheShippedSettings()
{
    // Project creation takes the template from the working folder; the data
    // folder as shipped stands in for it.
    QTemporaryDir parent;
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(ZEM_DATA_DIR));
    QString error;
    const bool created = ProjectCreation::CreateTree(parent.path(), "zem6_sn000008lp_2021_tmpl", &error);
    QDir::setCurrent(before);
    QVERIFY2(created, qPrintable(error));

    VignetteSettings s;
    QVERIFY(s.Load(parent.path() + "/zem6_sn000008lp_2021_tmpl/config/compute_vignette.txt"));
    QVERIFY(VignetteSettings::IsValidScaleBar(s.scaleBar));
    for (int i = 0; i < VignetteSettings::Keys().size(); ++i)
        QVERIFY2(!s.values[i].isEmpty(), qPrintable(VignetteSettings::Keys()[i]));
}

ZEM_TEST_MAIN(TestVignettes)
#include "test_vignettes.moc"
