#pragma once

#include "audio/MusicPlayerView.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/output/CaptureAudioOutput.h"
#include "platform/ui/app/Window.h"
#include "platform/ui/look/Animations.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/presentation/AlertController.h"
#include "platform/ui/testing/TableViewTesting.h"
#include "platform/ui/testing/Testing.h"
#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace playertest {

// A temporary home whose sound device is a capture output with a hand-driven clock, and a
// shown window whose navigation stack has the player pushed on a plain root screen (on the
// tablet: presented in a stack of its own, as the library does).
class PlayerScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static const bool loaded = foundation::loadLocalizationTable();
        (void)loaded;
        ui::Testing::disableAnimations();
        media::CaptureAudioOutputOptions options;
        options.manualClock = true;
        outputs = std::make_shared<media::CaptureAudioOutputProvider>(options);
        home.env().set<media::AudioOutputProvider>(outputs);
    }

    void TearDown() override
    {
        while (auto *a = ui::AlertController::topAlert())
            a->dismiss(false);
        window.reset();
        ui::Testing::processEvents();
        qunsetenv("MURMELO_IDIOM");
    }

    // A sine WAV below Documents.
    QString tone(const QString &name, double seconds, double amplitude = 0.5)
    {
        const QString path = home.doc(name);
        EXPECT_TRUE(testsupport::writeSineWav(path, 8000, 1, seconds, amplitude));
        return path;
    }

    void open(const QString &path, bool pad = false)
    {
        if (pad)
            qputenv("MURMELO_IDIOM", "pad");
        window = std::make_unique<ui::Window>();
        root = new ui::ViewController;
        nav = new ui::NavigationController(root);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        screen = new MusicPlayerView(pad ? QStringLiteral("MusicPlayerView_ipad") : QStringLiteral("MusicPlayerView"));
        screen->setStrSong(QFileInfo(path).fileName());
        screen->setStrSongPath(path);
        if (pad) {
            auto *stack = new ui::NavigationController(screen);
            stack->setModalPresentationStyle(ui::ViewController::ModalPresentationStyle::FormSheet);
            root->presentViewController(stack, true);
        } else {
            nav->pushViewController(screen, true);
        }
        settle();
    }

    void settle()
    {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
        ui::Animations::waitForIdle(1000);
    }

    // Plays seconds on the sink, then lets the screen's timers see it.
    void play(double seconds)
    {
        ASSERT_TRUE(sink());
        sink()->advanceSeconds(seconds);
        QTest::qWait(5 * MusicPlayerView::kUpdateIntervalMs);
        settle();
    }

    // A real click where the widget shows in the window.
    void click(QWidget *widget, QPoint at = QPoint(-1, -1))
    {
        ASSERT_NE(widget, nullptr);
        ASSERT_TRUE(widget->isVisible()) << widget->objectName().toStdString();
        if (at == QPoint(-1, -1))
            at = widget->rect().center();
        ui::testing::click(widget->window(), widget->mapTo(widget->window(), at));
        settle();
    }
    void clickButton(const QString &name) { click(ui::Testing::findButton(name)); }

    std::shared_ptr<media::CaptureAudioOutput> sink() const { return outputs->last(); }
    media::AudioPlayer *player() const { return screen ? screen->avPlayer() : nullptr; }
    double now() const { return player() ? player()->currentTime() : -1; }
    bool playSelected() const { return MusicPlayerView::isSelected(screen->btnPlay()); }
    QString shownTimes() const
    {
        return screen->lblSongMinTime()->text() + " / " + screen->lblSongMaxTime()->text();
    }
    foundation::UserDefaults &defaults() { return foundation::UserDefaults::standard(); }

    testsupport::TestEnvironment home;
    std::shared_ptr<media::CaptureAudioOutputProvider> outputs;
    std::unique_ptr<ui::Window> window;
    ui::ViewController *root = nullptr;
    ui::NavigationController *nav = nullptr;
    QPointer<MusicPlayerView> screen;
};

} // namespace playertest
