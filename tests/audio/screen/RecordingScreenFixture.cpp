/*
 * A gtest fixture and two ffmpeg helpers for driving the recording screen through real mouse
 * clicks. SetUp builds a temporary environment with a fixed clock, granted record permission, a
 * looping 440 Hz fake microphone and default audio settings, then shows a window whose navigation
 * stack holds a FolderScreen. open() pushes a RecordingController above it, and the click helpers
 * hit each target at its centre in window coordinates, then let the event loop and animations
 * settle. TearDown dismisses alerts and deletes the window. It then stops the shared MP3 client
 * and waits for its encoding before the environment goes away.
 */
#include "RecordingScreenFixture.h"

#include "audio/VXMp3RecordingClient.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/look/Animations.h"
#include "platform/ui/navigation/BarButtonItem.h"
#include "platform/ui/navigation/NavigationItem.h"
#include "platform/ui/testing/TableViewTesting.h"
#include "shared/SettingsKeys.h"
#include "support/AudioSignals.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QThread>
#include <QTimeZone>

#include <cmath>

namespace recordingtest {

// Runs ffprobe with csv=p=0 so stdout holds only the duration number. A run longer than 30 s, a
// nonzero exit or unparsable text gives -1.
double probeDuration(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"), {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return -1;
    bool ok = false;
    const double d = QString::fromUtf8(p.readAllStandardOutput()).trimmed().toDouble(&ok);
    return ok ? d : -1;
}

// Decodes to raw signed 16-bit mono PCM at 8000 Hz on stdout, so the length is bytes / 2 / 8000.
// For example, 16000 bytes give 1.0 s.
bool decodes(const QString &path, double *seconds)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"),
            {"-nostdin", "-v", "error", "-i", path, "-f", "s16le", "-ac", "1", "-ar", "8000", "-"});
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return false;
    const QByteArray pcm = p.readAllStandardOutput();
    // Written before the success test below, so a caller gets a length even when false comes back
    // after a normal exit.
    if (seconds)
        *seconds = double(pcm.size()) / 2 / 8000;
    // Success needs exit code 0, nothing on stderr (with -v error, any reported error fails it)
    // and at least one decoded byte.
    return p.exitCode() == 0 && p.readAllStandardError().trimmed().isEmpty() && !pcm.isEmpty();
}

void RecordingScreenTest::SetUp()
{
    // With animations off, settle() does not wait on transitions.
    ui::Animations::setEnabled(false);
    env = std::make_unique<testsupport::TestEnvironment>();
    foundation::loadLocalizationTable();
    // A fixed UTC instant, so time-derived names are the same on every run; kDateName spells this
    // instant.
    env->setNow(QDateTime(QDate(2026, 3, 7), QTime(9, 5, 3), QTimeZone::utc()));
    env->env().set<media::RecordPermission>(std::make_shared<media::FakeRecordPermission>(true));

    // A 440 Hz tone at half scale, played over and over in real time.
    const QString tone = env->root() + QStringLiteral("/tone.wav");
    // The divisor 16000 in the generator must match the sample rate; otherwise the tone would not
    // be 440 Hz.
    testsupport::writeWav(tone, 16000, 1, 16000,
                          [](qint64 i, int) { return 0.5 * std::sin(2 * M_PI * 440 * double(i) / 16000); });
    media::FakeAudioInputOptions options;
    options.wavPath = tone;
    options.realtime = true;
    options.loop = true;
    // At 16 kHz, a 0.05 s block holds 800 samples.
    options.blockSeconds = 0.05;
    microphone = std::make_shared<media::FakeAudioInputProvider>(options);
    env->env().set<media::AudioInputProvider>(microphone);

    folder = env->makeFolder(QStringLiteral("Meetings"));
    // Quality falls back to its default, "Low".
    useSettings(QStringLiteral("0"), QStringLiteral("m4a"), true);

    window = new ui::Window;
    folderScreen = new FolderScreen;
    nav = new ui::NavigationController(folderScreen);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    // Lets the window finish showing before any test clicks into it.
    settle();
}

void RecordingScreenTest::TearDown()
{
    // Loops until no alert is left, because dismissing one can uncover another.
    while (auto *a = ui::AlertController::topAlert())
        a->dismiss(false);
    delete window;
    window = nullptr;
    QApplication::processEvents();
    // The MP3 client lives on; its last run is encoded before the next test begins.
    VXMp3RecordingClient::sharedClient()->stop();
    VXMp3RecordingClient::sharedClient()->waitForEncoding(10000);
    QApplication::processEvents();
    // Reset last, after encoding has finished, so the temporary folders are not removed while
    // files are still being written there.
    env.reset();
}

void RecordingScreenTest::useSettings(const QString &segment, const QString &fileType, bool automaticNaming,
                                      const QString &quality)
{
    auto &defaults = foundation::UserDefaults::standard();
    defaults.setObject(SettingsKeys::AudioSegmentCount, segment);
    defaults.setObject(SettingsKeys::AudioFileType, fileType);
    defaults.setObject(SettingsKeys::AudioQualityType, quality);
    defaults.setBool(SettingsKeys::AUDIO, automaticNaming);
}

void RecordingScreenTest::open()
{
    auto *recording = new RecordingController;
    recording->setStrCurrentPathFull(folder);
    recording->setRecorderDelegate(folderScreen);
    screen = recording;
    nav->pushViewController(recording, false);
    settle();
}

bool RecordingScreenTest::waitUntilRecording(int timeoutMs)
{
    // screen is a QPointer, so a deleted controller counts as not recording instead of crashing
    // the check.
    return waitFor([this] { return screen && screen->isRecording(); }, timeoutMs);
}

void RecordingScreenTest::settle(int rounds)
{
    for (int i = 0; i < rounds; ++i)
        QApplication::processEvents();
    ui::Animations::waitForIdle(1000);
}

void RecordingScreenTest::pause(int ms)
{
    QElapsedTimer clock;
    clock.start();
    // Polls events in 5 ms slices with a 1 ms sleep, so the real-time microphone keeps delivering
    // while wall-clock time passes.
    while (clock.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

QAbstractButton *RecordingScreenTest::button(const QString &name) const
{
    return screen->outlet<QAbstractButton>(name);
}

QLabel *RecordingScreenTest::label(const QString &name) const
{
    return screen->outlet<QLabel>(name);
}

void RecordingScreenTest::tap(const QString &outletName)
{
    // An ASSERT inside a helper returns only from the helper, so the calling test keeps running
    // after the failure is recorded.
    ASSERT_TRUE(screen) << "the recording screen is gone";
    QAbstractButton *b = button(outletName);
    ASSERT_TRUE(b->isVisible()) << outletName.toStdString() << " is not visible";
    ASSERT_TRUE(b->isEnabled()) << outletName.toStdString() << " is disabled";
    // A real click where the button shows: whatever lies on top of it gets the click.
    ui::testing::click(window, b->mapTo(window, b->rect().center()));
    settle();
}

void RecordingScreenTest::tapLeft()
{
    ASSERT_TRUE(screen);
    ui::BarButtonItem *item = screen->navigationItem()->leftBarButtonItem();
    ASSERT_NE(item, nullptr);
    QWidget *w = item->widget();
    ASSERT_TRUE(w->isVisible());
    ui::testing::click(window, w->mapTo(window, w->rect().center()));
    settle();
}

void RecordingScreenTest::answer(const QString &title)
{
    ui::AlertController *a = alert();
    ASSERT_NE(a, nullptr) << "no alert to answer with " << title.toStdString();
    QAbstractButton *b = a->button(title);
    ASSERT_NE(b, nullptr) << "no action " << title.toStdString();
    ASSERT_TRUE(b->isVisible());
    ui::testing::click(window, b->mapTo(window, b->rect().center()));
    settle();
}

void RecordingScreenTest::typeName(const QString &text, const QString &action)
{
    ui::AlertController *a = alert();
    ASSERT_NE(a, nullptr) << "no name prompt";
    ASSERT_EQ(a->message(), tr("Enter_Audio_name"));
    ASSERT_EQ(a->textFields().size(), 1);
    // Sets the text directly, without key events; answer() then clicks the action.
    a->textFields().constFirst()->setText(text);
    answer(action);
}

QStringList RecordingScreenTest::files() const
{
    // Hidden files count, directories do not; sorted by name.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

QString RecordingScreenTest::folderPath(const QString &name) const
{
    // Only joins the name to the folder path; it does not check that the file exists.
    return QDir(folder).filePath(name);
}

} // namespace recordingtest
