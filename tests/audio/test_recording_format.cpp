/*
 * Checks how RecordingFormat turns stored settings into a recording plan: whether a take is
 * captured as MP3, its extension and file name, and the platform recorder's settings dictionary.
 * It also checks the container, codec, rate and channels that this dictionary makes
 * media::RecorderFormat write. Each test sets keys through store and then reads RecordingFormat
 * again, so the stored values alone decide each case. Also covered are the audio session set for a
 * platform take, the date-based take name, and the exact-match reading of the MP3 quality index.
 */
#include "support/TestEnvironment.h"

#include "shared/Utility.h"
#include "audio/RecordingFormat.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/session/AudioSession.h"
#include "platform/media/recording/AudioSettings.h"
#include "platform/media/recording/RecorderFormat.h"
#include "shared/SettingsKeys.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

using foundation::UserDefaults;

// A null value removes the key, so a case can test the behaviour when no setting is stored.
void store(const QString &key, const char *value)
{
    if (value)
        UserDefaults::standard().setString(key, QString::fromUtf8(value));
    else
        UserDefaults::standard().removeObject(key);
}

TEST(RecordingFormatTest, ModeExtensionAndFormatFollowTheStoredSettings)
{
    struct Case {
        const char *segmentCount;
        const char *fileType;
        bool mp3;
        const char *extension;
        quint32 formatID;
    };
    // Only a segment count of exactly "1" selects MP3, whatever the file type. Otherwise the file
    // type gives the extension as typed, and it gives the format ID. Any unmatched type, such as
    // "ogg" or "WAV", gets Apple Lossless, and with nothing stored the take is m4a.
    const Case cases[] = {
        {"0", "m4a", false, "m4a", media::kAudioFormatAppleLossless},
        {"1", "wav", true, "mp3", 0},
        {"1", "m4a", true, "mp3", 0},
        {"2", "caf", false, "caf", media::kAudioFormatAppleIMA4},
        {"3", "wav", false, "wav", media::kAudioFormatLinearPCM},
        {"4", "mp4", false, "mp4", media::kAudioFormatMPEG4AAC},
        {"5", "aac", false, "aac", media::kAudioFormatMPEG4AAC},
        {"0", "ogg", false, "ogg", media::kAudioFormatAppleLossless},
        {"0", "WAV", false, "WAV", media::kAudioFormatAppleLossless}, // exact match only
        {" 1", "wav", false, "wav", media::kAudioFormatLinearPCM},
        {nullptr, nullptr, false, "m4a", media::kAudioFormatAppleLossless},
    };
    testsupport::TestEnvironment env;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.segmentCount ? c.segmentCount : "(none)") + "/" + (c.fileType ? c.fileType : "(none)"));
        store(SettingsKeys::AudioSegmentCount, c.segmentCount);
        store(SettingsKeys::AudioFileType, c.fileType);
        const RecordingFormat f = RecordingFormat::current();
        EXPECT_EQ(f.isMp3Mode(), c.mp3);
        EXPECT_EQ(f.extension(), QString::fromUtf8(c.extension));
        EXPECT_EQ(f.fileName("07_Mar_2026_09-05-03"), "07_Mar_2026_09-05-03." + QString::fromUtf8(c.extension));
        // An MP3 take has no platform format ID to compare.
        if (!c.mp3) {
            EXPECT_EQ(f.formatID(), c.formatID);
        }
    }
}

TEST(RecordingFormatTest, SettingsDictionaryFollowsQualityWithNumberTypes)
{
    struct Case {
        const char *quality;
        float rate;
        int channels;
        int bits;
        int encoderQuality;
    };
    // Quality names must match exactly: "low" falls back to the same 44.1 kHz stereo 16-bit
    // maximum-quality values as having no setting at all.
    const Case cases[] = {
        {"Low", 8000.0f, 1, 8, media::kAudioQualityMin},    {"Medium", 16000.0f, 2, 8, media::kAudioQualityMedium},
        {"High", 44100.0f, 2, 16, media::kAudioQualityMax}, {nullptr, 44100.0f, 2, 16, media::kAudioQualityMax},
        {"low", 44100.0f, 2, 16, media::kAudioQualityMax},
    };
    testsupport::TestEnvironment env;
    // A PCM file type keeps the format ID fixed, so only the quality varies.
    store(SettingsKeys::AudioFileType, "wav");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.quality ? c.quality : "(none)");
        store(SettingsKeys::AudioQualityType, c.quality);
        const QVariantMap d = RecordingFormat::settingsDictionary();
        // There are eight keys in all. Beside the values, the variant types are pinned: the rate
        // as Float, the counts and qualities as Int, and the endianness and float flags as Bool
        // set to false.
        EXPECT_EQ(d.size(), 8);
        EXPECT_EQ(d.value(media::kFormatIDKey).toUInt(), media::kAudioFormatLinearPCM);
        EXPECT_EQ(d.value(media::kSampleRateKey).typeId(), QMetaType::Float);
        EXPECT_EQ(d.value(media::kSampleRateKey).toFloat(), c.rate);
        for (const QString &key : {media::kNumberOfChannelsKey, media::kLinearPCMBitDepthKey,
                                   media::kEncoderAudioQualityKey, media::kSampleRateConverterAudioQualityKey})
            EXPECT_EQ(d.value(key).typeId(), QMetaType::Int) << key.toStdString();
        EXPECT_EQ(d.value(media::kNumberOfChannelsKey).toInt(), c.channels);
        EXPECT_EQ(d.value(media::kLinearPCMBitDepthKey).toInt(), c.bits);
        EXPECT_EQ(d.value(media::kEncoderAudioQualityKey).toInt(), c.encoderQuality);
        EXPECT_EQ(d.value(media::kSampleRateConverterAudioQualityKey).toInt(), c.encoderQuality);
        for (const QString &key : {media::kLinearPCMIsBigEndianKey, media::kLinearPCMIsFloatKey}) {
            EXPECT_EQ(d.value(key).typeId(), QMetaType::Bool) << key.toStdString();
            EXPECT_FALSE(d.value(key).toBool());
        }
    }
}

TEST(RecordingFormatTest, StoredSettingsChooseWhatThePlatformRecorderWrites)
{
    struct Case {
        const char *segmentCount;
        const char *fileType;
        const char *quality;
        const char *fileName;
        const char *muxer;
        const char *codec;
        int rate, channels;
    };
    // WAV at Low writes unsigned 8-bit PCM, while ALAC at Low is raised to 16 bits. "ogg" gets the
    // ALAC m4a container but keeps its own extension.
    const Case cases[] = {
        {"0", "m4a", "High", "t.m4a", "ipod", "alac", 44100, 2},
        {"0", "m4a", "Low", "t.m4a", "ipod", "alac", 8000, 1}, // no 8-bit ALAC: 16 bits
        {"2", "caf", "Medium", "t.caf", "caf", "adpcm_ima_qt", 16000, 2},
        {"3", "wav", "Low", "t.wav", "wav", "pcm_u8", 8000, 1},
        {"3", "wav", nullptr, "t.wav", "wav", "pcm_s16le", 44100, 2},
        {"4", "mp4", "Medium", "t.mp4", "mp4", "aac", 16000, 2},
        {"5", "aac", "Low", "t.aac", "adts", "aac", 8000, 1},
        {"0", "ogg", nullptr, "t.ogg", "ipod", "alac", 44100, 2},
        {"1", "wav", "High", "t.mp3", nullptr, nullptr, 0, 0}, // MP3 capture, not the recorder
    };
    testsupport::TestEnvironment env;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.segmentCount) + "/" + c.fileType + "/" + (c.quality ? c.quality : "(none)"));
        store(SettingsKeys::AudioSegmentCount, c.segmentCount);
        store(SettingsKeys::AudioFileType, c.fileType);
        store(SettingsKeys::AudioQualityType, c.quality);
        const RecordingFormat format = RecordingFormat::current();
        EXPECT_EQ(format.fileName("t"), QString::fromUtf8(c.fileName));
        // A null muxer marks the MP3 case, which never reaches the platform recorder.
        EXPECT_EQ(format.isMp3Mode(), c.muxer == nullptr);
        if (format.isMp3Mode())
            continue;
        QString error;
        const auto written = media::RecorderFormat::fromSettings(RecordingFormat::settingsDictionary(),
                                                                 format.fileName("t"), &error);
        ASSERT_TRUE(written) << error.toStdString();
        EXPECT_STREQ(written->muxerName(), c.muxer);
        EXPECT_STREQ(written->codecName(), c.codec);
        EXPECT_EQ(written->sampleRate, c.rate);
        EXPECT_EQ(written->channels, c.channels);
    }
}

TEST(RecordingFormatTest, PlatformTakeSetsPlayAndRecordWithDefaultToSpeaker)
{
    testsupport::TestEnvironment env;
    auto &session = media::AudioSession::sharedInstance();
    // The shared session is reset before and after so that calls from other tests do not count.
    session.reset();
    store(SettingsKeys::AudioFileType, "caf");
    store(SettingsKeys::AudioQualityType, "Low");
    // Preparing a platform take both sets the session and returns the settings dictionary for the
    // stored type and quality.
    const QVariantMap d = RecordingFormat::prepareRecorderTake();
    EXPECT_EQ(session.category(), media::AudioSession::Category::PlayAndRecord);
    EXPECT_EQ(session.categoryOptions(),
              media::AudioSession::CategoryOptions(media::AudioSession::CategoryOption::DefaultToSpeaker));
    EXPECT_EQ(d.value(media::kFormatIDKey).toUInt(), media::kAudioFormatAppleIMA4);
    EXPECT_EQ(d.value(media::kNumberOfChannelsKey).toInt(), 1);
    session.reset();
}

TEST(RecordingFormatTest, TakeIsNamedAfterTheLocalDateAndTime)
{
    testsupport::TestEnvironment env;
    // Worked example: 2026-03-07 09:05:03 gives "07_Mar_2026_09-05-03". The day has two digits,
    // the month is an English abbreviation, the year has four digits, and dashes separate the
    // zero-padded time fields.
    env.setNow(QDateTime(QDate(2026, 3, 7), QTime(9, 5, 3), QTimeZone::utc()));
    EXPECT_EQ(Utility::getAudioName(), "07_Mar_2026_09-05-03");
    EXPECT_EQ(RecordingFormat::audioName(), "07_Mar_2026_09-05-03");
    // With no file type stored, the extension defaults to m4a.
    EXPECT_EQ(RecordingFormat::current().fileName(RecordingFormat::audioName()), "07_Mar_2026_09-05-03.m4a");
    env.setNow(QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59), QTimeZone::utc()));
    EXPECT_EQ(RecordingFormat::audioName(), "31_Dec_2025_23-59-59");
}

TEST(RecordingFormatTest, Mp3QualityIndexByExactMatch)
{
    testsupport::TestEnvironment env;
    // "01" means index 1 as a number but is not an exact match, so it falls back to 2, like a
    // missing or out-of-range value.
    const std::pair<const char *, int> cases[] = {{"0", 0}, {"1", 1}, {"2", 2}, {nullptr, 2}, {"7", 2}, {"01", 2}};
    for (const auto &[stored, index] : cases) {
        store(SettingsKeys::AudioQualityTypeIndex, stored);
        EXPECT_EQ(RecordingFormat::mp3QualityIndex(), index) << (stored ? stored : "(none)");
    }
}

} // namespace
