#pragma once

#include "core/PelTraceMgrDispatcher.h"

#include <QModelIndex>
#include <QObject>
#include <QSet>

class QStandardItemModel;
class QTreeView;
class QWidget;

// The most recent records of one dispatcher as a table inside a host widget,
// newest first: level icon, time, module, text. Lives on the GUI thread.
class PelTraceMgrListView : public QObject {
    Q_OBJECT
public:
    PelTraceMgrListView(PelTraceMgrDispatcher* dispatcher, QWidget* host, QObject* parent);

    QStandardItemModel* Model() const { return model; }
    QTreeView* View() const { return view; }

    // The whole text of the row of index, as the details box shows it.
    QString DetailsText(const QModelIndex& index) const;

public slots:
    void OnNewMessage(PelTraceMgrMsgPtr M);
    void OnClicked(const QModelIndex& index);

private:
    unsigned maxRows = 1000;
    QWidget* host;
    PelTraceMgrDispatcher* dispatcher;
    QTreeView* view;
    QStandardItemModel* model;
    QSet<QString> modulesSeen;
};
