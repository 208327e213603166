#include "project/Project.h"
#include "project/dlgInputHelper.h"

#include "TestSandbox.h"

#include <QLineEdit>
#include <QTableWidget>

#include <stdexcept>

class TestProjectDialogs : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void pickerListsDistinctValues_data();
    void pickerListsDistinctValues();
    void pickerClicks();
    void pickerRefusesOtherKeys();

private:
    static QWidget* picker();
    static QStringList cells(QTableWidget* t);
    Project project;
};

void TestProjectDialogs::initTestCase()
{
    g_Project = &project;
}

QWidget* TestProjectDialogs::picker()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == "dlgInputHelper")
            return w;
    }
    return nullptr;
}

QStringList TestProjectDialogs::cells(QTableWidget* t)
{
    QStringList out;
    for (int r = 0; r < t->rowCount(); ++r) {
        for (int c = 0; c < t->columnCount(); ++c)
            out << (t->item(r, c) ? t->item(r, c)->text() : QString("<none>"));
    }
    return out;
}

void TestProjectDialogs::pickerListsDistinctValues_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("values"); // one per sample
    QTest::addColumn<QStringList>("shown");  // cell by cell, row by row

    const QString none = "<none>";
    QTest::newRow("stations") << "station" << QStringList { "A", "B", "A", "C", "", "B", "D" }
                              << QStringList { "", "A", "B", "C", "D", none, none, none, none, none };
    QTest::newRow("no samples") << "station" << QStringList {} << QStringList { none, none, none, none, none };
    QTest::newRow("six ids") << "sampleid" << QStringList { "s6", "s1", "s2", "s3", "s4", "s5" }
                             << QStringList { "s1", "s2", "s3", "s4", "s5", "s6", none, none, none, none };
    QTest::newRow("code order") << "sampleid" << QStringList { "b", "B", "a", "A" }
                                << QStringList { "A", "B", "a", "b", none };
}

void TestProjectDialogs::pickerListsDistinctValues()
{
    QFETCH(QString, key);
    QFETCH(QStringList, values);
    QFETCH(QStringList, shown);
    project.meta.SetColumns(Project::MetaColumns());
    const QString column = key == "station" ? "stationid" : "profileid";
    for (const QString& v : values)
        project.meta.SetValue(project.meta.AddRow(), column, v);
    QLineEdit target;
    dlgInputHelper::Show(key.toStdString(), &target);
    QWidget* dlg = picker();
    QVERIFY(dlg && dlg->isVisible());
    auto* tbl = dlg->findChild<QTableWidget*>("tbl");
    QCOMPARE(cells(tbl), shown);
    dlg->close();
}

void TestProjectDialogs::pickerClicks()
{
    project.meta.SetColumns(Project::MetaColumns());
    for (const char* v : { "ST1", "" })
        project.meta.SetValue(project.meta.AddRow(), "stationid", v);
    QLineEdit target;
    target.setText("typed");
    dlgInputHelper::Show("station", &target);
    auto* tbl = picker()->findChild<QTableWidget*>("tbl");

    emit tbl->itemClicked(tbl->item(0, 1));
    QCOMPARE(target.text(), QString("typed"));
    QVERIFY(picker()->isVisible());

    emit tbl->itemDoubleClicked(tbl->item(0, 1));
    QCOMPARE(target.text(), QString("ST1"));
    QVERIFY(!picker()->isVisible());

    dlgInputHelper::Show("station", &target);
    emit tbl->itemDoubleClicked(tbl->item(0, 0)); // the empty station id
    QCOMPARE(target.text(), QString());
    QVERIFY(!picker()->isVisible());
}

void TestProjectDialogs::pickerRefusesOtherKeys()
{
    QLineEdit target;
    if (picker())
        picker()->close();
    try {
        dlgInputHelper::Show("profileid", &target);
        QFAIL("no exception");
    } catch (const std::runtime_error& e) {
        QCOMPARE(QString(e.what()), QString("Invalid col"));
    }
    QVERIFY(!picker() || !picker()->isVisible());
}

ZEM_TEST_MAIN(TestProjectDialogs)
#include "test_projectdialogs.moc"
