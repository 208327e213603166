#include "project/ProjectFolderInfo.h"

#include "TestSandbox.h"

class TestProject : public QObject {
    Q_OBJECT
private slots:
    void parseFolderName_data();
    void parseFolderName();
    void roundTrip_data();
    void roundTrip();
};

void TestProject::parseFolderName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("parts"); // prefix, sn, date, cruise

    QTest::newRow("plain") << "zem6_sn000008lp_2021_my_cruise" << QStringList { "zem6", "000008lp", "2021", "my_cruise" };
    QTest::newRow("full date") << "zem5_sn001_20190612_x" << QStringList { "zem5", "001", "20190612", "x" };
    QTest::newRow("whole path") << "/data/cruises/zem6_sn12_2021_abc"
                                << QStringList { "/data/cruises/zem6", "12", "2021", "abc" };
    QTest::newRow("no _sn") << "zem6_000008lp_2021_x" << QStringList { "", "", "", "" };
    QTest::newRow("missing cruise") << "zem6_sn1_2021" << QStringList { "", "", "", "" };
    QTest::newRow("case kept") << "ZEM6_snAB_2021_X" << QStringList { "ZEM6", "AB", "2021", "X" };
    QTest::newRow("last _sn that fits wins") << "zem6_sn1_2021_a_snb_2020_c"
                                             << QStringList { "zem6_sn1_2021_a", "b", "2020", "c" };
    QTest::newRow("_sn inside cruise without two parts after it")
        << "zem6_sn1_2021_a_snb_c" << QStringList { "zem6", "1", "2021", "a_snb_c" };
    QTest::newRow("underscore in sn is read as the date") << "zem6_sn00_8lp_2021_x"
                                                          << QStringList { "zem6", "00", "8lp", "2021_x" };
}

void TestProject::parseFolderName()
{
    QFETCH(QString, name);
    QFETCH(QStringList, parts);
    const ProjectFolderInfo info = ProjectFolderInfo::Parse(name);
    QCOMPARE(QStringList({ info.prefix, info.sn, info.date, info.cruise }), parts);
}

void TestProject::roundTrip_data()
{
    QTest::addColumn<QString>("sn");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("cruise");
    QTest::addColumn<QString>("folder"); // empty = refused

    QTest::newRow("typical") << "000008LP" << "2021" << "My_Cruise" << "zem6_sn000008lp_2021_my_cruise";
    QTest::newRow("blank in cruise") << "12" << "202106" << "Leg 2" << "zem6_sn12_202106_leg_2";
    QTest::newRow("underscore in sn") << "00_8" << "2021" << "x" << "";
    QTest::newRow("missing parameter text") << "Missing parameter Camera_ref" << "2021" << "x" << "";
    QTest::newRow("empty sn") << "" << "2021" << "x" << "";
    QTest::newRow("empty cruise") << "12" << "2021" << "" << "";
    QTest::newRow("cruise hides another _sn") << "12" << "2021" << "a_snb_2020_c" << "";
    QTest::newRow("cruise with _sn that still reads back") << "12" << "2021" << "a_snb_c" << "zem6_sn12_2021_a_snb_c";
}

void TestProject::roundTrip()
{
    QFETCH(QString, sn);
    QFETCH(QString, date);
    QFETCH(QString, cruise);
    QFETCH(QString, folder);
    const QString error = ProjectFolderInfo::CheckRoundTrip(sn, date, cruise);
    if (folder.isEmpty()) {
        QVERIFY(!error.isEmpty());
        return;
    }
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(ProjectFolderInfo::BuildName(sn, date, cruise), folder);
    const ProjectFolderInfo back = ProjectFolderInfo::Parse(folder);
    QCOMPARE(back.sn, sn.toLower());
    QCOMPARE(back.date, date);
}

ZEM_TEST_MAIN(TestProject)
#include "test_project.moc"
