/*
 * Checks that InputFile opens a file only by its literal path as a plain audio file, reports the
 * audio stream and its decoder, and refuses missing paths, folders, FIFOs, empty or text files,
 * and playlist, concat and SDP scripts quickly with an error. It also checks that a shared cancel
 * flag stops both opening and later reads, which then show up as an interruption.
 */
#include "platform/media/ffmpeg/InputFile.h"
#include "support/TestEnvironment.h"
#include "test_recorder_util.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

extern "C" {
#include <libavformat/avformat.h>
}

using media::ffmpeg::InputFile;
using media::ffmpeg::InputOptions;

namespace {

class InputFileTest : public ::testing::Test {
protected:
    testsupport::TestEnvironment home;

    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = home.root() + "/" + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    QString tone(const QString &name, double seconds = 0.5)
    {
        const QString path = home.root() + "/" + name;
        EXPECT_TRUE(recordertest::writeSineWav(path, 8000, 1, seconds));
        return path;
    }
};

TEST_F(InputFileTest, OpensAnAudioFileByItsPathOnly)
{
    // A name that looks like a URL or protocol is still the file of that name.
    for (const QString name : {"tone.wav", "http:tone.wav", "file:tone.wav", "pipe:0"}) {
        QString error;
        auto file = InputFile::open(tone(name), {}, &error);
        ASSERT_TRUE(file) << name.toStdString() << ": " << error.toStdString();
        const AVCodec *decoder = nullptr;
        const int stream = file->audioStream(&decoder);
        ASSERT_GE(stream, 0);
        EXPECT_TRUE(decoder);
        EXPECT_STREQ(file->context()->iformat->name, "wav");
        EXPECT_EQ(file->context()->streams[stream]->codecpar->sample_rate, 8000);
    }
}

TEST_F(InputFileTest, RefusesWhatIsNotAPlainAudioFile)
{
    const QString wav = tone("inner.wav");
    const QString fifo = home.root() + "/fifo.wav";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QDir(home.root()).mkdir("folder.wav");
    struct Case {
        const char *what;
        QString path;
    } cases[] = {
        {"missing", home.root() + "/missing.wav"},
        {"folder", home.root() + "/folder.wav"},
        {"fifo (must not block)", fifo},
        {"empty", write("empty.m4a", {})},
        {"text", write("notes.mp3", "just some words, not audio at all\n")},
        {"HLS playlist",
         write("list.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n" + wav.toUtf8() + "\n#EXT-X-ENDLIST\n")},
        {"concat script", write("list.ffconcat", "ffconcat version 1.0\nfile '" + wav.toUtf8() + "'\n")},
        {"SDP",
         write("s.sdp", "v=0\no=- 0 0 IN IP4 127.0.0.1\ns=x\nc=IN IP4 127.0.0.1\nt=0 0\nm=audio 5004 RTP/AVP 0\n")},
    };
    for (const Case &c : cases) {
        QElapsedTimer timer;
        timer.start();
        QString error;
        EXPECT_FALSE(InputFile::open(c.path, {}, &error)) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
        // Each refusal must come within 5 s, so a FIFO or a network input cannot hold up the
        // caller.
        EXPECT_LT(timer.elapsed(), 5000) << c.what;
    }
}

TEST_F(InputFileTest, CancelFlagStopsReading)
{
    const QString wav = tone("tone.wav", 30); // far more than one read
    // Set before the open, so the first open must fail and report "cancelled".
    auto cancel = std::make_shared<std::atomic<bool>>(true);
    InputOptions options;
    options.cancel = cancel;
    QString error;
    EXPECT_FALSE(InputFile::open(wav, options, &error));
    EXPECT_TRUE(error.contains("cancelled")) << error.toStdString();

    cancel->store(false);
    auto file = InputFile::open(wav, options, &error);
    ASSERT_TRUE(file) << error.toStdString();
    // Set again after a good open; reading 30 s of audio needs many reads, so a negative return
    // within the 1000-read limit shows the flag stopped the reading.
    cancel->store(true);
    AVPacket *pkt = av_packet_alloc();
    int rc = 0;
    for (int i = 0; i < 1000 && rc >= 0; ++i) {
        rc = av_read_frame(file->context(), pkt);
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    EXPECT_LT(rc, 0);
    EXPECT_TRUE(file->wasInterrupted());
}

} // namespace
