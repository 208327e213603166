#include "sampletools/DlgViewVignettes.h"

#include "core/ClickableLabel.h"
#include "core/MessageBoxSeam.h"
#include "core/ScreenFit.h"
#include "processing/imgutils.h"
#include "project/Project.h"

#include "ui_DlgViewVignettes.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QToolBar>

#include <opencv2/highgui.hpp>

namespace {
// The zoom window's tool bar names its buttons without icons by their whole
// text, shortcut included ("Save current image (CTRL+S)"): too wide for the
// window, it folds its last buttons into its "››" button, where nothing
// says what they are. The buttons show the name alone (the shortcut stays in
// the tooltip), and the window widens to them as far as the screen allows
// (ScreenFit then keeps it within).
void FitToolBar(QWidget* window)
{
    for (QToolBar* bar : window->findChildren<QToolBar*>()) {
        for (QAction* action : bar->actions()) {
            const int shortcut = action->text().indexOf(QLatin1String(" ("));
            if (shortcut > 0)
                action->setIconText(action->text().left(shortcut));
        }
        const int need = window->width() - bar->width() + bar->sizeHint().width();
        if (need > window->width())
            window->resize(need, window->height());
    }
}
}

DlgViewVignettes* g_DlgViewVignettes = nullptr;
QString g_VignetteSampleId;

void DlgViewVignettes::Show(const QString& sampleId)
{
    g_VignetteSampleId = sampleId;
    if (!g_DlgViewVignettes)
        g_DlgViewVignettes = new DlgViewVignettes(nullptr);
    DlgViewVignettes* viewer = g_DlgViewVignettes;
    // Project's path helper refuses an id that is no plain name.
    const QString path = g_Project ? g_Project->GetImagesZipPath(sampleId) : QString();
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        MessageBoxSeam::Warning(viewer, QStringLiteral("Missing images"),
                                QStringLiteral("Images are not yet processed or missing\n")
                                    + (path.isEmpty() ? sampleId : path));
        return;
    }
    if (!viewer->pager.Open(path)) {
        MessageBoxSeam::Warning(viewer, QStringLiteral("Zip images file issue"),
                                QStringLiteral("Error while opening images zip file\n") + path);
        return;
    }
    viewer->ShowPage(-1);
    viewer->setWindowTitle(QStringLiteral("Vignettes of sample ") + sampleId);
    viewer->setWindowFlags(Qt::Window);
    ScreenFit::Show(viewer);
    viewer->pager.SetFirst(0);
    viewer->ShowPage(0);
}

DlgViewVignettes::DlgViewVignettes(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::DlgViewVignettes)
{
    ui->setupUi(this);
    labels = { ui->label_1, ui->label_2, ui->label_3, ui->label_4, ui->label_5,
               ui->label_6, ui->label_7, ui->label_8, ui->label_9 };
    for (ClickableLabel* label : labels) {
        connect(label, &ClickableLabel::clicked, this, &DlgViewVignettes::label_clicked);
        label->setAlignment(Qt::AlignCenter);
    }
}

DlgViewVignettes::~DlgViewVignettes()
{
    if (g_DlgViewVignettes == this)
        g_DlgViewVignettes = nullptr;
    delete ui;
}

void DlgViewVignettes::ShowPage(int first)
{
    for (size_t k = 0; k < labels.size(); ++k) {
        images[k] = cv::Mat(1, 1, CV_8UC1, cv::Scalar(0));
        labels[k]->clear();
        labels[k]->setToolTip(QString());
    }
    if (first < 0)
        return;
    const QList<VignettePager::Cell> cells = pager.ReadPage(first, labels[0]->width(), labels[0]->height());
    for (int k = 0; k < cells.size(); ++k) {
        // A vignette that does not decode leaves its cell empty, named by its tooltip.
        if (!cells[k].image.empty()) {
            images[size_t(k)] = cells[k].image;
            imgutils::ShowMatInLabel(cells[k].image, labels[size_t(k)]);
        }
        labels[size_t(k)]->setToolTip(cells[k].name);
    }
    ui->label_position->setText(pager.PageText(first));
}

void DlgViewVignettes::label_clicked()
{
    for (size_t k = 0; k < labels.size(); ++k) {
        if (sender() != labels[k])
            continue;
        const std::string name = "Zoom";
        cv::namedWindow(name, cv::WINDOW_NORMAL);
        cv::resizeWindow(name, 1000, 800);
        cv::imshow(name, images[k]);
        // OpenCV draws its windows with Qt: the zoom window is one of ours.
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->objectName() == QLatin1String("Zoom") && window->isVisible()) {
                FitToolBar(window);
                ScreenFit::Fit(window);
            }
        }
        return;
    }
}

void DlgViewVignettes::on_btNextPage_clicked()
{
    pager.Next();
    ShowPage(pager.First());
}

void DlgViewVignettes::on_btPrevPage_clicked()
{
    pager.Previous();
    ShowPage(pager.First());
}

void DlgViewVignettes::on_btClose_clicked()
{
    close();
}
