/*
 * Checks the Utility helpers and CheckConnection: hex colours, icons chosen by extension, audio
 * names from the environment's clock, reachability, the bar button colour, the badge and title
 * label, the Documents path and alerts. Tests on AppShellTest use its home for the clock, the
 * documents folder and the reach stub. The plain TEST cases need no environment.
 */
#include "AppShellFixture.h"

#include "shared/CheckConnection.h"
#include "shared/Utility.h"
#include "platform/ui/navigation/BarButtonItem.h"
#include "platform/ui/look/Image.h"
#include "platform/ui/navigation/ViewController.h"
#include "platform/ui/app/Window.h"

#include <QLabel>

namespace {

using Status = foundation::Reachability::Status;

TEST(UtilityColor, ReadsSixHexDigits)
{
    // Each pair of hex digits is one channel: ea=234, 35=53, 42=66. Alpha comes out as 1.0.
    EXPECT_EQ(Utility::getColor("ea3542"), QColor(234, 53, 66));
    EXPECT_EQ(Utility::getColor("ea3542").alphaF(), 1.0);
    EXPECT_EQ(Utility::getColor("000000"), QColor(0, 0, 0));
    EXPECT_EQ(Utility::getColor("bdc0c2"), QColor(0xbd, 0xc0, 0xc2));
    // Anything else never fails.
    EXPECT_TRUE(Utility::getColor("").isValid());
    EXPECT_TRUE(Utility::getColor("zz").isValid());
}

TEST(UtilityIcons, ByLowerCasedExtension)
{
    // The extension is lowercased before lookup, so "Take.M4A" maps to "rec" and "a.PDF" to "pdf".
    // A name without an extension, or with an unlisted one, maps to "other".
    const std::pair<const char *, const char *> cases[] = {
        {"Take.M4A", "rec"}, {"a.caf", "rec"},  {"a.wav", "rec"},   {"a.aac", "rec"},    {"a.mp4", "rec"},
        {"a.mp3", "mp3"},    {"a.PDF", "pdf"},  {"a.docx", "text"}, {"a.xl", "text"},    {"a.zip", "zip"},
        {"a.cbr", "zip"},    {"a.tiff", "img"}, {"a.mov", "video"}, {"README", "other"}, {"a.ogg", "other"},
    };
    for (const auto &[name, icon] : cases)
        EXPECT_EQ(Utility::iconNameForFile(name), icon) << name;
    EXPECT_FALSE(Utility::getIconForFile("Take.M4A").isNull());
    // An empty name gives a null image, while "Take.M4A" gives a real one.
    EXPECT_TRUE(Utility::getIconForFile("").isNull());
}

TEST_F(AppShellTest, AudioNameIsTheDateInTheDevicesLocale)
{
    // The clock is set in UTC. The name is day_month-abbreviation_year_hours-minutes-seconds in
    // 24-hour time, so 16:08:40 becomes "16-08-40".
    home.setNow(QDateTime(QDate(2027, 2, 3), QTime(9, 5, 7), QTimeZone::utc()));
    EXPECT_EQ(Utility::getAudioName(), "03_Feb_2027_09-05-07");
    home.setNow(QDateTime(QDate(2026, 12, 13), QTime(16, 8, 40), QTimeZone::utc()));
    EXPECT_EQ(Utility::getAudioName(), "13_Dec_2026_16-08-40");
}

TEST_F(AppShellTest, NetworkTestFollowsReachability)
{
    // Only a reachable status with required false and available true gives true. Checked row by
    // row, that holds for the WiFi-only and WWAN rows.
    struct Case {
        Status status;
        bool required;
        bool available;
        bool expected;
    } cases[] = {
        {Status::NotReachable, false, true, false},    // flight mode
        {Status::ReachableViaWiFi, false, true, true}, // WiFi only
        {Status::ReachableViaWWAN, false, true, true},
        {Status::ReachableViaWiFi, true, true, false},  // captive login first
        {Status::ReachableViaWiFi, false, false, false} // no answer from the service
    };
    for (const Case &c : cases) {
        reach->status = c.status;
        reach->required = c.required;
        reach->available = c.available;
        EXPECT_EQ(Utility::connectedToNetwork(), c.expected) << int(c.status) << c.required << c.available;
        // A new CheckConnection is started for each case, so it reads the stub as the case just
        // set it. Both its answer and its flag must agree with Utility.
        CheckConnection check;
        check.start();
        EXPECT_EQ(check.checkIntenetRechable(), c.expected);
        EXPECT_EQ(check.isInternetAvailable, c.expected);
    }
}

TEST(UtilityBarButton, NormalTitleColourBecomesAccent)
{
    ui::BarButtonItem item("Edit");
    // The title colour ends up as #ea3542, the accent that other tests also expect.
    Utility::SetUIbarButtonTextColorWhite(&item);
    EXPECT_EQ(item.titleTextColor(), QColor(0xea, 0x35, 0x42));
}

TEST(UtilityViews, CountBadgeAndTitleLabel)
{
    // The returned widgets have no parent here, so the unique_ptrs delete them.
    std::unique_ptr<QWidget> badge(Utility::getFileCountView("12"));
    auto *label = badge->findChild<QLabel *>("fileCountLabel");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "12");
    EXPECT_EQ(label->alignment(), Qt::AlignCenter);

    std::unique_ptr<QLabel> title(Utility::createNavigationTitleLabel("Name your take"));
    EXPECT_EQ(title->text(), "Name your take");
    EXPECT_EQ(title->font().pointSize(), 20);
    EXPECT_TRUE(title->wordWrap());
}

TEST_F(AppShellTest, DocumentDirectoryIsTheEnvironmentsDocuments)
{
    // The paths are compared as QDir so that they are judged as directories rather than as exact
    // strings.
    EXPECT_EQ(QDir(Utility::documentDirectory()), QDir(home.documents()));
}

TEST_F(AppShellTest, AlertShowsAboveAModalSheet)
{
    // A sheet is presented modally first. The alert has to show above it, and the sheet must stay
    // presented after OK.
    ASSERT_TRUE(delegate->didFinishLaunching());
    auto *sheet = new ui::ViewController;
    delegate->navController->presentViewController(sheet, false);
    ui::Testing::processEvents();

    Utility::showAlrtWithTitle("Saved", "All done");
    ui::Testing::processEvents();

    auto *alert = ui::AlertController::topAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "Saved");
    EXPECT_EQ(alert->message(), "All done");
    EXPECT_TRUE(alert->isOnScreen());
    ASSERT_EQ(alert->actions().size(), 1);
    // The alert has one action, Cancel-style, which is the "Ok" tapped below.
    EXPECT_EQ(alert->actions().first().style(), ui::AlertAction::Style::Cancel);
    EXPECT_TRUE(ui::Testing::tapAlertAction(foundation::localized("Ok")));
    ui::Testing::processEvents();
    EXPECT_EQ(ui::AlertController::topAlert(), nullptr);
    EXPECT_NE(delegate->navController->presentedViewController(), nullptr); // the sheet stays
}

TEST_F(AppShellTest, AlertBeforeTheWindowShowsAppearsOnceItDoes)
{
    // The window is not yet shown, so the alert exists but is not on screen until
    // makeKeyAndVisible.
    ui::Window window;
    window.setRootViewController(new ui::ViewController);
    Utility::showAlrtWithTitle("Early", "Before the window");
    ui::Testing::processEvents();
    auto *alert = ui::AlertController::topAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_FALSE(alert->isOnScreen());

    window.makeKeyAndVisible();
    ui::Testing::processEvents();
    EXPECT_TRUE(alert->isOnScreen());
    EXPECT_TRUE(ui::Testing::tapAlertAction(foundation::localized("Ok")));
}

} // namespace
