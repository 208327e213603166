// An operator for the built program: a Qt input plugin that a test loads into
// it (QT_PLUGIN_PATH names the folder above generic/, and
// QT_QPA_GENERIC_PLUGINS=zemoperator:<steps>). It takes its steps, separated
// by ";", one after the other, each once the widget or action of that object
// name is there for an operator:
//   a button is clicked once visible and enabled; an action is triggered once
//   enabled; a button box (a message box's is "qt_msgbox_buttonbox") has its
//   first button clicked; a view gets its first row made current once it has
//   rows; a line edit is waited for until it shows a text; any other widget
//   until it shows.
// Each step is printed on standard error ("operator: btGetFileList") when it
// is taken. The click or trigger runs from a queued call, so a form that runs
// its own modal loop leaves the next steps free to run inside it.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QGenericPlugin>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

class Operator : public QObject {
public:
    explicit Operator(const QString& script)
        : steps(script.split(QLatin1Char(';'), Qt::SkipEmptyParts))
    {
        connect(&timer, &QTimer::timeout, this, &Operator::Next);
        timer.start(50);
    }

private:
    // The first object of that name an operator could use now, if any.
    QObject* Find(const QString& name) const
    {
        for (QWidget* w : QApplication::allWidgets()) {
            if (w->objectName() != name || !w->isVisible())
                continue;
            if (auto* b = qobject_cast<QAbstractButton*>(w))
                return b->isEnabled() ? b : nullptr;
            if (auto* box = qobject_cast<QDialogButtonBox*>(w))
                return box->buttons().isEmpty() ? nullptr : box->buttons().first();
            if (auto* v = qobject_cast<QAbstractItemView*>(w))
                return v->model() && v->model()->rowCount() > 0 ? v : nullptr;
            if (auto* e = qobject_cast<QLineEdit*>(w))
                return e->text().isEmpty() ? nullptr : e;
            return w;
        }
        for (QWidget* w : QApplication::topLevelWidgets()) {
            for (QAction* a : w->findChildren<QAction*>(name))
                if (a->isEnabled())
                    return a;
        }
        return nullptr;
    }

    void Next()
    {
        if (steps.isEmpty()) {
            timer.stop();
            return;
        }
        QObject* target = Find(steps.first());
        if (!target)
            return;
        std::fprintf(stderr, "operator: %s\n", qPrintable(steps.takeFirst()));
        QPointer<QObject> guarded(target);
        QTimer::singleShot(0, this, [guarded] {
            if (auto* b = qobject_cast<QAbstractButton*>(guarded))
                b->click();
            else if (auto* a = qobject_cast<QAction*>(guarded))
                a->trigger();
            else if (auto* v = qobject_cast<QAbstractItemView*>(guarded))
                v->setCurrentIndex(v->model()->index(0, 0));
        });
    }

    QStringList steps;
    QTimer timer;
};

}

class OperatorPlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "operator_plugin.json")
public:
    QObject* create(const QString& key, const QString& steps) override
    {
        if (key.compare(QLatin1String("zemoperator"), Qt::CaseInsensitive) != 0)
            return nullptr;
        // The application object deletes what its input plugins make.
        return new Operator(steps);
    }
};

#include "operator_plugin.moc"
