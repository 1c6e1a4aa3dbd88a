// Recording through the real input: a PulseAudio server whose default source reads a FIFO that
// this test fills with speech in real time.
#include "audio/AudioFiles.h"
#include "support/FifoSpeaker.h"
#include "support/TestEnvironment.h"

#include "audio/RecordingFormat.h"
#include "audio/VXMp3RecordingClient.h"
#include "platform/media/recording/AudioRecorder.h"
#include "support/Services.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

class CapturePulseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MURMELO_NEEDS_SERVICE(!qEnvironmentVariableIsEmpty("PULSE_SERVER")
                                  && !qEnvironmentVariableIsEmpty("MURMELO_PULSE_FIFO"),
                              "the PulseAudio server with its FIFO source");
        speech = testsupport::speechPcm(home.root(), QStringLiteral("Recording test. One, two, three, four, five. "
                                                                    "The quick brown fox jumps over the lazy dog."));
        ASSERT_GT(speech.size(), 16000 * 2) << "espeak-ng or sox failed";
        // Other tests that speak into the FIFO can take the same lock.
        const QByteArray fifo = QFile::encodeName(qEnvironmentVariable("MURMELO_PULSE_FIFO"));
        lockFd = ::open((fifo + ".lock").constData(), O_CREAT | O_RDWR, 0600);
        if (lockFd >= 0)
            ::flock(lockFd, LOCK_EX);
        drainFifo();
    }

    void TearDown() override
    {
        speaker.reset();
        if (lockFd >= 0)
            ::close(lockFd);
    }

    // The server reads the FIFO only while something records: drop what was left in it, so
    // that a take holds only what is spoken while it runs.
    static void drainFifo()
    {
        const int fd = ::open(QFile::encodeName(qEnvironmentVariable("MURMELO_PULSE_FIFO")).constData(),
                              O_RDONLY | O_NONBLOCK);
        ASSERT_GE(fd, 0) << "cannot open the FIFO";
        char scratch[4096];
        while (::read(fd, scratch, sizeof scratch) > 0) { }
        ::close(fd);
    }

    void startSpeaking()
    {
        speaker = std::make_unique<testsupport::FifoSpeaker>(qEnvironmentVariable("MURMELO_PULSE_FIFO"), speech);
        ASSERT_TRUE(speaker->isOpen()) << "cannot open the FIFO for writing";
    }

    // About two seconds of decoded audio that hold speech, not silence.
    static void expectTwoSecondsOfSpeech(const QString &file)
    {
        const QByteArray pcm = testsupport::decodeToPcm(file);
        const double seconds = pcm.size() / 2 / 16000.0;
        std::printf("%s: %.2f s\n", qPrintable(file.section('/', -1)), seconds);
        EXPECT_GT(seconds, 1.6);
        EXPECT_LT(seconds, 2.6);
        EXPECT_GT(testaudio::loudestRmsDbfs(pcm, 8000), -40.0) << "the take is silent";
    }

    testsupport::TestEnvironment home;
    QByteArray speech;
    std::unique_ptr<testsupport::FifoSpeaker> speaker;
    int lockFd = -1;
};

// One test for both formats: the FIFO is one microphone, so takes must not overlap.
TEST_F(CapturePulseTest, RecordsSpeechAsM4AAndAsMp3)
{
    {
        SCOPED_TRACE("m4a");
        const QString file = home.doc("speech.m4a");
        QString error;
        auto recorder = media::AudioRecorder::create(
            file, RecordingFormat::settingsDictionary("m4a", SettingsModel::Quality::Medium), &error);
        ASSERT_TRUE(recorder) << error.toStdString();
        ASSERT_TRUE(recorder->record(&error)) << error.toStdString();
        startSpeaking();
        QTest::qWait(2000);
        recorder->stop();
        speaker.reset();
        QTest::qWait(200);
        expectTwoSecondsOfSpeech(file);
    }
    drainFifo();
    {
        SCOPED_TRACE("mp3");
        const QString file = home.doc("speech.mp3");
        VXMp3RecordingClient client;
        client.setCurrentMp3File(file);
        QString error;
        ASSERT_TRUE(client.start(&error)) << error.toStdString();
        startSpeaking();
        QTest::qWait(2000);
        client.stop();
        speaker.reset();
        ASSERT_TRUE(client.waitForEncoding(30000));
        expectTwoSecondsOfSpeech(file);
    }
}

} // namespace
