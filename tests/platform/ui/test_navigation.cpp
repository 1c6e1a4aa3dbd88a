/*
 * Tests the navigation stack. A RecordingScreen appends "name:event" strings to the shared log, so
 * each test compares the exact order of load and appearance callbacks across push, pop and
 * pop-to-root, both animated and instant. Other tests check that the navigation bar shows the top
 * screen's title and bar button items, which ui::Testing finds and clicks by object name. They
 * also check how the bar and item colours resolve from tint, appearance and title settings.
 */
#include "UiFixture.h"

#include "platform/ui/navigation/BarButtonItem.h"
#include "platform/ui/look/Color.h"
#include "platform/ui/navigation/NavigationBar.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/navigation/NavigationItem.h"

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

using namespace uitest;

namespace {

class NavigationTest : public UiTest {
protected:
    // Puts root inside a new controller and shows the window. The appearance callbacks only come
    // once the window is made key and visible, so tests that look at push or pop clear log after
    // this call.
    ui::NavigationController *makeShownStack()
    {
        root = new RecordingScreen("root", &log);
        nav = new ui::NavigationController(root);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        return nav;
    }
    RecordingScreen *root = nullptr;
    ui::NavigationController *nav = nullptr;
};

TEST_F(NavigationTest, RootAppearsWhenTheWindowShows)
{
    makeShownStack();
    EXPECT_EQ(log, QStringList({"root:didLoad", "root:willAppear", "root:didAppear"}));
    EXPECT_TRUE(root->isAppeared());
    EXPECT_EQ(root->navigationController(), nav);
}

TEST_F(NavigationTest, PushAndPopRunTheAppearanceRoutineOnBothScreens)
{
    for (bool animated : {false, true}) {
        SCOPED_TRACE(animated ? "animated" : "instant");
        ui::Animations::setEnabled(animated);
        log.clear();
        // Each pass gets a fresh window, because makeShownStack reassigns root and nav and they
        // must not share the first pass's window.
        window = std::make_unique<ui::Window>();
        makeShownStack();
        log.clear();

        auto *second = new RecordingScreen("second", &log);
        nav->pushViewController(second, true);
        ui::Testing::waitForAnimations();
        // The pushed screen loads first, both will- callbacks come before both did- callbacks, and
        // within each pair the outgoing screen's callback comes first.
        EXPECT_EQ(log, QStringList({"second:didLoad", "root:willDisappear", "second:willAppear", "root:didDisappear",
                                    "second:didAppear"}));
        EXPECT_EQ(nav->topViewController(), second);
        EXPECT_TRUE(second->view()->isVisible());
        EXPECT_FALSE(root->view()->isVisible());

        log.clear();
        QPointer<ui::ViewController> popped = nav->popViewController(true);
        ui::Testing::waitForAnimations();
        // root is not loaded again. The outgoing screen's callback still leads each will/did pair.
        EXPECT_EQ(log, QStringList({"second:willDisappear", "root:willAppear", "second:didDisappear", "root:didAppear"}));
        EXPECT_EQ(nav->viewControllers(), QList<ui::ViewController *>{root});
        // The popped controller is deleted later, so events must run before the QPointer reads
        // null.
        ui::Testing::processEvents();
        EXPECT_TRUE(popped.isNull()) << "a popped screen is released";
    }
}

TEST_F(NavigationTest, PopDuringAPushAnimationEndsOnTheRoot)
{
    // Animation is on so that the pop arrives while the push slide is still running. The root must
    // end up shown at the origin, not left shifted by the interrupted slide.
    ui::Animations::setEnabled(true);
    makeShownStack();
    auto *second = new RecordingScreen("second", &log);
    nav->pushViewController(second, true);
    nav->popViewController(true);
    ui::Testing::waitForAnimations();
    ui::Testing::processEvents();
    EXPECT_EQ(nav->viewControllers(), QList<ui::ViewController *>{root});
    EXPECT_TRUE(root->isAppeared());
    EXPECT_TRUE(root->view()->isVisible());
    EXPECT_EQ(root->view()->pos(), QPoint(0, 0));
}

TEST_F(NavigationTest, PopToRootSkipsTheMiddleScreens)
{
    makeShownStack();
    auto *a = new RecordingScreen("a", &log);
    auto *b = new RecordingScreen("b", &log);
    nav->pushViewController(a, false);
    nav->pushViewController(b, false);
    log.clear();

    // The removed screens come back from bottom to top. Only the visible top screen b gets
    // appearance callbacks; a, in the middle, gets none.
    const QList<ui::ViewController *> removed = nav->popToRootViewController(false);
    EXPECT_EQ(removed, (QList<ui::ViewController *>{a, b}));
    EXPECT_EQ(log, QStringList({"b:willDisappear", "root:willAppear", "b:didDisappear", "root:didAppear"}));
    EXPECT_EQ(nav->topViewController(), root);
    EXPECT_EQ(nav->popViewController(false), nullptr) << "the root stays";
}

TEST_F(NavigationTest, StackOffScreenRunsNoAppearanceRoutine)
{
    root = new RecordingScreen("root", &log);
    // This stack is never put in a window. Pushing still grows its list, but no appearance
    // callback is logged.
    ui::NavigationController offscreen(root);
    offscreen.pushViewController(new RecordingScreen("next", &log), false);
    // filter is case-sensitive, so "Appear" matches willAppear and didAppear entries but not the
    // Disappear ones.
    EXPECT_TRUE(log.filter("Appear").isEmpty());
    EXPECT_EQ(offscreen.viewControllers().size(), 2);
}

TEST_F(NavigationTest, BarShowsTitleAndItemsOfTheTopScreen)
{
    makeShownStack();
    root->setTitle("Library");
    int pressed = 0;
    root->navigationItem()->setRightBarButtonItem(
        new ui::BarButtonItem("b_Empty", ui::BarButtonItem::Style::Done, [&] { ++pressed; }));
    auto *settings = new QPushButton;
    settings->setObjectName("settingButton");
    settings->setFixedSize(32, 32);
    int settingsPressed = 0;
    QObject::connect(settings, &QPushButton::clicked, [&] { ++settingsPressed; });
    // An item that wraps a custom widget is found by the object name set on that widget above.
    root->navigationItem()->setLeftBarButtonItem(new ui::BarButtonItem(settings));

    ui::NavigationBar *bar = nav->navigationBar();
    EXPECT_EQ(bar->displayedTitle(), "Library");
    ASSERT_TRUE(ui::Testing::clickButton("b_Empty"));
    EXPECT_EQ(pressed, 1);
    ASSERT_TRUE(ui::Testing::clickButton("settingButton"));
    EXPECT_EQ(settingsPressed, 1);

    // A pushed screen without items shows none of the root's (and no back button).
    auto *next = new RecordingScreen("next", &log);
    next->setTitle("Folder");
    nav->pushViewController(next, false);
    EXPECT_EQ(bar->displayedTitle(), "Folder");
    EXPECT_EQ(ui::Testing::findButton("b_Empty"), nullptr);
    EXPECT_EQ(ui::Testing::findButton("settingButton"), nullptr);
    nav->popViewController(false);
    // After the pop, the root's items are back in the bar.
    EXPECT_NE(ui::Testing::findButton("b_Empty"), nullptr);
}

TEST_F(NavigationTest, ImageItemIsFoundByItsImageName)
{
    makeShownStack();
    QImage picture(16, 16, QImage::Format_ARGB32);
    picture.fill(Qt::white);
    int pressed = 0;
    auto *item = new ui::BarButtonItem(ui::Image(QPixmap::fromImage(picture)), [&] { ++pressed; });
    item->setObjectName("add_folder");
    root->navigationItem()->setRightBarButtonItem(item);
    ASSERT_TRUE(ui::Testing::clickButton("add_folder"));
    EXPECT_EQ(pressed, 1);
}

TEST_F(NavigationTest, BarColours)
{
    makeShownStack();
    ui::NavigationBar *bar = nav->navigationBar();
    // With nothing set, the bar background is black.
    EXPECT_EQ(bar->effectiveBackgroundColor(), QColor(Qt::black));

    bar->setBarTintColor(ui::colorFromHex("123456"));
    EXPECT_EQ(bar->effectiveBackgroundColor(), ui::colorFromHex("123456"));

    ui::NavigationBarAppearance appearance;
    appearance.backgroundColor = ui::colorFromHex("000000");
    appearance.titleColor = Qt::white;
    bar->setStandardAppearance(appearance);
    // The standard appearance overrides the earlier bar tint, so the background goes back to the
    // appearance's 000000, which equals Qt::black.
    EXPECT_EQ(bar->effectiveBackgroundColor(), QColor(Qt::black));
    EXPECT_EQ(bar->effectiveTitleColor(), QColor(Qt::white));

    bar->setTitleTextColor(ui::colorFromHex("ea3542"));
    // setTitleTextColor overrides the appearance's white title, and the title label's palette
    // follows it: "ea3542" gives 234, 53, 66.
    EXPECT_EQ(bar->effectiveTitleColor(), QColor(234, 53, 66));
    EXPECT_EQ(bar->titleLabel()->palette().color(QPalette::WindowText), QColor(234, 53, 66));
}

TEST_F(NavigationTest, ItemTitleColourChangesNormalStateOnly)
{
    makeShownStack();
    auto *item = new ui::BarButtonItem("Done", ui::BarButtonItem::Style::Done);
    root->navigationItem()->setRightBarButtonItem(item);
    item->setTitleTextColor(ui::colorFromHex("ea3542"));
    const QString sheet = item->button()->styleSheet();
    // The style sheet writes the colour with its alpha first, so a fully opaque ea3542 appears as
    // #ffea3542.
    EXPECT_TRUE(sheet.contains("#ffea3542")) << sheet.toStdString();
    EXPECT_FALSE(sheet.contains(":pressed")) << "highlighted state left alone";
    item->setEnabled(false);
    // Once the item is disabled, its button named "Done" cannot be clicked, and clickButton
    // reports false.
    EXPECT_FALSE(ui::Testing::clickButton("Done"));
}

TEST_F(NavigationTest, HiddenBarTakesNoSpace)
{
    makeShownStack();
    nav->setNavigationBarHidden(true);
    EXPECT_FALSE(nav->navigationBar()->isVisible());
    nav->setNavigationBarHidden(false);
    EXPECT_TRUE(nav->navigationBar()->isVisible());
}

} // namespace
