#pragma once

#include "platform/foundation/Localization.h"
#include "platform/ui/app/Window.h"
#include "platform/ui/look/Animations.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/navigation/ViewController.h"
#include "platform/ui/presentation/AlertController.h"
#include "platform/ui/table/TableView.h"
#include "platform/ui/testing/TableViewTesting.h"
#include "platform/ui/testing/Testing.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPoint>
#include <QSize>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace testsupport {

inline QString tr(const char *id)
{
    return foundation::localized(id);
}

// With MURMELO_SHOT_DIR set (run under Xvfb for review), a picture of the widget.
inline void shot(QWidget *widget, const char *name)
{
    const QString dir = qEnvironmentVariable("MURMELO_SHOT_DIR");
    if (!dir.isEmpty() && widget)
        widget->grab().save(dir + "/" + name + ".png");
}

// A shown window whose navigation stack starts at a root screen, animations off, and what a
// user does there: widgets clicked where they show, buttons found, alerts answered. The home
// the screens run in is the derived fixture's.
class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        foundation::loadLocalizationTable();
        ui::Testing::disableAnimations();
        ui::TableView::setAnimationsEnabled(false);
    }

    void TearDown() override
    {
        while (ui::AlertController *a = ui::AlertController::topAlert())
            a->dismiss(false);
        window.reset();
        ui::Testing::processEvents();
    }

    // Shows a new window whose stack starts at rootScreen (a plain screen when none is given).
    void showWindow(ui::ViewController *rootScreen = nullptr, QSize size = QSize())
    {
        window = std::make_unique<ui::Window>();
        if (size.isValid())
            window->resize(size);
        root = rootScreen ? rootScreen : new ui::ViewController;
        nav = new ui::NavigationController(root);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        settle();
    }

    // Shows the window and pushes screen (animated) onto the plain root, as the library pushes.
    void showPushed(ui::ViewController *screen, QSize size = QSize())
    {
        showWindow(nullptr, size);
        nav->pushViewController(screen, true);
        settle();
    }

    // Lets queued work, deferred deletes and animations finish.
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            ui::Testing::processEvents();
        ui::Animations::waitForIdle(1000);
    }

    // A real click where the widget shows in its window (at its centre by default).
    static void click(QWidget *widget, QPoint at = QPoint(-1, -1))
    {
        ASSERT_NE(widget, nullptr);
        ASSERT_TRUE(widget->isVisible()) << widget->objectName().toStdString();
        if (at == QPoint(-1, -1))
            at = widget->rect().center();
        QWidget *shown = widget->window();
        ui::testing::click(shown, widget->mapTo(shown, at));
        settle();
    }

    // The same for a control, which must also be enabled.
    static void clickEnabled(QWidget *widget)
    {
        ASSERT_NE(widget, nullptr);
        ASSERT_TRUE(widget->isEnabled()) << widget->objectName().toStdString();
        click(widget);
    }

    // A visible button of the window with that text, object name or accessible name.
    QAbstractButton *findButton(const QString &titleOrName) const
    {
        return ui::Testing::findButton(titleOrName, window.get());
    }

    // The first visible button with that object name.
    QAbstractButton *visibleButton(const QString &objectName) const
    {
        for (QAbstractButton *button : window->findChildren<QAbstractButton *>(objectName))
            if (button->isVisible())
                return button;
        return nullptr;
    }

    static ui::AlertController *alert() { return ui::AlertController::topAlert(); }

    static QStringList actionTitles(ui::AlertController *a)
    {
        QStringList titles;
        for (const ui::AlertAction &action : a->actions())
            titles << action.title();
        return titles;
    }

    // Clicks the top alert's button with that title.
    static void answer(const QString &title)
    {
        ui::AlertController *a = alert();
        ASSERT_TRUE(a) << "no alert for " << title.toStdString();
        QAbstractButton *button = a->button(title);
        ASSERT_NE(button, nullptr) << "no button " << title.toStdString();
        clickEnabled(button);
    }

    // Taps the top alert's action of that title (no click); answers the alert's title, or
    // nothing when no alert is shown.
    static QString tapAlert(const QString &action)
    {
        ui::AlertController *a = alert();
        if (!a)
            return QString();
        const QString title = a->title();
        EXPECT_TRUE(a->tapAction(action)) << action.toStdString();
        settle();
        return title;
    }

    // Types text into the one text field of the top alert.
    static void typeInAlert(const QString &text)
    {
        ASSERT_NE(alert(), nullptr);
        ASSERT_EQ(alert()->textFields().size(), 1);
        QTest::keyClicks(alert()->textFields().first(), text);
    }

    std::unique_ptr<ui::Window> window;
    ui::ViewController *root = nullptr;
    ui::NavigationController *nav = nullptr;
};

} // namespace testsupport
