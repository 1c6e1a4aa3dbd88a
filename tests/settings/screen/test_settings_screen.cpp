/*
 * Drives the settings screen through the fixture. It checks the screen's eight sections, titles,
 * colours and sizes. It clicks segments, sliders and switches and reads back what lands in the
 * user defaults. It runs the passcode lock's setup, disable, change and store-failure flows on the
 * coordinator's keypad, then checks the rows that open pages, mail, the rating prompt and help.
 * Configuration, mail backend and stored passcodes are prepared before open(), since the screen
 * takes them up when built. The last test calls the step-label formatter directly, with no screen.
 */
#include "SettingsScreenFixture.h"

#include "platform/ui/navigation/BarButtonItem.h"
#include "platform/ui/navigation/NavigationItem.h"
#include "platform/ui/mail/RecordingMailBackend.h"
#include "platform/ui/presentation/AlertController.h"
#include "platform/ui/presentation/IntroView.h"
#include "shared/RatingPrompt.h"
#include "support/ParsedMail.h"

#include <QFile>
#include <QJsonObject>
#include <QTest>
#include <QPushButton>
#include <QSlider>

using namespace settingstest;

namespace {

using S = SettingViewController;

TEST_F(SettingsScreenTest, SectionsRowsAndLook)
{
    open();
    EXPECT_EQ(screen->title(), tr("Setting"));
    EXPECT_EQ(table()->numberOfSections(), 8);
    const QStringList headers = {tr("RecordingAudioType"),
                                 tr("RecordingAudioQuality"),
                                 tr("AudioFileSetting"),
                                 tr("ICloud"),
                                 tr("DataSecurity"),
                                 tr("Support"),
                                 tr("Help"),
                                 "Others"};
    // Seven headers go through tr; the last, "Others", is compared as plain text.
    for (int s = 0; s < 8; ++s)
        EXPECT_EQ(headerTitle(s), headers[s]) << s;
    // Rows per section are 1, 1, 3, 1, 1, 4, 1, 2, so SectionAudio's row 2 is its third row, and
    // SectionSupport's row 3 is its fourth and last.
    const QList<int> rows = {1, 1, 3, 1, 1, 4, 1, 2};
    for (int s = 0; s < 8; ++s)
        EXPECT_EQ(table()->numberOfRowsInSection(s), rows[s]) << s;

    EXPECT_EQ(rowTitle(S::SectionAudio, 2), tr("AutoNameToContent"));
    EXPECT_EQ(rowTitle(S::SectionICloud, 0), tr("ICloud Sync"));
    EXPECT_EQ(rowTitle(S::SectionSecurity, 0), tr("Passcode_Lock"));
    EXPECT_EQ(rowTitle(S::SectionSupport, 0), tr("Tell_A_Friend"));
    EXPECT_EQ(rowTitle(S::SectionSupport, 3), tr("Report_A_Bug"));
    EXPECT_EQ(rowTitle(S::SectionHelp, 0), tr("Show_Help_Manual"));
    EXPECT_EQ(rowTitle(S::SectionOthers, 0), "Privacy Policy");
    EXPECT_EQ(rowTitle(S::SectionOthers, 1), "Terms and Conditions");

    EXPECT_EQ(table()->separatorColor(), QColor("#ea3542"));
    EXPECT_EQ(table()->backgroundColor(), QColor(Qt::black));
    EXPECT_EQ(table()->rectForHeaderInSection(0).height(), 25);
    EXPECT_EQ(table()->rectForFooterInSection(0).height(), 1);
    // Row 1 of section 2 is the second of that section's three rows.
    EXPECT_EQ(table()->rectForRowAtIndexPath({2, 1}).height(), 44);
    // Rows of the first five sections are not selectable; the rest lead somewhere.
    EXPECT_EQ(cell(S::SectionAudio, 2)->selectionStyle(), ui::TableViewCellSelectionStyle::None);
    EXPECT_EQ(cell(S::SectionSupport, 1)->accessoryType(), ui::TableViewCellAccessoryType::DisclosureIndicator);
    EXPECT_EQ(cell(S::SectionSupport, 1)->selectedBackgroundColor(), QColor("#494949"));
    EXPECT_EQ(cell(S::SectionOthers, 1)->backgroundColor(), QColor("#080808"));

    ui::BarButtonItem *done = screen->navigationItem()->leftBarButtonItem();
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->title(), tr("navigation_btnDone"));
}

// Each section's title is drawn whole inside its grey band: no letter reaches below the band
// or touches its top, as the window shows it.
TEST_F(SettingsScreenTest, SectionHeadersHoldTheirWholeTitlesInTheirGreyBand)
{
    open();
    for (int section = 0; section < table()->numberOfSections(); ++section) {
        SCOPED_TRACE(section);
        table()->scrollToRow({section, 0}, ui::TableViewScrollPosition::Middle, false);
        settle();
        QWidget *header = table()->headerViewForSection(section);
        ASSERT_NE(header, nullptr);
        QWidget *band = nullptr; // the grey band: the header's one widget that is no label
        // findChildren also returns grandchildren; when several are not labels, the last one found
        // is taken as the band.
        for (QWidget *w : header->findChildren<QWidget *>())
            if (!qobject_cast<QLabel *>(w))
                band = w;
        ASSERT_NE(band, nullptr);
        const QRect bandRect(band->mapTo(window.get(), QPoint(0, 0)), band->size());
        const QRect headerRect(header->mapTo(window.get(), QPoint(0, 0)), header->size());
        EXPECT_TRUE(headerRect.contains(bandRect));

        // The grab is in device pixels, so logical coordinates are scaled by the ratio: on a 2x
        // screen logical (10, 20) is read from image pixel (20, 40).
        const QImage shot = window->grab().toImage();
        const qreal ratio = shot.devicePixelRatio();
        // The title's light grey, among the band's dark grey and the black around it.
        QRect ink;
        // The scan runs three pixels past the header's bottom, across the band's width, so a title
        // spilling below the band is still seen and fails the bottom check.
        for (int y = headerRect.top(); y <= headerRect.bottom() + 3; ++y)
            for (int x = bandRect.left(); x <= bandRect.right(); ++x) {
                const QColor c = shot.pixelColor(int(x * ratio), int(y * ratio));
                // A pixel counts as ink only when red, green and blue all exceed 110, which
                // excludes the dark band and the black; ink grows to the bounding rectangle of
                // those pixels.
                if (std::min({c.red(), c.green(), c.blue()}) > 110)
                    ink |= QRect(x, y, 1, 1);
            }
        ASSERT_FALSE(ink.isEmpty()) << "no title drawn";
        EXPECT_GT(ink.top(), bandRect.top()) << "the title touches the band's top";
        EXPECT_LT(ink.bottom(), bandRect.bottom()) << "the title reaches below its band";
        EXPECT_GE(ink.left(), bandRect.left() + 10);
        EXPECT_LT(ink.right(), bandRect.right());
    }
}

TEST_F(SettingsScreenTest, FormatAndQualitySegmentsStoreTheirKeys)
{
    open();
    ui::SegmentedControl *format = screen->segmentFileType();
    EXPECT_EQ(format->numberOfSegments(), 6);
    EXPECT_EQ(format->selectedSegmentIndex(), 0); // nothing stored: the integer value 0
    const struct {
        int segment;
        const char *fileType;
        const char *count;
    } formats[] = {{1, "wav", "1"}, {3, "wav", "3"}, {2, "caf", "2"},
                   {5, "aac", "5"}, {4, "mp4", "4"}, {0, "m4a", "0"}};
    for (const auto &f : formats) {
        click(format, format->segmentRect(f.segment).center());
        EXPECT_EQ(defaults().stringForKey(SettingsKeys::AudioFileType), f.fileType) << f.segment;
        EXPECT_EQ(defaults().stringForKey(SettingsKeys::AudioSegmentCount), f.count) << f.segment;
    }

    ui::SegmentedControl *quality = screen->segmentFileQuality();
    EXPECT_EQ(quality->selectedSegmentIndex(), 0); // absent index shows the first entry
    EXPECT_EQ(quality->segmentTitles(), QStringList({tr("High"), tr("Medium"), tr("Low")}));
    click(quality, quality->segmentRect(2).center());
    EXPECT_EQ(defaults().stringForKey(SettingsKeys::AudioQualityType), "Low");
    EXPECT_EQ(defaults().stringForKey(SettingsKeys::AudioQualityTypeIndex), "2");
    // What is stored shows at the next opening.
    nav->popViewController(false);
    settle();
    screen = new SettingViewController;
    nav->pushViewController(screen, false);
    settle();
    EXPECT_EQ(screen->segmentFileQuality()->selectedSegmentIndex(), 2);
    EXPECT_EQ(screen->segmentFileType()->selectedSegmentIndex(), 0);
}

TEST_F(SettingsScreenTest, ASegmentSurvivesItsRowScrollingAway)
{
    open();
    ui::SegmentedControl *format = screen->segmentFileType();
    // Scrolling to the last row takes the first row off screen, so its cell is null; after
    // scrolling back, the same segment control must be in place and still store mp4 for segment 4.
    table()->scrollToRow({S::SectionOthers, 1}, ui::TableViewScrollPosition::Bottom, false);
    settle();
    ASSERT_EQ(table()->cellForRowAtIndexPath({0, 0}), nullptr);
    table()->scrollToRow({0, 0}, ui::TableViewScrollPosition::Top, false);
    settle();
    ASSERT_EQ(screen->segmentFileType(), format);
    click(format, format->segmentRect(4).center());
    EXPECT_EQ(defaults().stringForKey(SettingsKeys::AudioFileType), "mp4");
}

TEST_F(SettingsScreenTest, AFreshInstallationShowsAndStoresFiveSecondSteps)
{
    open();
    ASSERT_NE(screen->sliderRewind(), nullptr);
    // With nothing stored, both sliders show 5 and opening the screen writes 5 to both keys; the
    // range is 5 to 60.
    EXPECT_EQ(screen->sliderRewind()->value(), 5);
    EXPECT_EQ(screen->lblRewind()->text(), "Rewind (5 Sec)");
    EXPECT_EQ(screen->sliderForward()->value(), 5);
    EXPECT_EQ(defaults().floatForKey(SettingsKeys::RewindSong), 5.0f);
    EXPECT_EQ(defaults().floatForKey(SettingsKeys::ForwardSong), 5.0f);
    EXPECT_EQ(screen->sliderRewind()->minimum(), 5);
    EXPECT_EQ(screen->sliderRewind()->maximum(), 60);
}

TEST_F(SettingsScreenTest, SlidersSnapToFiveSecondSteps)
{
    defaults().setFloat(SettingsKeys::ForwardSong, 70); // out of range: shown and stored as 60
    open();
    EXPECT_EQ(screen->sliderForward()->value(), 60);
    EXPECT_EQ(screen->lblForward()->text(), "Forward (60 Sec)");
    EXPECT_EQ(defaults().floatForKey(SettingsKeys::ForwardSong), 60.0f);

    const struct {
        int moved;
        int shown;
    } moves[] = {{33, 35}, {32, 30}, {8, 10}, {59, 60}, {6, 5}};
    for (const auto &m : moves) {
        screen->sliderForward()->setValue(m.moved); // as a drag delivers it
        EXPECT_EQ(screen->sliderForward()->value(), m.shown) << m.moved;
        EXPECT_EQ(screen->lblForward()->text(), QStringLiteral("Forward (%1 Sec)").arg(m.shown)) << m.moved;
        EXPECT_EQ(defaults().floatForKey(SettingsKeys::ForwardSong), float(m.shown)) << m.moved;
    }
    // The keyboard moves a focused slider the same way.
    QSlider *rewind = screen->sliderRewind();
    rewind->setFocus();
    QTest::keyClick(rewind, Qt::Key_PageUp);
    // PageUp's exact step is not fixed here, only that the result is a multiple of 5 and is
    // stored.
    EXPECT_EQ(rewind->value() % 5, 0);
    EXPECT_EQ(defaults().floatForKey(SettingsKeys::RewindSong), float(rewind->value()));
}

// Focused by a click, a step slider moves one 5-second step per arrow key (it used to snap
// back to where it was at every press).
TEST_F(SettingsScreenTest, ArrowKeysMoveTheStepSlidersByFiveSeconds)
{
    open();
    for (bool rewind : {true, false}) {
        SCOPED_TRACE(rewind ? "rewind" : "forward");
        QSlider *slider = rewind ? screen->sliderRewind() : screen->sliderForward();
        table()->scrollToRow({S::SectionAudio, rewind ? 0 : 1}, ui::TableViewScrollPosition::Middle, false);
        settle();
        ASSERT_EQ(slider->value(), 5);
        click(slider, QPoint(10, slider->height() / 2)); // on the handle: focus, no move
        ASSERT_EQ(slider->value(), 5);
        const struct {
            Qt::Key key;
            int step;
        } presses[] = {{Qt::Key_Right, 10}, {Qt::Key_Right, 15}, {Qt::Key_Up, 20},   {Qt::Key_Left, 15},
                       {Qt::Key_Down, 10},  {Qt::Key_End, 60},   {Qt::Key_Left, 55}, {Qt::Key_Home, 5}};
        const QString key = rewind ? SettingsKeys::RewindSong : SettingsKeys::ForwardSong;
        for (const auto &p : presses) {
            QTest::keyClick(slider, p.key);
            EXPECT_EQ(slider->value(), p.step) << p.key;
            EXPECT_EQ(defaults().floatForKey(key), float(p.step)) << p.key;
            EXPECT_EQ((rewind ? screen->lblRewind() : screen->lblForward())->text(),
                      QStringLiteral("%1 (%2 Sec)").arg(rewind ? "Rewind" : "Forward").arg(p.step))
                << p.key;
        }
    }
}

TEST_F(SettingsScreenTest, NamingAndICloudSwitchesStoreTheirKeys)
{
    // AUDIO starts true so the click turns it off; hasKey shows that false is written rather than
    // the key removed.
    defaults().setBool(SettingsKeys::AUDIO, true);
    open();
    ui::Switch *naming = switchOf(S::SectionAudio, 2);
    ASSERT_NE(naming, nullptr);
    EXPECT_TRUE(naming->isOn());
    click(naming);
    EXPECT_FALSE(defaults().boolForKey(SettingsKeys::AUDIO));
    EXPECT_TRUE(defaults().hasKey(SettingsKeys::AUDIO));

    ui::Switch *iCloud = switchOf(S::SectionICloud, 0);
    ASSERT_NE(iCloud, nullptr);
    EXPECT_FALSE(iCloud->isOn());
    EXPECT_EQ(iCloud->onTintColor(), QColor("#ea3542"));
    click(iCloud);
    EXPECT_TRUE(defaults().boolForKey(SettingsKeys::iCloudSync));
    // The table was rebuilt: the new switch shows the stored value.
    EXPECT_TRUE(switchOf(S::SectionICloud, 0)->isOn());
}

TEST_F(SettingsScreenTest, TurningTheLockOnWithASetupAddsTheChangeRowAndCancellingDoesNot)
{
    open();
    ui::Switch *lock = switchOf(S::SectionSecurity, 0);
    ASSERT_NE(lock, nullptr);
    click(lock);
    // Turning the switch on does not enable the lock by itself; it presents the setup keypad, and
    // cancelling it leaves the switch off, one row, and protection off.
    ASSERT_TRUE(coordinator->passcodePresented());
    EXPECT_EQ(coordinator->presentedScreen()->passcodeType(), PasscodeTypeSetup);
    clickCancel();
    EXPECT_FALSE(screen->passcodeEnabled());
    EXPECT_FALSE(switchOf(S::SectionSecurity, 0)->isOn());
    EXPECT_EQ(table()->numberOfRowsInSection(S::SectionSecurity), 1);
    EXPECT_FALSE(coordinator->isPasscodeProtectionOn());

    click(switchOf(S::SectionSecurity, 0));
    // Setup asks for the passcode twice, the second entry confirming the first; passcodeEnabled is
    // waited for before the rebuilt table is read.
    enter("1590");
    enter("1590");
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->passcodeEnabled(); }));
    settle();
    EXPECT_TRUE(switchOf(S::SectionSecurity, 0)->isOn());
    EXPECT_EQ(table()->numberOfRowsInSection(S::SectionSecurity), 2);
    EXPECT_EQ(rowTitle(S::SectionSecurity, 1), tr("change_bartitle"));
    EXPECT_EQ(defaults().stringForKey(SettingsKeys::PasscodeProtectionEnabled), "YES");
}

TEST_F(SettingsScreenTest, TurningTheLockOffAsksForThePasscode)
{
    protectWith("2468");
    open();
    ASSERT_TRUE(screen->passcodeEnabled());
    EXPECT_EQ(table()->numberOfRowsInSection(S::SectionSecurity), 2);

    click(switchOf(S::SectionSecurity, 0));
    EXPECT_EQ(coordinator->presentedScreen()->passcodeType(), PasscodeTypeDisable);
    clickCancel();
    EXPECT_TRUE(switchOf(S::SectionSecurity, 0)->isOn());
    EXPECT_TRUE(screen->passcodeEnabled());
    EXPECT_EQ(table()->numberOfRowsInSection(S::SectionSecurity), 2);
    EXPECT_EQ(defaults().stringForKey(SettingsKeys::PasscodeProtectionEnabled), "YES");

    click(switchOf(S::SectionSecurity, 0));
    // A wrong passcode keeps the keypad up; only after the stored 2468 is entered is the lock off,
    // the change row gone and "NO" stored.
    enter("8642");
    EXPECT_TRUE(coordinator->passcodePresented());
    enter("2468");
    EXPECT_FALSE(coordinator->passcodePresented());
    EXPECT_FALSE(screen->passcodeEnabled());
    EXPECT_FALSE(switchOf(S::SectionSecurity, 0)->isOn());
    EXPECT_EQ(table()->numberOfRowsInSection(S::SectionSecurity), 1);
    EXPECT_EQ(defaults().stringForKey(SettingsKeys::PasscodeProtectionEnabled), "NO");
}

TEST_F(SettingsScreenTest, TheChangeRowRunsTheChangeFlow)
{
    protectWith("1111");
    open();
    tapRow(S::SectionSecurity, 1);
    ASSERT_TRUE(coordinator->passcodePresented());
    EXPECT_EQ(coordinator->presentedScreen()->passcodeType(), PasscodeTypeChange);
    // The change flow takes the old passcode, then the new one twice; the stored record then
    // matches 2222.
    enter("1111");
    enter("2222");
    enter("2222");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !coordinator->passcodePresented(); }));
    const auto record = PasscodeRecord::decode(
        keychain->value(PasscodeCoordinator::kKeychainService, PasscodeCoordinator::PasscodeKey));
    ASSERT_TRUE(record.has_value());
    EXPECT_TRUE(record->matches("2222"));
    EXPECT_TRUE(screen->passcodeEnabled());
}

TEST_F(SettingsScreenTest, ALockThatCannotBeStoredStaysOffWithAMessage)
{
    // With the keychain failing as NoBackend, storing the new passcode fails.
    keychain->setFailure(keychain::Status::NoBackend);
    open();
    click(switchOf(S::SectionSecurity, 0));
    enter("1234");
    PasscodeViewController *keypad = coordinator->presentedScreen();
    // The confirming entry is clicked digit by digit; the failed store then closes the keypad,
    // leaving the switch off, one row, and an alert titled passcode_store_failed_title.
    for (QChar c : QStringLiteral("1234"))
        click(keypad->passcodeButtons().at(c.digitValue()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !coordinator->passcodePresented(); }));
    settle();
    EXPECT_FALSE(screen->passcodeEnabled());
    EXPECT_FALSE(switchOf(S::SectionSecurity, 0)->isOn());
    EXPECT_EQ(table()->numberOfRowsInSection(S::SectionSecurity), 1);
    ASSERT_NE(ui::AlertController::topAlert(), nullptr);
    EXPECT_EQ(ui::AlertController::topAlert()->title(), tr("passcode_store_failed_title"));
}

TEST_F(SettingsScreenTest, PagesOpenFromTheConfigurationInTheBrowser)
{
    QFile conf(home.env().configDir + "/murmelo.conf");
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    // Links come from the [links] group written before open(): the three tapped rows use
    // more_apps, privacy_policy and terms_and_conditions, and only the first two are opened, in
    // tap order.
    conf.write("[links]\nmore_apps=https://murmelo.example/apps\nprivacy_policy=https://murmelo.example/privacy\n"
               "terms_and_conditions=file:///etc/passwd\n");
    conf.close();
    open();
    tapRow(S::SectionSupport, 2);
    tapRow(S::SectionOthers, 0);
    tapRow(S::SectionOthers, 1); // not a web page: not opened
    EXPECT_EQ(urls->opened(),
              QList<QUrl>({QUrl("https://murmelo.example/apps"), QUrl("https://murmelo.example/privacy")}));
    // A tapped row does not stay selected.
    EXPECT_FALSE(table()->indexPathForSelectedRow().has_value());
}

TEST_F(SettingsScreenTest, WithoutConfiguredPagesNothingOpens)
{
    open();
    tapRow(S::SectionSupport, 2);
    tapRow(S::SectionOthers, 0);
    tapRow(S::SectionOthers, 1);
    // With no configuration file, none of the three link rows opens anything.
    EXPECT_TRUE(urls->opened().isEmpty());
}

TEST_F(SettingsScreenTest, BugReportAndTellAFriendGoToTheMailProgram)
{
    QFile conf(home.env().configDir + "/murmelo.conf");
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write("[links]\nsupport_email=support@murmelo.example\n");
    conf.close();
    // The recording backend keeps sent mails under outbox and is set in the environment before
    // open().
    auto backend = std::make_shared<ui::RecordingMailBackend>(home.root() + "/outbox");
    home.env().set<ui::MailBackend>(backend);
    open();

    // Without a mail program nothing happens and nothing is said.
    backend->setCanSendMail(false);
    tapRow(S::SectionSupport, 3);
    tapRow(S::SectionSupport, 0);
    settle();
    EXPECT_TRUE(backend->messages().isEmpty());
    EXPECT_EQ(ui::AlertController::topAlert(), nullptr);

    backend->setCanSendMail(true);
    tapRow(S::SectionSupport, 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return backend->messages().size() == 1; }));
    // The bug report goes to support_email from the configuration as HTML with a fixed subject and
    // body; Tell A Friend uses the localized subject and body.
    const QJsonObject bug = testsupport::parseMessage(backend->messages().at(0));
    EXPECT_EQ(bug["subject"].toString(), "Bug Report");
    EXPECT_EQ(bug["to"].toString(), "support@murmelo.example");
    EXPECT_EQ(bug["bodyType"].toString(), "text/html");
    EXPECT_EQ(bug["body"].toString().trimmed(), "Issue from Murmelo");

    tapRow(S::SectionSupport, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return backend->messages().size() == 2; }));
    const QJsonObject tell = testsupport::parseMessage(backend->messages().at(1));
    EXPECT_EQ(tell["subject"].toString(), tr("TellAFriend_subject"));
    EXPECT_EQ(tell["body"].toString().trimmed(), tr("TellAFriend_body"));
    settle();
    EXPECT_EQ(ui::AlertController::topAlert(), nullptr);
}

TEST_F(SettingsScreenTest, RateMeCountsALaunch)
{
    int counted = 0;
    RatingPrompt::install([&] { ++counted; });
    open();
    tapRow(S::SectionSupport, 1);
    // The prompt is reset to an empty function before counted goes out of scope.
    RatingPrompt::install({});
    EXPECT_EQ(counted, 1);
}

TEST_F(SettingsScreenTest, HelpShowsSixPagesUntilSkipped)
{
    open();
    tapRow(S::SectionHelp, 0);
    // Help shows an IntroView inside the navigation view, covering its whole rect, with pages
    // intro1.jpg to intro6.jpg all loaded.
    auto *intro = nav->view()->findChild<ui::IntroView *>();
    ASSERT_NE(intro, nullptr);
    EXPECT_TRUE(intro->isVisible());
    EXPECT_EQ(intro->geometry(), nav->view()->rect());
    ASSERT_EQ(intro->numberOfPages(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(intro->pages()[i].name(), QStringLiteral("intro%1.jpg").arg(i + 1));
        EXPECT_FALSE(intro->pages()[i].isNull()) << i;
    }
    EXPECT_EQ(intro->skipButtonY(), 85);
    EXPECT_EQ(intro->pageControlY(), 25);
    // Dot 3 is zero based, so the click shows the fourth page.
    click(intro->pageControl(), intro->dotRect(3).center());
    EXPECT_EQ(intro->currentPage(), 3);
    // After Skip and event processing the overlay must be deleted, which the QPointer reports, and
    // the settings screen stays on top.
    QPointer<ui::IntroView> guard = intro;
    click(intro->skipButton());
    ui::Testing::processEvents();
    EXPECT_TRUE(guard.isNull());
    EXPECT_EQ(nav->topViewController(), screen.data());
}

TEST_F(SettingsScreenTest, DoneMarksTheSettingsClosedAndGoesBack)
{
    open();
    bool closed = false;
    // Done emits closed and pops back to the root, leaving one controller on the stack.
    QObject::connect(screen.data(), &SettingViewController::closed, [&closed] { closed = true; });
    ASSERT_TRUE(ui::Testing::clickButton(tr("navigation_btnDone")));
    settle();
    EXPECT_TRUE(closed);
    EXPECT_EQ(nav->viewControllers().size(), 1);
}

TEST(SettingStepFormat, TheFloatDirectiveTakesTheValue)
{
    const struct {
        const char *format;
        double value;
        const char *expected;
    } cases[] = {
        {"Rewind (%.0f Sec)", 35, "Rewind (35 Sec)"},
        {"Rewind (% .0f Sec)", 5, "Rewind ( 5 Sec)"},
        {"%.1f s", 7.5, "7.5 s"},
        {"no directive", 5, "no directive"},
        {"%s %n %.0f", 10, "%s %n 10"}, // other directives stay text
    };
    // formatStep fills only a float directive: "%.0f" of 35 gives 35, "% .0f" keeps the space flag
    // for " 5", "%.1f" of 7.5 gives 7.5; "%s" and "%n" stay as text and a format with no directive
    // comes back unchanged.
    for (const auto &c : cases)
        EXPECT_EQ(SettingViewController::formatStep(c.format, c.value), c.expected) << c.format;
}

} // namespace
