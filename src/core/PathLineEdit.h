#pragma once

#include <QLineEdit>

// A field that shows a file's or folder's path. A path longer than the field
// shows its end, where the name is, behind a "…" that marks the cut,
// whatever the cursor. The whole path is the field's text and its tooltip,
// and an editable field shows it as it stands while the operator types.
class PathLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit PathLineEdit(QWidget* parent = nullptr);

    // The text the field shows now.
    QString ShownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Where QLineEdit draws its line of text.
    QRect LineRect() const;
};
