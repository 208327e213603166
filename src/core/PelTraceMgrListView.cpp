#include "core/PelTraceMgrListView.h"

#include <QHeaderView>
#include <QIcon>
#include <QMessageBox>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

namespace {
enum Column { IconColumn, DateColumn, ModuleColumn, MessageColumn, ColumnCount };

QStandardItem* iconItem(int level)
{
    // Loaded once: a busy trace would otherwise decode a PNG per row.
    static const QIcon icons[] = {QIcon(QStringLiteral(":ICON_ERROR")), QIcon(QStringLiteral(":ICON_WARN")),
                                  QIcon(QStringLiteral(":ICON_INFO")), QIcon(QStringLiteral(":ICON_DEBUG"))};
    auto* item = new QStandardItem;
    if (level >= PelTraceMgrLevel::Error && level <= PelTraceMgrLevel::Debug)
        item->setIcon(icons[level]);
    item->setEditable(false);
    return item;
}

QStandardItem* textItem(const QString& text)
{
    auto* item = new QStandardItem(text);
    item->setEditable(false);
    return item;
}
}

PelTraceMgrListView::PelTraceMgrListView(PelTraceMgrDispatcher* d, QWidget* hostWidget, QObject* parent)
    : QObject(parent)
    , host(hostWidget)
    , dispatcher(d)
{
    model = new QStandardItemModel(0, ColumnCount, parent);
    model->setHorizontalHeaderLabels({QString(), QObject::tr("Date"), QObject::tr("Module"), QObject::tr("Message")});

    view = new QTreeView;
    view->setObjectName(QStringLiteral("PelTraceMgrTreeView"));
    view->setModel(model);
    view->setRootIsDecorated(false);
    view->setAlternatingRowColors(true);
    view->header()->setMinimumSectionSize(10); // the style's minimum is wider than the icon column
    view->setColumnWidth(IconColumn, 30);
    view->setColumnWidth(DateColumn, 110);
    view->setColumnWidth(ModuleColumn, 100);

    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(view);
    host->setLayout(layout);

    connect(dispatcher, &PelTraceMgrDispatcher::NewMessage, this, &PelTraceMgrListView::OnNewMessage);
    connect(view, &QTreeView::doubleClicked, this, &PelTraceMgrListView::OnClicked);
}

void PelTraceMgrListView::OnNewMessage(PelTraceMgrMsgPtr M)
{
    model->insertRow(0, {iconItem(M->level), textItem(M->TimeText()), textItem(M->module),
                         textItem(M->text.trimmed())});
    model->item(0, IconColumn)->setSizeHint(QSize(10, 10));
    // Trimmed by blocks of a tenth: the table grows to 1100 rows and is cut
    // back to the newest 1000 in one removal.
    const unsigned rows = unsigned(model->rowCount());
    if (rows > maxRows && rows % maxRows == maxRows / 10)
        model->removeRows(int(maxRows), int(rows - maxRows));
}

QString PelTraceMgrListView::DetailsText(const QModelIndex& index) const
{
    return model->index(index.row(), MessageColumn).data().toString();
}

void PelTraceMgrListView::OnClicked(const QModelIndex& index)
{
    QMessageBox::information(host, QStringLiteral("PelTraceMgr Details"), DetailsText(index), QMessageBox::Ok);
}
