#pragma once

#include "core/PelTraceMgrDispatcher.h"

#include <QModelIndex>
#include <QObject>
#include <QSet>

#include <memory>

class QStandardItemModel;
class QTreeView;
class QWidget;

// The most recent records of one dispatcher as a table inside a host widget,
// newest first: level icon, time, module, text. Lives on the GUI thread.
// Records reach it in batches: the dispatcher's thread keeps at most a
// table's worth of the newest ones waiting, and the GUI thread takes them all
// at once. A thread tracing faster than the table fills so neither grows
// memory nor floods the GUI's event queue; what is dropped would have been
// cut from the table anyway.
class PelTraceMgrListView : public QObject {
    Q_OBJECT
public:
    PelTraceMgrListView(PelTraceMgrDispatcher* dispatcher, QWidget* host, QObject* parent);
    ~PelTraceMgrListView() override;

    QStandardItemModel* Model() const { return model; }
    QTreeView* View() const { return view; }

    // The whole text of the row of index, as the details box shows it.
    QString DetailsText(const QModelIndex& index) const;

public slots:
    void OnNewMessage(PelTraceMgrMsgPtr M);
    void OnClicked(const QModelIndex& index);

private:
    struct Waiting;
    std::shared_ptr<Waiting> waiting;
    QMetaObject::Connection subscription;
    unsigned maxRows = 1000;
    QWidget* host;
    PelTraceMgrDispatcher* dispatcher;
    QTreeView* view;
    QStandardItemModel* model;
    QSet<QString> modulesSeen;
};
