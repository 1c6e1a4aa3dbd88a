// Recording through the real input: a PulseAudio server whose default source reads a FIFO that
// this test fills with speech in real time.
#include "audio/AudioFiles.h"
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

// Speech from espeak-ng as 16 kHz signed 16-bit mono PCM.
QByteArray speechPcm(const QString &folder)
{
    const QString wav = folder + "/speech.wav";
    const QString raw = folder + "/speech.raw";
    if (QProcess::execute("espeak-ng", { "-w", wav, "Recording test. One, two, three, four, five. "
                                                    "The quick brown fox jumps over the lazy dog." }) != 0)
        return {};
    if (QProcess::execute("sox", { wav, "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer", "-t", "raw", raw }) != 0)
        return {};
    QFile f(raw);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes the speech into the FIFO over and over, at the pace of real time, until stopped.
class FifoSpeaker {
public:
    FifoSpeaker(const QString &fifo, QByteArray pcm)
        : m_pcm(std::move(pcm))
    {
        m_fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
        if (m_fd < 0)
            return;
        ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
        m_thread = std::thread([this] { run(); });
    }
    ~FifoSpeaker()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isOpen() const { return m_fd >= 0; }

private:
    void run()
    {
        constexpr qsizetype chunk = 640; // 20 ms
        QElapsedTimer clock;
        clock.start();
        qint64 written = 0;
        while (!m_stop) {
            const qsizetype at = written % m_pcm.size();
            const qsizetype n = std::min(chunk, m_pcm.size() - at);
            if (::write(m_fd, m_pcm.constData() + at, size_t(n)) != n)
                return;
            written += n;
            // Keep about 0.1 s ahead of real time.
            const qint64 dueMs = written / 32 - 100;
            while (!m_stop && clock.elapsed() < dueMs)
                QThread::msleep(5);
        }
    }

    QByteArray m_pcm;
    int m_fd = -1;
    std::thread m_thread;
    std::atomic<bool> m_stop { false };
};

class CapturePulseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MURMELO_NEEDS_SERVICE(!qEnvironmentVariableIsEmpty("PULSE_SERVER") && !qEnvironmentVariableIsEmpty("MURMELO_PULSE_FIFO"),
                              "the PulseAudio server with its FIFO source");
        speech = speechPcm(home.root());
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
        const int fd = ::open(QFile::encodeName(qEnvironmentVariable("MURMELO_PULSE_FIFO")).constData(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(fd, 0) << "cannot open the FIFO";
        char scratch[4096];
        while (::read(fd, scratch, sizeof scratch) > 0) {
        }
        ::close(fd);
    }

    void startSpeaking()
    {
        speaker = std::make_unique<FifoSpeaker>(qEnvironmentVariable("MURMELO_PULSE_FIFO"), speech);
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
    std::unique_ptr<FifoSpeaker> speaker;
    int lockFd = -1;
};

// One test for both formats: the FIFO is one microphone, so takes must not overlap.
TEST_F(CapturePulseTest, RecordsSpeechAsM4AAndAsMp3)
{
    {
        SCOPED_TRACE("m4a");
        const QString file = home.doc("speech.m4a");
        QString error;
        auto recorder = media::AudioRecorder::create(file, RecordingFormat::settingsDictionary("m4a", SettingsModel::Quality::Medium), &error);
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
