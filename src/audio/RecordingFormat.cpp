#include "audio/RecordingFormat.h"

#include "app/Utility.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/AudioSession.h"
#include "platform/media/AudioSettings.h"
#include "settings/SettingsKeys.h"

namespace {

QString storedString(const QString &key)
{
    return foundation::UserDefaults::standard().stringForKey(key);
}

} // namespace

RecordingFormat RecordingFormat::current()
{
    return fromSettings(storedString(SettingsKeys::AudioSegmentCount), storedString(SettingsKeys::AudioFileType));
}

RecordingFormat RecordingFormat::fromSettings(const QString &audioSegmentCount, const QString &audioFileType)
{
    RecordingFormat f;
    f.m_mp3 = audioSegmentCount == QLatin1String("1");
    if (f.m_mp3) {
        f.m_extension = QStringLiteral("mp3");
    } else {
        // A take without an extension could not be told apart; an empty value means the default.
        f.m_extension = audioFileType.isEmpty() ? QStringLiteral("m4a") : audioFileType;
        f.m_formatID = formatIDForFileType(audioFileType);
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
    return media::kAudioFormatAppleLossless;
}

QVariantMap RecordingFormat::settingsDictionary()
{
    return settingsDictionary(storedString(SettingsKeys::AudioFileType), storedString(SettingsKeys::AudioQualityType));
}

QVariantMap RecordingFormat::settingsDictionary(const QString &audioFileType, const QString &audioQualityType)
{
    QVariantMap d;
    d.insert(media::kFormatIDKey, QVariant::fromValue<quint32>(formatIDForFileType(audioFileType)));
    d.insert(media::kSampleRateKey, QVariant::fromValue<float>(44100.0f));
    d.insert(media::kNumberOfChannelsKey, 2);
    d.insert(media::kLinearPCMBitDepthKey, 16);
    d.insert(media::kLinearPCMIsBigEndianKey, false);
    d.insert(media::kLinearPCMIsFloatKey, false);

    float rate = 44100.0f;
    int channels = 2, bits = 16, quality = media::kAudioQualityMax;
    if (audioQualityType == QLatin1String("Low")) {
        rate = 8000.0f, channels = 1, bits = 8, quality = media::kAudioQualityMin;
    } else if (audioQualityType == QLatin1String("Medium")) {
        rate = 16000.0f, channels = 2, bits = 8, quality = media::kAudioQualityMedium;
    }
    d.insert(media::kSampleRateKey, QVariant::fromValue<float>(rate));
    d.insert(media::kNumberOfChannelsKey, channels);
    d.insert(media::kLinearPCMBitDepthKey, bits);
    d.insert(media::kEncoderAudioQualityKey, quality);
    d.insert(media::kSampleRateConverterAudioQualityKey, quality);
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
    return mp3QualityIndex(foundation::UserDefaults::standard().objectForKey(SettingsKeys::AudioQualityTypeIndex));
}

int RecordingFormat::mp3QualityIndex(const QVariant &stored)
{
    const QString s = stored.isValid() ? stored.toString() : QString();
    if (s == QLatin1String("0"))
        return 0;
    if (s == QLatin1String("1"))
        return 1;
    return 2;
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
