/*
 * Builds a dark caption screen whose Close button takes its owner screen away. The click handler
 * pops owner when owner is the top of a stack holding more than one screen, and otherwise asks
 * owner to dismiss itself.
 */
#include "shared/PlaceholderView.h"

#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/navigation/ViewController.h"
#include "platform/ui/look/Color.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

QWidget *makePlaceholderView(ui::ViewController *owner, const QString &caption)
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("placeholderView"));
    view->setStyleSheet(QStringLiteral("QWidget#placeholderView { background-color: #080808; }"));
    auto *layout = new QVBoxLayout(view);
    auto *label = new QLabel(caption, view);
    label->setObjectName(QStringLiteral("captionLabel"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: #bdc0c2; font-size: 18px;"));
    layout->addWidget(label);

    auto *close = new QPushButton(QStringLiteral("Close"), view);
    close->setObjectName(QStringLiteral("placeholderCloseButton"));
    close->setStyleSheet(
        QStringLiteral("color: %1; font-size: 18px; border: none; padding: 12px;").arg(ui::Colors::accent().name()));
    layout->addWidget(close, 0, Qt::AlignHCenter);
    // The guard turns null if owner is destroyed, so a late click does nothing instead of touching
    // a deleted controller.
    QPointer<ui::ViewController> guard(owner);
    QObject::connect(close, &QPushButton::clicked, view, [guard] {
        if (!guard)
            return;
        ui::NavigationController *nav = guard->navigationController();
        // A stack of one cannot be popped, and a screen that is not on top is not the one a pop
        // would remove, so both cases fall back to dismissal.
        if (nav && nav->viewControllers().size() > 1 && nav->topViewController() == guard)
            nav->popViewController(true);
        else
            guard->dismissViewController(true);
    });
    return view;
}
