#pragma once

#include "core/QMobelApplication.h"

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QPushButton>
#include <QStringList>

// The buttons of `form` coloured by a style word ("btBlue", "btGreen",
// "btOrange") that are drawn the same disabled as enabled, so a button the
// operator cannot use would look clickable. Compared inside the border, away
// from the text, with the application's style sheet and the form's own, as
// the program draws them.
inline QStringList DisabledLooksEnabled(QWidget* form)
{
    const QString before = qApp->styleSheet();
    qApp->setStyleSheet(QMobelApplication::StyleSheet());
    QStringList same;
    for (QPushButton* b : form->findChildren<QPushButton*>()) {
        const QString word = b->statusTip().startsWith(QLatin1String("bt")) ? b->statusTip() : b->accessibleDescription();
        if (!word.startsWith(QLatin1String("bt")))
            continue;
        const bool was = b->isEnabled();
        b->setEnabled(true);
        if (!b->isEnabled()) { // a disabled parent: nothing to compare
            b->setEnabled(was);
            continue;
        }
        const QColor enabled = b->grab().toImage().pixelColor(4, 4);
        b->setEnabled(false);
        const QColor disabled = b->grab().toImage().pixelColor(4, 4);
        b->setEnabled(was);
        if (enabled == disabled)
            same << b->objectName();
    }
    qApp->setStyleSheet(before);
    return same;
}
