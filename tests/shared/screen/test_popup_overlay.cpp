/*
 * Checks that PopupOverlayView covers the root screen's view, draws a snapshot of that screen
 * scaled to 90% behind a veil at 0.4 opacity with the handle centred, and that an unanimated hide
 * undoes all of it. The window and the popup share one screen, so the sizes the popup reports come
 * from that screen's view.
 */
#include "shared/PopupOverlayView.h"

#include "platform/ui/app/Window.h"
#include "platform/ui/look/Animations.h"
#include "platform/ui/navigation/ViewController.h"

#include <QTest>
#include <gtest/gtest.h>

TEST(PopupOverlayView, ShowsOverTheTopScreenShrunkBehindAVeilAndHidesAgain)
{
    ui::Animations::setEnabled(false);
    ui::Window window;
    window.resize(320, 480);
    auto *screen = new ui::ViewController;
    screen->view()->setStyleSheet(QStringLiteral("background: #3366cc;"));
    window.setRootViewController(screen);
    window.makeKeyAndVisible();

    std::unique_ptr<PopupOverlayView> popup(PopupOverlayView::popupView());
    EXPECT_EQ(popup->size(), screen->view()->size());
    popup->handleView()->resize(200, 100);
    popup->show();
    // show() is only waited on here, up to two seconds.
    QTRY_VERIFY_WITH_TIMEOUT(popup->isShown(), 2000);
    EXPECT_EQ(popup->parentWidget(), screen->view());
    EXPECT_DOUBLE_EQ(popup->veilOpacity(), 0.4);
    const QRect snapshot = popup->renderImageView()->geometry();
    // The snapshot is 90% of the popup in each direction, truncated to whole pixels; a 320×480
    // popup gives 288×432.
    EXPECT_EQ(snapshot.size(), QSize(int(popup->width() * 0.9), int(popup->height() * 0.9)));
    EXPECT_NEAR(snapshot.center().x(), popup->rect().center().x(), 1);
    EXPECT_NEAR(popup->handleView()->geometry().center().y(), popup->rect().center().y(), 1);
    EXPECT_FALSE(popup->renderImageView()->pixmap().isNull());

    popup->hideAnimated(false);
    EXPECT_FALSE(popup->isShown());
    EXPECT_EQ(popup->parentWidget(), nullptr);
    EXPECT_DOUBLE_EQ(popup->veilOpacity(), 0.0);
    // After the hide, the snapshot fills the whole popup again, at full size.
    EXPECT_EQ(popup->renderImageView()->geometry(), popup->rect());
}
