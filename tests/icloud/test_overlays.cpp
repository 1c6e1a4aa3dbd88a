// The loading overlays: the spinner HUD over the window and the "Loading..." spinner.

#include "shared/SimpleHUD.h"
#include "shared/Spinner.h"

#include "platform/ui/look/Screen.h"
#include "platform/ui/app/Window.h"
#include "platform/ui/presentation/ActivityIndicator.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Tests the two loading overlays against a real window and view. SimpleHUD is one shared overlay
// driven through the static show, current and dismiss calls. The first show covers the key window
// at once, and a second show reuses that overlay. Its 100x100 box with an animating indicator
// appears only after a delay, so a dismiss within that delay never shows it. huds() scans every
// live widget for a visible SimpleHUD, so the count does not rely on current(). Spinner is owned
// by the caller: start parents its indicator view into a given view, and stop detaches it and
// stops the animation.
QList<SimpleHUD *> huds()
{
    QList<SimpleHUD *> found;
    for (QWidget *w : QApplication::allWidgets())
        if (auto *hud = qobject_cast<SimpleHUD *>(w); hud && !hud->isHidden())
            found << hud;
    return found;
}

} // namespace

TEST(SimpleHUD, DismissWithinTheDelayNeverShowsTheBox)
{
    ui::Window window;
    window.makeKeyAndVisible();
    SimpleHUD::show();
    SimpleHUD *hud = SimpleHUD::current();
    ASSERT_TRUE(hud);
    // The HUD attaches to the window that was made key and visible just before show.
    EXPECT_EQ(ui::Window::windowOf(hud), &window);
    EXPECT_EQ(hud->geometry(), window.rect()) << "covers the window at once";
    EXPECT_FALSE(hud->box());
    // 100 ms must still fall inside the box's delay, so no box exists yet.
    QTest::qWait(100);
    EXPECT_FALSE(hud->box());
    SimpleHUD::dismiss();
    // current() is cleared by dismiss itself, before any widget goes away.
    EXPECT_FALSE(SimpleHUD::current());
    // The widget may outlive the dismiss briefly; after 250 ms no visible SimpleHUD may remain and
    // the window's HUD layer must be hidden.
    QTest::qWait(250);
    EXPECT_TRUE(huds().isEmpty());
    EXPECT_FALSE(window.layer(ui::Window::Layer::HUD)->isVisible());
}

TEST(SimpleHUD, OneWindowWithItsBoxAfterTheDelay)
{
    ui::Window window;
    window.makeKeyAndVisible();
    SimpleHUD::show();
    SimpleHUD *first = SimpleHUD::current();
    // A second show while one is up must hand back the same overlay rather than stack another.
    SimpleHUD::show();
    EXPECT_EQ(SimpleHUD::current(), first);
    EXPECT_EQ(huds().size(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->box() != nullptr; }, 2000));
    QWidget *box = first->box();
    EXPECT_EQ(box->size(), QSize(100, 100));
    // Recomputed from the HUD's current size on each call, so after the resize to 500x800 it gives
    // (200, 350, 100, 100).
    const auto centred = [&] { return QRect((first->width() - 100) / 2, (first->height() - 100) / 2, 100, 100); };
    EXPECT_EQ(box->geometry(), centred());
    auto *indicator = box->findChild<ui::ActivityIndicator *>();
    ASSERT_TRUE(indicator);
    EXPECT_TRUE(indicator->isAnimating());
    // The indicator's centre in box coordinates, the middle of the 100x100 box.
    EXPECT_EQ(indicator->geometry().center(), QPoint(50, 50));

    window.setFixedSize(500, 800); // keeps covering the window, the box in the middle
    // The short wait lets the resize reach the HUD before its size is read.
    QTest::qWait(20);
    EXPECT_EQ(first->size(), QSize(500, 800));
    EXPECT_EQ(box->geometry(), centred());
    SimpleHUD::dismiss();
    // A second dismiss with nothing shown must leave current() null as well.
    SimpleHUD::dismiss();
    EXPECT_FALSE(SimpleHUD::current());
}

TEST(Spinner, OverlayGoesOnAndOffAView)
{
    QWidget view;
    // A screen-sized view, so the indicator view parented into it can be compared with
    // ui::screenSize().
    view.resize(ui::screenSize());
    Spinner spinner;
    EXPECT_TRUE(spinner.activityView()->isAnimating());
    EXPECT_EQ(spinner.loadingLabel->text(), "Loading...");
    // Inside the 200-wide loading box, a label at x 2 that is 196 wide leaves 2 px on each side.
    EXPECT_EQ(spinner.loadingLabel->geometry(), QRect(2, 100, 196, 20));
    EXPECT_EQ(spinner.activityView()->pos(), QPoint(80, 40));

    spinner.startActivityIndicator(&view);
    EXPECT_EQ(spinner.indicatorView()->parentWidget(), &view);
    EXPECT_EQ(spinner.indicatorView()->size(), ui::screenSize());
    const QPoint centre = spinner.indicatorView()->rect().center();
    // The 200x150 box sits 100 left of the centre and 120 above it, spanning y-120 to y+30, so it
    // rides higher than truly centred.
    EXPECT_EQ(spinner.loadingView()->geometry(), QRect(centre.x() - 100, centre.y() - 120, 200, 150));

    spinner.stopActivityIndicator();
    // Stopping takes the indicator view out of the view it was given.
    EXPECT_EQ(spinner.indicatorView()->parentWidget(), nullptr);
    EXPECT_FALSE(spinner.activityView()->isAnimating());
}
