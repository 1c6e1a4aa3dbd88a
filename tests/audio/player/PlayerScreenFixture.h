#pragma once

#include "audio/MusicPlayerView.h"
#include "platform/ui/presentation/AlertController.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/output/CaptureAudioOutput.h"
#include "support/AudioFixtures.h"
#include "support/ScreenTest.h"
#include "support/TestEnvironment.h"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace playertest {

using testsupport::tr;

// A temporary home whose sound device is a capture output with a hand-driven clock, and a
// shown window whose navigation stack has the player pushed on a plain root screen (on the
// tablet: presented in a stack of its own, as the library does).
class PlayerScreenTest : public testsupport::ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        media::CaptureAudioOutputOptions options;
        options.manualClock = true;
        outputs = std::make_shared<media::CaptureAudioOutputProvider>(options);
        home.env().set<media::AudioOutputProvider>(outputs);
    }

    void TearDown() override
    {
        ScreenTest::TearDown();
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
        showWindow();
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
        // The file opens off the main thread: the player comes, or the alert saying why not.
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return !screen || screen->avPlayer() || ui::AlertController::topAlert(); }, 30000));
        settle();
    }

    // Plays seconds on the sink, then lets the screen's timers see it.
    void play(double seconds)
    {
        ASSERT_TRUE(sink());
        sink()->advanceSeconds(seconds);
        QTest::qWait(5 * MusicPlayerView::kUpdateIntervalMs);
        settle();
    }

    void clickButton(const QString &name) { click(ui::Testing::findButton(name)); }

    std::shared_ptr<media::CaptureAudioOutput> sink() const { return outputs->last(); }
    media::AudioPlayer *player() const { return screen ? screen->avPlayer() : nullptr; }
    double now() const { return player() ? player()->currentTime() : -1; }
    bool playSelected() const { return MusicPlayerView::isSelected(screen->btnPlay()); }
    QString shownTimes() const { return screen->lblSongMinTime()->text() + " / " + screen->lblSongMaxTime()->text(); }
    foundation::UserDefaults &defaults() { return foundation::UserDefaults::standard(); }

    testsupport::TestEnvironment home;
    std::shared_ptr<media::CaptureAudioOutputProvider> outputs;
    QPointer<MusicPlayerView> screen;
};

} // namespace playertest
