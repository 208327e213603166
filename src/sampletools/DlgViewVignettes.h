#pragma once

#include "sampletools/VignettePager.h"

#include <QDialog>
#include <QString>

#include <opencv2/core.hpp>

#include <array>

class ClickableLabel;

namespace Ui {
class DlgViewVignettes;
}

// Pages through the vignettes of a processed sample, nine at a time; a
// click on one opens it larger in the "Zoom" window. Reads, never writes.
class DlgViewVignettes : public QDialog {
    Q_OBJECT
public:
    // Opens the one viewer (made on first use, without parent) on the sample's
    // images archive; a missing or unreadable archive gets a box instead.
    static void Show(const QString& sampleId);

    explicit DlgViewVignettes(QWidget* parent = nullptr);
    ~DlgViewVignettes() override;

    // Fills the grid with the vignettes of ordinals first ... first + 8; a
    // negative value only empties it.
    void ShowPage(int first);

    const VignettePager& Pager() const { return pager; }
    // The image of each cell, the one the zoom window shows.
    const std::array<cv::Mat, VignettePager::PageSize>& Images() const { return images; }

public slots:
    void label_clicked();

private slots:
    void on_btNextPage_clicked();
    void on_btPrevPage_clicked();
    void on_btClose_clicked();

private:
    Ui::DlgViewVignettes* ui;
    VignettePager pager;
    std::array<ClickableLabel*, VignettePager::PageSize> labels {};
    std::array<cv::Mat, VignettePager::PageSize> images;
};

extern DlgViewVignettes* g_DlgViewVignettes;
// The sample of the last request.
extern QString g_VignetteSampleId;
