// A take interrupted by SIGKILL still decodes to about the length recorded.
#include "KillChild.h"
#include "platform/media/recording/AudioRecorder.h"
#include "platform/media/recording/AudioSettings.h"
#include "platform/media/input/FakeAudioInput.h"
#include "platform/media/ffmpeg/FfmpegAudioFile.h"
#include "support/TestEnvironment.h"
#include "platform/media/test_recorder_util.h"

#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdio>

using namespace media;

namespace {

struct KillCase {
    const char *name;
    quint32 formatID;
    const char *extension;
};
const KillCase kCases[] = {
    {"m4a", kAudioFormatAppleLossless, "m4a"}, {"wav", kAudioFormatLinearPCM, "wav"},
    {"caf", kAudioFormatAppleIMA4, "caf"},     {"mp4", kAudioFormatMPEG4AAC, "mp4"},
    {"aac", kAudioFormatMPEG4AAC, "aac"},
};

QVariantMap highQuality(quint32 formatID)
{
    return {{kFormatIDKey, QVariant::fromValue(formatID)}, {kSampleRateKey, 44100.0f}, {kNumberOfChannelsKey, 2},
            {kLinearPCMBitDepthKey, 16}, {kLinearPCMIsBigEndianKey, false}, {kLinearPCMIsFloatKey, false},
            {kEncoderAudioQualityKey, kAudioQualityMax}, {kSampleRateConverterAudioQualityKey, kAudioQualityMax}};
}

// The child: records in real time until it is killed. Runs only when the parent asks for it.
TEST(RecorderKill, DISABLED_RecordUntilKilled)
{
    const QString out = qEnvironmentVariable("MURMELO_KILL_OUT");
    const int index = qEnvironmentVariableIntValue("MURMELO_KILL_FORMAT");
    ASSERT_FALSE(out.isEmpty());
    testsupport::TestEnvironment home;
    FakeAudioInputOptions options;
    options.wavPath = qEnvironmentVariable("MURMELO_KILL_WAV");
    options.realtime = true;
    options.loop = true;
    home.env().set<AudioInputProvider>(std::make_shared<FakeAudioInputProvider>(options));
    QString error;
    auto recorder = AudioRecorder::create(out, highQuality(kCases[index].formatID), &error);
    ASSERT_TRUE(recorder) << error.toStdString();
    ASSERT_TRUE(recorder->record(&error)) << error.toStdString();
    killchild::announceRecordingAndWaitForKill();
}

TEST(RecorderKill, InterruptedTakesStayPlayable)
{
    testsupport::TestEnvironment home;
    const QString wav = home.root() + "/voice.wav";
    ASSERT_TRUE(testsupport::writeSineWav(wav, 44100, 2, 2.0, 0.5));

    struct Child {
        std::unique_ptr<QProcess> process;
        QString path;
        QElapsedTimer clock;
        double killedAfter = 0;
    };
    std::vector<Child> children;
    for (int i = 0; i < int(std::size(kCases)); ++i) {
        Child c;
        c.path = home.doc(QStringLiteral("killed.%1").arg(kCases[i].extension));
        QProcessEnvironment env;
        env.insert("MURMELO_KILL_OUT", c.path);
        env.insert("MURMELO_KILL_FORMAT", QString::number(i));
        env.insert("MURMELO_KILL_WAV", wav);
        c.process = killchild::start("RecorderKill.DISABLED_RecordUntilKilled", env);
        children.push_back(std::move(c));
    }
    // Each child's clock starts when it says it records.
    std::vector<QByteArray> seen(children.size());
    QElapsedTimer waited;
    waited.start();
    for (size_t started = 0; started < children.size() && waited.elapsed() < 15000;) {
        for (size_t i = 0; i < children.size(); ++i) {
            Child &c = children[i];
            if (c.clock.isValid())
                continue;
            c.process->waitForReadyRead(5);
            seen[i] += c.process->readAllStandardOutput();
            if (seen[i].contains("RECORDING")) {
                c.clock.start();
                ++started;
            }
        }
    }
    for (size_t i = 0; i < children.size(); ++i)
        ASSERT_TRUE(children[i].clock.isValid())
            << kCases[i].name << ": " << seen[i].toStdString() << children[i].process->readAllStandardError().toStdString();
    for (Child &c : children) {
        const qint64 left = 3000 - c.clock.elapsed();
        if (left > 0)
            QThread::msleep(left);
        c.killedAfter = c.clock.elapsed() / 1000.0;
        c.process->kill();   // SIGKILL
        c.process->waitForFinished(5000);
        EXPECT_EQ(c.process->exitStatus(), QProcess::CrashExit);
    }
    for (size_t i = 0; i < children.size(); ++i) {
        const Child &c = children[i];
        SCOPED_TRACE(kCases[i].name);
        QString error;
        const auto info = ffmpeg::probeAudioFile(c.path, &error);
        ASSERT_TRUE(info) << error.toStdString();
        std::printf("%s: killed after %.2f s, decodes to %.2f s\n", kCases[i].name, c.killedAfter, info->decodedSeconds());
        EXPECT_EQ(info->sampleRate, 44100);
        EXPECT_EQ(info->channels, 2);
        EXPECT_GT(info->decodedSeconds(), c.killedAfter - 1.0) << "killed after " << c.killedAfter;
        EXPECT_LT(info->decodedSeconds(), c.killedAfter + 0.3) << "killed after " << c.killedAfter;
    }
}

} // namespace
