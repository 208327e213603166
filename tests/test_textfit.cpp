// Cut texts: every top-level form of the program is opened offscreen at its
// own size, the way the program opens it and with the application's style
// sheet, with the simulated instrument connected and a project open. Every
// visible label, button and combo box must show its whole text, and every
// list its column titles and the cells of its columns but the last.
#include "console/SerialTraceWindow.h"
#include "core/PelTraceMgrChannel.h"
#include "core/QMobelApplication.h"
#include "instrument/InterfaceCamera.h"
#include "mainwindow/DlgAppSettings.h"
#include "mainwindow/DlgLogin.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/MessageBoxSeam.h"
#include "project/Project.h"
#include "project/dlgInputHelper.h"
#include "project/dlgeditprojet.h"

#include "QtTestStd.h"
#include "SimInstrument.h"
#include "TestSandbox.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTreeView>

#include <functional>
#include <memory>
#include <vector>

namespace {

std::unique_ptr<sim::SimInstrument> g_Sim;
std::unique_ptr<MainWindow> g_Window;

// The main window as at the end of its start-up against the simulated
// instrument, with a project of that instrument open.
void OpenMainWindow()
{
    g_Sim = std::make_unique<sim::SimInstrument>();
    QSettings().setValue("serialport", QString::fromStdString(g_Sim->devicePath()));
    g_Window = std::make_unique<MainWindow>(nullptr);
    g_Window->show();
    if (!QTest::qWaitFor([] { return g_Window->StartupDone(); }, 60000))
        qWarning("start-up did not end");
    const QString project = TestSandbox::Root()
        + QStringLiteral("/zem6_sn%1_2024_leg1").arg(QString::fromStdString(InterfaceCamera::SensorSN));
    QDir().mkpath(project + QStringLiteral("/config"));
    g_Project->Load(project, true);
}

struct Form {
    const char* name;
    // Opens the form the way the program does. The test inspects the
    // top-level windows this makes visible (or every visible one when it
    // shows none, e.g. a page of the main window), then hides them again.
    std::function<void()> open;
};

// Register every top-level form here, one line each, as it lands: a name and
// the call that opens it as the operator first sees it (usually its static
// Show). A page of the main window gets a line that brings it to the front
// (its menu action). A form that needs some state first (an open project is
// already there) sets it up in its line. If the main window's library does
// not bring the form's library, add it to this test's LIBS in
// tests/CMakeLists.txt.
std::vector<Form> Forms()
{
    return {
        { "MainWindow", [] { OpenMainWindow(); } },
        { "DlgAppSettings", [] { DlgAppSettings::Show(); } },
        { "DlgLogin", [] { DlgLogin::Show(); } },
        { "dlgeditprojet create", [] { dlgeditprojet::Show(true); } },
        { "dlgeditprojet metadata", [] { dlgeditprojet::Show(false); } },
        { "dlgInputHelper", [] { dlgInputHelper::Show("station", nullptr); } },
        { "SerialTraceWindow", [] { SerialTraceWindow::Show(SerialTraceChannel); } },
    };
}

QString Describe(const QWidget* w, const QString& text)
{
    return QStringLiteral("%1 \"%2\"").arg(w->objectName().isEmpty() ? w->metaObject()->className() : w->objectName(),
                                            text);
}

// What a push button needs: its text (and icon) inside the style's contents
// rectangle, within the button's own bounds (a negative padding puts the
// rectangle outside them). Its size hint is no measure: styles widen it to
// 80 px.
QString PushButtonCut(QPushButton* b)
{
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    opt.icon = b->icon();
    opt.iconSize = b->iconSize();
    if (b->isFlat())
        opt.features |= QStyleOptionButton::Flat;
    if (b->autoDefault() || b->isDefault())
        opt.features |= QStyleOptionButton::AutoDefaultButton;
    const QRect contents = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b) & b->rect();
    const QFontMetrics fm(b->font());
    QSize need(fm.horizontalAdvance(b->text()), fm.height());
    if (!b->icon().isNull())
        need.rwidth() += b->iconSize().width() + 4;
    if (need.width() <= contents.width() && need.height() <= contents.height())
        return QString();
    return QStringLiteral("%1 needs %2x%3 inside %4x%5")
        .arg(Describe(b, b->text()))
        .arg(need.width())
        .arg(need.height())
        .arg(contents.width())
        .arg(contents.height());
}

QString ComboCut(QComboBox* c)
{
    QStyleOptionComboBox opt;
    opt.initFrom(c);
    opt.editable = c->isEditable();
    opt.currentText = c->currentText();
    const QRect field = c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c);
    // The editor's own margins: 2 px on each side of the text.
    const int need = c->fontMetrics().horizontalAdvance(c->currentText()) + (c->isEditable() ? 4 : 0);
    if (need <= field.width())
        return QString();
    return QStringLiteral("%1 needs %2 px, its field has %3").arg(Describe(c, c->currentText())).arg(need).arg(field.width());
}

// Labels and the other buttons: the width their size hint asks for.
QString WidthCut(QWidget* w, const QString& text)
{
    if (w->sizeHint().width() <= w->width())
        return QString();
    return QStringLiteral("%1 wants %2 px, has %3").arg(Describe(w, text)).arg(w->sizeHint().width()).arg(w->width());
}

// Column titles, and the cells of every column but the last (which takes the
// free text and may stretch): a list elides, so nothing else would say it.
QStringList ListCuts(QAbstractItemView* view, QHeaderView* header)
{
    QStringList cuts;
    if (!header || !header->isVisible())
        return cuts;
    // A style sheet may fix the sections' height below the font's.
    const int lineHeight = header->fontMetrics().height();
    if (lineHeight > header->height())
        cuts << QStringLiteral("%1 header needs %2 px high, has %3")
                    .arg(Describe(view, QString()))
                    .arg(lineHeight)
                    .arg(header->height());
    int last = -1;
    for (int v = header->count() - 1; v >= 0 && last < 0; --v) {
        if (!header->isSectionHidden(header->logicalIndex(v)))
            last = header->logicalIndex(v);
    }
    for (int i = 0; i < header->count(); ++i) {
        if (header->isSectionHidden(i) || i == last)
            continue;
        const QString title = view->model()->headerData(i, header->orientation()).toString();
        const int need = std::max(header->sectionSizeHint(i), view->sizeHintForColumn(i));
        if (need > header->sectionSize(i))
            cuts << QStringLiteral("%1 column \"%2\" needs %3 px, has %4")
                        .arg(Describe(view, QString()), title)
                        .arg(need)
                        .arg(header->sectionSize(i));
    }
    return cuts;
}

// Laid entirely under a later sibling (its own or an ancestor's): unseen.
bool Covered(const QWidget* w, const QWidget* window)
{
    for (; w && w != window; w = w->parentWidget()) {
        const QObjectList& siblings = w->parentWidget()->children();
        for (int i = siblings.indexOf(const_cast<QWidget*>(w)) + 1; i < siblings.size(); ++i) {
            const auto* above = qobject_cast<const QWidget*>(siblings[i]);
            if (above && above->isVisible() && !above->isWindow() && above->geometry().contains(w->geometry()))
                return true;
        }
    }
    return false;
}

QStringList CutTexts(QWidget* window)
{
    QStringList cuts;
    const auto children = window->findChildren<QWidget*>();
    for (QWidget* w : children) {
        if (!w->isVisible() || Covered(w, window))
            continue;
        QString cut;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (!label->wordWrap() && !label->text().isEmpty())
                cut = WidthCut(label, label->text());
        } else if (auto* push = qobject_cast<QPushButton*>(w)) {
            if (!push->text().isEmpty())
                cut = PushButtonCut(push);
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            if (!button->text().isEmpty())
                cut = WidthCut(button, button->text());
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            cut = ComboCut(combo);
        } else if (auto* tree = qobject_cast<QTreeView*>(w)) {
            cuts << ListCuts(tree, tree->header());
        }
        if (!cut.isEmpty())
            cuts << cut;
    }
    return cuts;
}

QList<QWidget*> VisibleWindows()
{
    QList<QWidget*> shown;
    const auto all = QApplication::topLevelWidgets();
    for (QWidget* w : all) {
        if (w->isVisible() && w->isWindow())
            shown << w;
    }
    return shown;
}

}

class TestTextFit : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void textsFit_data();
    void textsFit();
};

void TestTextFit::initTestCase()
{
    qApp->setStyleSheet(QMobelApplication::StyleSheet());
    QCoreApplication::setOrganizationName(QStringLiteral("DIZOvo"));
    QCoreApplication::setApplicationName(QStringLiteral("DIZOvo"));
    QSettings s;
    s.setValue("user_name", "Ann Lee");
    s.setValue("user_email", "ann@sea.org");
    s.setValue("hidelogin", "Y");
    // Boxes answered at once; none is expected on these paths.
    MessageBoxSeam::SetHandler([](const MessageBoxSeam::Request& r) {
        qWarning("box: %s", qPrintable(r.title));
        return QMessageBox::Ok;
    });
}

void TestTextFit::cleanupTestCase()
{
    MessageBoxSeam::SetHandler(nullptr);
    g_Window.reset();
    g_Sim.reset();
}

void TestTextFit::textsFit_data()
{
    QTest::addColumn<int>("index");
    const auto forms = Forms();
    for (int i = 0; i < int(forms.size()); ++i)
        QTest::newRow(forms[size_t(i)].name) << i;
}

void TestTextFit::textsFit()
{
    QFETCH(int, index);
    const QList<QWidget*> before = VisibleWindows();
    Forms()[size_t(index)].open();
    QList<QWidget*> opened;
    for (QWidget* w : VisibleWindows()) {
        if (!before.contains(w))
            opened << w;
    }
    const QList<QWidget*> inspected = opened.isEmpty() ? VisibleWindows() : opened;
    QVERIFY(!inspected.isEmpty());
    QStringList cuts;
    for (QWidget* w : inspected) {
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QCoreApplication::processEvents();
        for (const QString& cut : CutTexts(w))
            cuts << QStringLiteral("%1: %2").arg(w->windowTitle(), cut);
    }
    // The main window stays open behind the dialogs that follow.
    for (QWidget* w : opened) {
        if (w != g_Window.get())
            w->hide();
    }
    QVERIFY2(cuts.isEmpty(), qPrintable(QStringLiteral("cut texts:\n  ") + cuts.join(QStringLiteral("\n  "))));
}

ZEM_TEST_MAIN_APP(TestTextFit, QMobelApplication)
#include "test_textfit.moc"
