// The whole road of a take through the real sound server: the library's record button opens
// the recording screen, which records speech that this test feeds into the PulseAudio FIFO
// source, with one pause; Stop/Save brings the library back listing the take.
// With MURMELO_RECORDING_SHOT set to a PNG path, the screen is pictured while it records.
#include "app/ZWAppDelegate.h"
#include "audio/RecordingController.h"
#include "library/AudioDirectory.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/app/Window.h"
#include "platform/ui/look/Animations.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/presentation/AlertController.h"
#include "platform/ui/testing/TableViewTesting.h"
#include "platform/ui/testing/Testing.h"
#include "platform/ui/table/TableView.h"
#include "shared/SettingsKeys.h"
#include "support/FifoSpeaker.h"
#include "support/TestEnvironment.h"
#include "support/WaitFor.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPixmap>
#include <QProcess>
#include <QScopeGuard>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using testsupport::waitFor;

namespace {

// Decoded length in seconds and loudest 0.5 s window in dBFS, by the ffmpeg command line.
bool decodeFile(const QString &path, double *seconds, double *loudestDb)
{
    QProcess p;
    p.start("ffmpeg", {"-nostdin", "-v", "error", "-i", path, "-f", "s16le", "-ac", "1", "-ar", "16000", "-"});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return false;
    const QByteArray pcm = p.readAllStandardOutput();
    const auto *s = reinterpret_cast<const qint16 *>(pcm.constData());
    const qint64 n = pcm.size() / 2;
    *seconds = double(n) / 16000;
    *loudestDb = -200;
    for (qint64 start = 0; start + 8000 <= n; start += 8000) {
        double sum = 0;
        for (qint64 i = start; i < start + 8000; ++i)
            sum += double(s[i]) * s[i];
        *loudestDb = std::max(*loudestDb, 10 * std::log10(sum / 8000 / (32768.0 * 32768.0) + 1e-20));
    }
    return p.readAllStandardError().trimmed().isEmpty();
}

class RecordingPulseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER") || qEnvironmentVariableIsEmpty("MURMELO_PULSE_FIFO"))
            FAIL() << "needs the PulseAudio server of scripts/test (PULSE_SERVER and MURMELO_PULSE_FIFO unset)";
        fifo = qEnvironmentVariable("MURMELO_PULSE_FIFO");
        speech = testsupport::speechPcm(home.root(),
                                        QStringLiteral("This is a recording made in a folder of the library. "
                                                       "One, two, three, four, five, six, seven."));
        ASSERT_GT(speech.size(), 16000 * 2) << "espeak-ng or sox failed";
        lockFd = ::open(QFile::encodeName(fifo + ".lock").constData(), O_CREAT | O_RDWR, 0600);
        if (lockFd >= 0)
            ::flock(lockFd, LOCK_EX);
        drainFifo();

        ui::Animations::setEnabled(false);
        foundation::loadLocalizationTable();
        delegate = std::make_unique<ZWAppDelegate>();
        QDir().mkpath(home.doc("Deleted"));
        QDir().mkpath(home.doc("ICloud"));
        folder = home.makeFolder("Lectures");
        auto &defaults = foundation::UserDefaults::standard();
        defaults.setInteger(SettingsKeys::Sort, 2);
        defaults.setBool(SettingsKeys::AUDIO, true);
        defaults.setObject(SettingsKeys::AudioQualityType, QStringLiteral("Medium"));

        window = new ui::Window;
        library = new AudioDirectory(QStringLiteral("AudioDirectory"));
        library->setCurrentPath(folder);
        library->setIsSubFolder(true);
        library->setIsDeletedSubFolder(true);
        nav = new ui::NavigationController(library);
        delegate->viewController = library;
        delegate->navController = nav;
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        settle();
    }

    void TearDown() override
    {
        speaker.reset();
        while (auto *a = ui::AlertController::topAlert())
            a->dismiss(false);
        delete window;
        QApplication::processEvents();
        delegate.reset();
        if (lockFd >= 0)
            ::close(lockFd);
    }

    // The server reads the FIFO only while something records: drop what was left in it.
    void drainFifo()
    {
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(fd, 0) << "cannot open the FIFO";
        char scratch[4096];
        while (::read(fd, scratch, sizeof scratch) > 0) { }
        ::close(fd);
    }

    void speak(bool on)
    {
        if (!on) {
            speaker.reset();
            drainFifo();
            return;
        }
        speaker = std::make_unique<testsupport::FifoSpeaker>(fifo, speech, 60);
        ASSERT_TRUE(speaker->isOpen());
    }

    void settle()
    {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }

    void run(int ms)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(1);
        }
    }

    void click(QAbstractButton *button)
    {
        ASSERT_TRUE(button->isVisible() && button->isEnabled()) << button->objectName().toStdString();
        ui::testing::click(window, button->mapTo(window, button->rect().center()));
        settle();
    }

    RecordingController *recordingScreen() const
    {
        return qobject_cast<RecordingController *>(nav->topViewController());
    }

    // Records from the library's record button: speech for `first` ms, a pause, speech for
    // `second` ms, then Stop/Save. Answers the seconds recorded, as the user's clock saw them.
    double recordTake(int first, int second, const QString &shot = QString())
    {
        click(library->outlet<QAbstractButton>("btnRecord"));
        RecordingController *screen = recordingScreen();
        if (!screen) {
            ADD_FAILURE() << "the record button did not open the recording screen";
            return 0;
        }
        if (!waitFor([&] { return screen->isRecording(); }, 5000)) {
            ADD_FAILURE() << "the screen did not start recording";
            return 0;
        }
        speak(true);
        QElapsedTimer clock;
        clock.start();
        run(first);
        if (!shot.isEmpty()) {
            EXPECT_TRUE(window->grab().save(shot));
        }
        click(screen->outlet<QAbstractButton>("btnPlay"));
        double recorded = clock.elapsed() / 1000.0;
        speak(false);
        run(600);
        click(screen->outlet<QAbstractButton>("btnPlay"));
        speak(true);
        clock.restart();
        run(second);
        click(screen->outlet<QAbstractButton>("btnRecord"));
        recorded += clock.elapsed() / 1000.0;
        speak(false);
        return recorded;
    }

    // The library's row of the take, once the screen has gone. added: what the format adds to
    // the sound recorded (an MP3 run is its own LAME stream, with the encoder's delay and
    // padding: 1664 to 2304 samples at 16 kHz).
    void expectListed(const QString &extension, double recorded, double added = 0)
    {
        // Lengths are found off the main thread and fill the rows in.
        ASSERT_TRUE(
            waitFor([&] { return nav->topViewController() == library && library->pendingDurations() == 0; }, 10000));
        QString name;
        double listed = 0;
        for (const LibraryEntry &entry : library->arrDictFiles)
            if (entry.name().endsWith("." + extension)) {
                name = entry.name();
                listed = entry.durationSeconds();
            }
        ASSERT_FALSE(name.isEmpty()) << "no ." << extension.toStdString() << " take listed";
        std::printf("%s: recorded %.2f s, listed %.2f s (%.2f s added by the format)\n", qPrintable(name), recorded,
                    listed, added);
        EXPECT_NEAR(listed - added, recorded, 0.3);
        double decoded = 0, loudest = 0;
        EXPECT_TRUE(decodeFile(QDir(folder).filePath(name), &decoded, &loudest));
        EXPECT_NEAR(decoded, listed, 0.05);
        EXPECT_GT(loudest, -35.0) << "the take is silent";
    }

    testsupport::TestEnvironment home;
    QString fifo;
    QByteArray speech;
    std::unique_ptr<testsupport::FifoSpeaker> speaker;
    int lockFd = -1;
    std::unique_ptr<ZWAppDelegate> delegate;
    ui::Window *window = nullptr;
    ui::NavigationController *nav = nullptr;
    AudioDirectory *library = nullptr;
    QString folder;
};

// One test for both formats: the FIFO is one microphone, so takes must not overlap.
TEST_F(RecordingPulseTest, LibraryRecordButtonRecordsSpeechAsM4AAndMp3WithAPause)
{
    {
        SCOPED_TRACE("m4a");
        auto &defaults = foundation::UserDefaults::standard();
        defaults.setObject(SettingsKeys::AudioSegmentCount, QStringLiteral("0"));
        defaults.setObject(SettingsKeys::AudioFileType, QStringLiteral("m4a"));
        const double recorded = recordTake(1500, 1500, qEnvironmentVariable("MURMELO_RECORDING_SHOT"));
        expectListed("m4a", recorded);
    }
    {
        SCOPED_TRACE("mp3");
        auto &defaults = foundation::UserDefaults::standard();
        defaults.setObject(SettingsKeys::AudioSegmentCount, QStringLiteral("1"));
        defaults.setObject(SettingsKeys::AudioFileType, QStringLiteral("wav"));
        const double recorded = recordTake(1500, 1500);
        expectListed("mp3", recorded, 2 * 0.125);
    }
}

// A microphone unplugged mid-take: PulseAudio moves the stream to another source, which goes
// on delivering sound; the take must end there all the same. The microphone recorded from is
// the FIFO source (the default); a second source stands by, and the FIFO source is put back
// afterwards.
TEST_F(RecordingPulseTest, AMicrophoneRemovedMidTakeEndsTheTakeWithRecordFailed)
{
    auto &defaults = foundation::UserDefaults::standard();
    defaults.setObject(SettingsKeys::AudioSegmentCount, QStringLiteral("0"));
    defaults.setObject(SettingsKeys::AudioFileType, QStringLiteral("m4a"));
    auto pactl = [](const QStringList &args) {
        QProcess p;
        p.start("pactl", args);
        p.waitForFinished(10000);
        EXPECT_EQ(p.exitCode(), 0) << "pactl " << args.join(' ').toStdString() << ": "
                                   << p.readAllStandardError().toStdString();
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    };
    QString fifoModule;
    for (const QString &line : pactl({"list", "short", "modules"}).split('\n'))
        if (line.contains("module-pipe-source") && line.contains("source_name=fifo_mic"))
            fifoModule = line.section('\t', 0, 0);
    ASSERT_FALSE(fifoModule.isEmpty());
    const QString otherFifo = home.root() + "/other.fifo";
    const QString otherModule = pactl({"load-module", "module-pipe-source", "source_name=other_mic",
                                       "file=" + otherFifo, "format=s16le", "rate=16000", "channels=1"});
    ASSERT_FALSE(otherModule.isEmpty());
    std::unique_ptr<testsupport::FifoSpeaker> other;
    bool fifoRemoved = false;
    const auto restore = qScopeGuard([&] {
        speaker.reset();
        if (fifoRemoved)
            pactl({"load-module", "module-pipe-source", "source_name=fifo_mic", "file=" + fifo, "format=s16le",
                   "rate=16000", "channels=1"});
        pactl({"set-default-source", "fifo_mic"});
        other.reset();
        pactl({"unload-module", otherModule});
    });

    click(library->outlet<QAbstractButton>("btnRecord"));
    RecordingController *screen = recordingScreen();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitFor([&] { return screen->isRecording(); }, 5000));
    QElapsedTimer clock;
    clock.start();
    speak(true);
    run(1500);
    speaker.reset(); // its FIFO goes with the source
    // The other microphone hears speech too (from now on: a source nobody records from
    // would keep a backlog in its FIFO).
    other = std::make_unique<testsupport::FifoSpeaker>(otherFifo, speech, 60);
    ASSERT_TRUE(other->isOpen());
    pactl({"unload-module", fifoModule}); // unplugged
    fifoRemoved = true;
    ASSERT_TRUE(waitFor([&] { return ui::AlertController::topAlert() != nullptr; }, 5000))
        << "still recording after the microphone went";
    const double untilAlert = clock.elapsed() / 1000.0;
    ui::AlertController *alert = ui::AlertController::topAlert();
    EXPECT_TRUE(alert->message().startsWith(foundation::localized("RecordFailed"))) << alert->message().toStdString();
    EXPECT_FALSE(screen->isRecording());
    ASSERT_TRUE(ui::Testing::tapAlertAction(foundation::localized("Ok")));
    settle();

    // What the microphone gave before it went is kept, and Done saves it.
    click(screen->outlet<QAbstractButton>("btnDone"));
    ASSERT_TRUE(waitFor([&] { return nav->topViewController() == library; }, 5000));
    const QStringList takes = QDir(folder).entryList({"*.m4a"}, QDir::Files);
    ASSERT_EQ(takes.size(), 1);
    double decoded = 0, loudest = 0;
    EXPECT_TRUE(decodeFile(QDir(folder).filePath(takes.first()), &decoded, &loudest));
    // The take ended with the microphone, not with the screen.
    EXPECT_GT(decoded, 1.0);
    EXPECT_LT(decoded, untilAlert + 0.5);
    EXPECT_GT(loudest, -35.0);
}

} // namespace
