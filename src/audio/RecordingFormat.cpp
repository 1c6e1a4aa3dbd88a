/*
 * Turns the stored settings into the format of a new take and prepares the audio session for it.
 * current() snapshots MP3 mode and the extension, and derives a format identifier only outside MP3
 * mode. settingsDictionary() builds the platform recorder's settings from file type and quality,
 * and prepareRecorderTake() sets the session category first; the MP3 path uses initializeSession()
 * and activateRecordSession() instead.
 */
#include "audio/RecordingFormat.h"

#include "shared/Utility.h"
#include "platform/media/session/AudioSession.h"
#include "platform/media/recording/AudioSettings.h"

RecordingFormat RecordingFormat::current()
{
    RecordingFormat f;
    f.m_mp3 = SettingsModel::isMp3Mode();
    if (f.m_mp3) {
        f.m_extension = QStringLiteral("mp3");
    } else {
        f.m_extension = SettingsModel::audioFileType();
        // Left at 0 in MP3 mode, since only the platform recorder uses it.
        f.m_formatID = formatIDForFileType(f.m_extension);
    }
    return f;
}

QString RecordingFormat::fileName(const QString &takeName) const
{
    return takeName + QLatin1Char('.') + m_extension;
}

QString RecordingFormat::audioName()
{
    return Utility::getAudioName();
}

quint32 RecordingFormat::formatIDForFileType(const QString &t)
{
    if (t == QLatin1String("wav"))
        return media::kAudioFormatLinearPCM;
    if (t == QLatin1String("caf"))
        return media::kAudioFormatAppleIMA4;
    if (t == QLatin1String("mp4") || t == QLatin1String("aac"))
        return media::kAudioFormatMPEG4AAC;
    // Any other value, such as "m4a", falls through to Apple Lossless; the match is
    // case-sensitive, so "WAV" lands here too.
    return media::kAudioFormatAppleLossless;
}

QVariantMap RecordingFormat::settingsDictionary()
{
    return settingsDictionary(SettingsModel::audioFileType(), SettingsModel::qualityType());
}

QVariantMap RecordingFormat::settingsDictionary(const QString &audioFileType, SettingsModel::Quality quality)
{
    QVariantMap d;
    d.insert(media::kFormatIDKey, QVariant::fromValue<quint32>(formatIDForFileType(audioFileType)));
    // Defaults for the high setting; rate, channels and bit depth are overwritten below, while the
    // endianness and float flags stay as set here.
    d.insert(media::kSampleRateKey, QVariant::fromValue<float>(44100.0f));
    d.insert(media::kNumberOfChannelsKey, 2);
    d.insert(media::kLinearPCMBitDepthKey, 16);
    d.insert(media::kLinearPCMIsBigEndianKey, false);
    d.insert(media::kLinearPCMIsFloatKey, false);

    float rate = 44100.0f;
    int channels = 2, bits = 16, encoderQuality = media::kAudioQualityMax;
    // Example: Low gives 8000 Hz mono at 8 bits with minimum quality, Medium 16000 Hz stereo at 8
    // bits, and any other quality keeps 44100 Hz stereo at 16 bits with maximum quality.
    if (quality == SettingsModel::Quality::Low) {
        rate = 8000.0f, channels = 1, bits = 8, encoderQuality = media::kAudioQualityMin;
    } else if (quality == SettingsModel::Quality::Medium) {
        rate = 16000.0f, channels = 2, bits = 8, encoderQuality = media::kAudioQualityMedium;
    }
    d.insert(media::kSampleRateKey, QVariant::fromValue<float>(rate));
    d.insert(media::kNumberOfChannelsKey, channels);
    d.insert(media::kLinearPCMBitDepthKey, bits);
    d.insert(media::kEncoderAudioQualityKey, encoderQuality);
    // The sample rate converter gets the same quality level as the encoder.
    d.insert(media::kSampleRateConverterAudioQualityKey, encoderQuality);
    return d;
}

QVariantMap RecordingFormat::prepareRecorderTake()
{
    media::AudioSession::sharedInstance().setCategory(media::AudioSession::Category::PlayAndRecord,
                                                      media::AudioSession::CategoryOption::DefaultToSpeaker);
    return settingsDictionary();
}

int RecordingFormat::mp3QualityIndex()
{
    return SettingsModel::qualityIndex();
}

void RecordingFormat::initializeSession()
{
    media::AudioSession::sharedInstance();
}

void RecordingFormat::activateRecordSession()
{
    auto &session = media::AudioSession::sharedInstance();
    session.setCategory(media::AudioSession::Category::Record);
    session.setActive(true);
}
