/*
 * Checks the progress HUD. Each test shows an empty root view controller in the key window, shows
 * HUDs over the root's view, and then inspects the window's HUD layer and the static list of
 * visible HUDs. Hidden HUDs are watched through QPointer, which turns null once the widget is
 * deleted. Deferred deletions therefore need processEvents before that check.
 */
#include "UiFixture.h"

#include "platform/ui/look/Color.h"
#include "platform/ui/presentation/ProgressHUD.h"

#include <QPointer>

using namespace uitest;

namespace {

class HudTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        root = new ui::ViewController;
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }
    ui::ViewController *root = nullptr;
};

TEST_F(HudTest, HideAffectsOnlyItsOwnHud)
{
    // The body runs once instantly and once animated, and SCOPED_TRACE tags any failure with the
    // pass it came from.
    for (bool animated : {false, true}) {
        SCOPED_TRACE(animated ? "animated" : "instant");
        ui::Animations::setEnabled(animated);
        QPointer<ui::ProgressHUD> first = ui::ProgressHUD::showHUDAddedTo(root->view(), true);
        QPointer<ui::ProgressHUD> second = ui::ProgressHUD::showHUDAddedTo(root->view(), true);
        second->setLabelText("Downloading");
        first->hide(true);
        // waitForAnimations lets the animated hide finish, and processEvents then runs the
        // deferred deletion, after which the first pointer reads null.
        ui::Testing::waitForAnimations();
        ui::Testing::processEvents();
        EXPECT_TRUE(first.isNull()) << "a hidden HUD goes away";
        ASSERT_FALSE(second.isNull());
        EXPECT_TRUE(second->isVisible());
        EXPECT_EQ(ui::ProgressHUD::visibleHUDs(), QList<ui::ProgressHUD *>{second.data()});
        // second is hidden without animation, so the loop's next pass begins with no visible HUD.
        second->hide(false);
        ui::Testing::processEvents();
        EXPECT_TRUE(ui::ProgressHUD::visibleHUDs().isEmpty());
    }
}

TEST_F(HudTest, HudShowsOnTheHudLayerOverItsView)
{
    auto *hud = new ui::ProgressHUD(root->view());
    hud->setLabelText("Zipping");
    hud->setContentColor(ui::colorFromHex("ea3542"));
    hud->setSolidBezel(true);
    hud->setBackgroundViewColor(Qt::black, 0.5);
    hud->show(false);
    EXPECT_EQ(hud->parentWidget(), window->layer(ui::Window::Layer::HUD));
    EXPECT_TRUE(window->layer(ui::Window::Layer::HUD)->isVisible());
    // The HUD covers exactly the view's rectangle mapped into window coordinates, although its
    // parent is the HUD layer and not the view.
    EXPECT_EQ(hud->geometry(), QRect(root->view()->mapTo(window.get(), QPoint(0, 0)), root->view()->size()));
    EXPECT_EQ(hud->labelText(), "Zipping");
    EXPECT_NEAR(hud->backgroundViewColor().alphaF(), 0.5, 0.01);
    hud->hide(false);
    ui::Testing::processEvents();
    EXPECT_FALSE(window->layer(ui::Window::Layer::HUD)->isVisible()) << "an empty HUD layer lets touches through";
}

TEST_F(HudTest, HidingTwiceOrBeforeShowingDoesNothing)
{
    auto *hud = new ui::ProgressHUD(root->view());
    // The HUD is kept after hiding, so the same object can be shown again and is finally deleted
    // by the test itself.
    hud->setRemoveFromSuperViewOnHide(false);
    hud->hide(false);
    hud->show(false);
    hud->hide(false);
    hud->hide(false);
    EXPECT_FALSE(hud->isShowing());
    hud->show(false);
    EXPECT_TRUE(hud->isVisible());
    // Deleting a HUD that is still shown must also drop it from the visible list.
    delete hud;
    EXPECT_TRUE(ui::ProgressHUD::visibleHUDs().isEmpty());
}

} // namespace
