// A take interrupted by SIGKILL, in every format at every quality, early and late, still
// decodes to about the length recorded.
#include "KillChild.h"
#include "platform/media/recording/AudioRecorder.h"
#include "platform/media/recording/AudioSettings.h"
#include "platform/media/input/FakeAudioInput.h"
#include "platform/media/ffmpeg/FfmpegAudioFile.h"
#include "support/TestEnvironment.h"
#include "platform/media/test_recorder_util.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace media;

namespace {

struct KillFormat {
    const char *name;
    quint32 formatID;
    const char *extension;
};
// Children receive an index into this table as MURMELO_KILL_FORMAT, so parent and child read the
// same order; the name and extension both go into each take's file name.
const KillFormat kFormats[] = {
    {"m4a", kAudioFormatAppleLossless, "m4a"}, {"wav", kAudioFormatLinearPCM, "wav"},
    {"caf", kAudioFormatAppleIMA4, "caf"},     {"mp4", kAudioFormatMPEG4AAC, "mp4"},
    {"aac", kAudioFormatMPEG4AAC, "aac"},
};

struct KillQuality {
    const char *name;
    float rate;
    int channels;
    int bits;
    int quality;
};
// Passed to the child by index as MURMELO_KILL_QUALITY; rate and channels are later compared with
// what ffmpeg probes from the take.
const KillQuality kQualities[] = {
    {"Low", 8000, 1, 8, kAudioQualityMin},
    {"Medium", 16000, 2, 8, kAudioQualityMedium},
    {"High", 44100, 2, 16, kAudioQualityMax},
};

// Seconds after which each child is killed; each value forms one batch below.
const double kKillTimes[] = {0.6, 1.2, 3.0};

// The same quality value goes to both the encoder and the sample-rate converter.
QVariantMap settingsFor(const KillFormat &f, const KillQuality &q)
{
    return {{kFormatIDKey, QVariant::fromValue(f.formatID)},
            {kSampleRateKey, q.rate},
            {kNumberOfChannelsKey, q.channels},
            {kLinearPCMBitDepthKey, q.bits},
            {kLinearPCMIsBigEndianKey, false},
            {kLinearPCMIsFloatKey, false},
            {kEncoderAudioQualityKey, q.quality},
            {kSampleRateConverterAudioQualityKey, q.quality}};
}

// The child: records in real time until it is killed. Runs only when the parent asks for it.
TEST(RecorderKill, DISABLED_RecordUntilKilled)
{
    const QString out = qEnvironmentVariable("MURMELO_KILL_OUT");
    // A missing variable reads as 0, which selects the first entry of the table; only the output
    // path is asserted.
    const int format = qEnvironmentVariableIntValue("MURMELO_KILL_FORMAT");
    const int quality = qEnvironmentVariableIntValue("MURMELO_KILL_QUALITY");
    ASSERT_FALSE(out.isEmpty());
    testsupport::TestEnvironment home;
    FakeAudioInputOptions options;
    options.wavPath = qEnvironmentVariable("MURMELO_KILL_WAV");
    options.realtime = true;
    options.loop = true;
    // Blocks of 0.02 s, delivered in real time and looped, so the child keeps recording until it
    // is killed.
    options.blockSeconds = 0.02; // as a sound server hands them out
    auto provider = std::make_shared<FakeAudioInputProvider>(options);
    home.env().set<AudioInputProvider>(provider);
    QString error;
    auto recorder = AudioRecorder::create(out, settingsFor(kFormats[format], kQualities[quality]), &error);
    ASSERT_TRUE(recorder) << error.toStdString();
    const qint64 startedAt = killchild::now();
    ASSERT_TRUE(recorder->record(&error)) << error.toStdString();
    // The reported sound is blocks delivered times the block length, e.g. 60 blocks give 1.2 s.
    killchild::announceRecordingAndWaitForKill(startedAt, [monitor = provider->monitor(), options] {
        return monitor->blocksDelivered() * options.blockSeconds;
    });
}

TEST(RecorderKill, InterruptedTakesStayPlayable)
{
    testsupport::TestEnvironment home;
    const QString wav = home.root() + "/voice.wav";
    ASSERT_TRUE(testsupport::writeSineWav(wav, 44100, 2, 2.0, 0.5));

    struct Take {
        int format, quality;
        double killAt;
        QString path;
    };
    std::vector<Take> takes;
    std::vector<killchild::Launch> launches;
    for (int f = 0; f < int(std::size(kFormats)); ++f) {
        for (int q = 0; q < int(std::size(kQualities)); ++q) {
            for (const double killAt : kKillTimes) {
                // The file name carries quality, kill time and format, e.g.
                // killed-Low-0.6-m4a.m4a, or killed-High-3-aac.aac since 3.0 prints as 3.
                Take t{f, q, killAt,
                       home.doc(QStringLiteral("killed-%1-%2-%3.%4")
                                    .arg(kQualities[q].name)
                                    .arg(killAt)
                                    .arg(kFormats[f].name, kFormats[f].extension))};
                QProcessEnvironment env;
                env.insert("MURMELO_KILL_OUT", t.path);
                env.insert("MURMELO_KILL_FORMAT", QString::number(f));
                env.insert("MURMELO_KILL_QUALITY", QString::number(q));
                env.insert("MURMELO_KILL_WAV", wav);
                // Five formats times three qualities times three kill times make 45 children.
                launches.push_back({env, killAt});
                takes.push_back(t);
            }
        }
    }
    // One kill time at a time, so the children of one batch do not slow each other much.
    std::vector<killchild::Outcome> outcomes(launches.size());
    for (const double killAt : kKillTimes) {
        std::vector<killchild::Launch> batch;
        std::vector<size_t> index;
        for (size_t i = 0; i < launches.size(); ++i) {
            // The exact double comparison holds because both sides are copied from the same
            // kKillTimes entries.
            if (takes[i].killAt == killAt) {
                batch.push_back(launches[i]);
                index.push_back(i);
            }
        }
        // Each child runs the disabled test above by name; done[j] belongs to batch[j], and index
        // maps it back to its take.
        const auto done = killchild::killAll("RecorderKill.DISABLED_RecordUntilKilled", batch);
        for (size_t j = 0; j < index.size(); ++j)
            outcomes[index[j]] = done[j];
    }

    for (size_t i = 0; i < takes.size(); ++i) {
        const Take &t = takes[i];
        const KillQuality &q = kQualities[t.quality];
        const killchild::Outcome &o = outcomes[i];
        SCOPED_TRACE(QFileInfo(t.path).fileName().toStdString());
        ASSERT_TRUE(o.started && o.killed) << o.output.toStdString();
        // SIGKILL shows up as a crash exit, not a normal one.
        EXPECT_EQ(o.status, QProcess::CrashExit);
        QString error;
        // A take that does not even probe is reported with its size and kept from failing the
        // takes after it.
        const auto info = ffmpeg::probeAudioFile(t.path, &error);
        if (!info) {
            ADD_FAILURE() << error.toStdString() << " (" << QFileInfo(t.path).size() << " bytes, killed after "
                          << o.soundAtKill << " s of sound)";
            continue;
        }
        std::printf("%-34s killed after %.2f s of sound, decodes to %.2f s\n", qPrintable(QFileInfo(t.path).fileName()),
                    o.soundAtKill, info->decodedSeconds());
        EXPECT_EQ(info->sampleRate, int(q.rate));
        EXPECT_EQ(info->channels, q.channels);
        // On disk: up to the last sync (every half second of sound, the first one as soon as
        // a packet exists), less what the codec holds back (ALAC at 8 kHz: 0.5 s a packet).
        EXPECT_GT(info->decodedSeconds(), 0.0) << "nothing but a header";
        // Allows 1.1 s less than was sounded, for the unsynced tail and the codec's held-back
        // packet; killed after 3.0 s of sound, a take must decode to more than 1.9 s.
        EXPECT_GT(info->decodedSeconds(), o.soundAtKill - 1.1) << "killed after " << o.soundAtKill << " s of sound";
        // The upper bound comes from how long the child can have been recording at most, plus 0.3
        // s.
        EXPECT_LT(info->decodedSeconds(), o.recordedAtMost + 0.3)
            << "recorded for " << o.recordedAtMost << " s at the most";
    }
}

} // namespace
