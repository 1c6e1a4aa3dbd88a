/*
 * Builds a parentless dark widget whose vertical layout holds one centred, word-wrapped caption;
 * the caller owns and places it.
 */
#include "library/PlaceholderView.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

QWidget *makePlaceholderView(const QString &caption)
{
    auto *view = new QWidget;
    // The ID selector confines the dark background to this widget and keeps it off the label.
    view->setObjectName(QStringLiteral("placeholderView"));
    view->setStyleSheet(QStringLiteral("QWidget#placeholderView { background-color: #080808; }"));
    auto *layout = new QVBoxLayout(view);
    auto *label = new QLabel(caption, view);
    label->setObjectName(QStringLiteral("captionLabel"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: #bdc0c2; font-size: 18px;"));
    layout->addWidget(label);
    return view;
}
