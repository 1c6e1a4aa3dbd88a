/*
 * Turns a recorder's settings dictionary and target path into a RecorderFormat, and maps each
 * container to FFmpeg's muxer and encoder names. The format ID chooses the container, with the
 * file extension choosing between ADTS and MP4 for AAC. Numeric settings are read with defaults,
 * checked for range, and, for AAC, checked against the allowed sample rates before a bit rate is
 * derived from quality.
 */
#include "platform/media/recording/RecorderFormat.h"

#include "platform/media/recording/AudioSettings.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace media {

quint32 formatIDFromVariant(const QVariant &value)
{
    // Four-character text is packed in the same order as fourCC(), so "lpcm" equals
    // kAudioFormatLinearPCM; other text is read as a decimal number, and text that is not a number
    // gives 0.
    if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray) {
        const QByteArray s = value.toByteArray();
        if (s.size() == 4)
            return (quint32(quint8(s[0])) << 24) | (quint32(quint8(s[1])) << 16) | (quint32(quint8(s[2])) << 8)
                   | quint32(quint8(s[3]));
        bool ok = false;
        const quint32 n = s.toUInt(&ok);
        return ok ? n : 0;
    }
    return value.toUInt();
}

const char *RecorderFormat::muxerName() const
{
    switch (container) {
    case Container::M4A:
        return "ipod";
    case Container::WAV:
        return "wav";
    case Container::CAF:
        return "caf";
    case Container::MP4:
        return "mp4";
    case Container::ADTS:
        return "adts";
    }
    // The fallback covers values outside the enum, which the switch does not handle.
    return "ipod";
}

const char *RecorderFormat::codecName() const
{
    switch (container) {
    case Container::M4A:
        return "alac";
    case Container::WAV:
        return bitDepth == 8 ? "pcm_u8" : "pcm_s16le";
    case Container::CAF:
        return "adpcm_ima_qt";
    case Container::MP4:
    case Container::ADTS:
        return "aac";
    }
    return "alac";
}

namespace {

bool readNumber(const QVariantMap &settings, const QString &key, double fallback, double *out, QString *error)
{
    const auto it = settings.constFind(key);
    // A missing, invalid or null value takes the fallback, while a value that is present but not
    // numeric or not finite is an error.
    if (it == settings.constEnd() || !it->isValid() || it->isNull()) {
        *out = fallback;
        return true;
    }
    bool ok = false;
    const double v = it->toDouble(&ok);
    if (!ok || !std::isfinite(v)) {
        if (error)
            *error = QStringLiteral("The recording setting %1 is not a number.").arg(key);
        return false;
    }
    *out = v;
    return true;
}

// AAC bit rate per channel by encoder quality, capped at what the encoder takes at this rate.
qint64 aacBitRate(int quality, int sampleRate, int channels)
{
    // For example, at 8000 Hz the cap is 6144 × 8000 / 1024 = 48000 and three quarters of it is
    // 36000, so quality 127 asks for 96000, gets 36000 per channel, and 72000 in stereo.
    qint64 perChannel = quality < 32 ? 32000 : quality < 96 ? 64000 : 96000;
    const qint64 cap = qint64(6144) * sampleRate / 1024; // 6 bits per sample and channel
    perChannel = std::min(perChannel, cap * 3 / 4);
    return perChannel * channels;
}

} // namespace

std::optional<RecorderFormat> RecorderFormat::fromSettings(const QVariantMap &settings, const QString &path,
                                                           QString *error)
{
    RecorderFormat f;
    f.formatID = formatIDFromVariant(settings.value(kFormatIDKey));
    const QString ext = QFileInfo(path).suffix().toLower();
    switch (f.formatID) {
    case kAudioFormatLinearPCM:
        f.container = Container::WAV;
        break;
    case kAudioFormatAppleIMA4:
        f.container = Container::CAF;
        break;
    case kAudioFormatMPEG4AAC:
        // An AAC request with an .aac extension is written as raw ADTS; any other extension gets
        // an MP4 container.
        f.container = ext == QLatin1String("aac") ? Container::ADTS : Container::MP4;
        break;
    default:
        // Any unknown format ID, 0 included, records ALAC in M4A.
        f.container = Container::M4A;
        break;
    }

    double rate = 0, channels = 0, depth = 0, quality = 0;
    // The first bad number stops the parse, and its error message is kept.
    if (!readNumber(settings, kSampleRateKey, 44100.0, &rate, error)
        || !readNumber(settings, kNumberOfChannelsKey, 2, &channels, error)
        || !readNumber(settings, kLinearPCMBitDepthKey, 16, &depth, error)
        || !readNumber(settings, kEncoderAudioQualityKey, kAudioQualityMax, &quality, error))
        return std::nullopt;

    // Fractional rates are refused, so the int() cast below never truncates.
    if (rate < 8000 || rate > 96000 || rate != std::floor(rate)) {
        if (error)
            *error = QStringLiteral("A sample rate of %1 Hz cannot be recorded.").arg(rate);
        return std::nullopt;
    }
    if (channels != 1 && channels != 2) {
        if (error)
            *error = QStringLiteral("Recording with %1 channels is not possible.").arg(channels);
        return std::nullopt;
    }
    if (depth != 8 && depth != 16) {
        if (error)
            *error = QStringLiteral("A bit depth of %1 cannot be recorded.").arg(depth);
        return std::nullopt;
    }
    f.sampleRate = int(rate);
    f.channels = int(channels);
    // Quality is clamped to 0..127, not refused, so any value outside that range records at the
    // nearest end.
    f.quality = std::clamp(int(quality), 0, 127);
    // ALAC has no 8-bit form; IMA ADPCM and AAC have no bit depth of their own.
    f.bitDepth = f.container == Container::WAV ? int(depth) : 16;

    // Only AAC formats get a bit rate; the rest keep 0, so FfmpegEncoder leaves the encoder's own
    // rate in place.
    if (f.container == Container::MP4 || f.container == Container::ADTS) {
        static const int aacRates[] = {96000, 88200, 64000, 48000, 44100, 32000,
                                       24000, 22050, 16000, 12000, 11025, 8000};
        if (std::find(std::begin(aacRates), std::end(aacRates), f.sampleRate) == std::end(aacRates)) {
            if (error)
                *error = QStringLiteral("AAC cannot be recorded at %1 Hz.").arg(f.sampleRate);
            return std::nullopt;
        }
        f.bitRate = aacBitRate(f.quality, f.sampleRate, f.channels);
    }
    return f;
}

} // namespace media
