#include "core/PelTraceMgrListView.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QIcon>
#include <QMessageBox>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <deque>
#include <mutex>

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

// The width a cell of the view needs to show text whole, margins included.
int cellWidth(const QTreeView* view, const QString& text)
{
    QStyleOptionViewItem opt;
    opt.initFrom(view);
    opt.font = view->font();
    opt.features = QStyleOptionViewItem::HasDisplay;
    opt.text = text;
    return view->style()->sizeFromContents(QStyle::CT_ItemViewItem, &opt, QSize(), view).width();
}

// The widest time text: every digit of the format replaced by the widest digit.
QString widestTimeText(const QFontMetrics& fm)
{
    QChar widest = QLatin1Char('0');
    for (char c = '1'; c <= '9'; ++c) {
        if (fm.horizontalAdvance(QLatin1Char(c)) > fm.horizontalAdvance(widest))
            widest = QLatin1Char(c);
    }
    return QStringLiteral("00/00 00:00:00.000").replace(QLatin1Char('0'), widest);
}
}

// Records handed on by the dispatcher's thread, waiting for the GUI thread.
// Shared with the subscription, so that a record handed on while the list
// is being destroyed finds it still there.
struct PelTraceMgrListView::Waiting {
    std::mutex mutex;
    std::deque<PelTraceMgrMsgPtr> records;
    size_t cap = 0;
    bool wakePosted = false;
    PelTraceMgrListView* list = nullptr; // read and cleared on the GUI thread only

    void Add(PelTraceMgrMsgPtr m, const std::shared_ptr<Waiting>& self)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            records.push_back(std::move(m));
            if (records.size() > cap)
                records.pop_front();
            if (wakePosted)
                return;
            wakePosted = true;
        }
        const std::weak_ptr<Waiting> weak = self;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak] {
                if (const auto w = weak.lock())
                    w->Hand();
            },
            Qt::QueuedConnection);
    }

    void Hand()
    {
        std::deque<PelTraceMgrMsgPtr> batch;
        {
            std::lock_guard<std::mutex> lock(mutex);
            batch.swap(records);
            wakePosted = false;
        }
        if (!list)
            return;
        for (PelTraceMgrMsgPtr& m : batch)
            list->OnNewMessage(std::move(m));
    }
};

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
    // The time and module columns show their texts whole: the operator reads
    // them to find what went wrong and when.
    view->setColumnWidth(DateColumn, std::max(110, cellWidth(view, widestTimeText(view->fontMetrics()))));
    view->setColumnWidth(ModuleColumn, std::max(100, cellWidth(view, QStringLiteral("InterfaceCamera"))));

    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(view);
    host->setLayout(layout);

    waiting = std::make_shared<Waiting>();
    waiting->cap = maxRows + maxRows / 10;
    waiting->list = this;
    subscription = connect(
        dispatcher, &PelTraceMgrDispatcher::NewMessage, dispatcher,
        [w = waiting](PelTraceMgrMsgPtr m) { w->Add(std::move(m), w); }, Qt::DirectConnection);
    connect(view, &QTreeView::doubleClicked, this, &PelTraceMgrListView::OnClicked);
}

PelTraceMgrListView::~PelTraceMgrListView()
{
    disconnect(subscription);
    waiting->list = nullptr;
}

void PelTraceMgrListView::OnNewMessage(PelTraceMgrMsgPtr M)
{
    // A longer module name widens its column once (measured once per name).
    if (!modulesSeen.contains(M->module)) {
        modulesSeen.insert(M->module);
        const int width = cellWidth(view, M->module);
        if (width > view->columnWidth(ModuleColumn))
            view->setColumnWidth(ModuleColumn, width);
    }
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
