#pragma once

#include <QString>
#include <QVariantMap>

namespace media {

// Keys and values of the settings dictionary a recorder is created with.
// Numbers are stored as QVariant numbers: the sample rate as a float, the others as ints,
// the flags as bools.
inline const QString kFormatIDKey = QStringLiteral("AVFormatIDKey");
inline const QString kSampleRateKey = QStringLiteral("AVSampleRateKey");
inline const QString kNumberOfChannelsKey = QStringLiteral("AVNumberOfChannelsKey");
inline const QString kLinearPCMBitDepthKey = QStringLiteral("AVLinearPCMBitDepthKey");
inline const QString kLinearPCMIsBigEndianKey = QStringLiteral("AVLinearPCMIsBigEndianKey");
inline const QString kLinearPCMIsFloatKey = QStringLiteral("AVLinearPCMIsFloatKey");
inline const QString kEncoderAudioQualityKey = QStringLiteral("AVEncoderAudioQualityKey");
inline const QString kSampleRateConverterAudioQualityKey = QStringLiteral("AVSampleRateConverterAudioQualityKey");

// Four-character format identifiers, as 32-bit codes.
constexpr quint32 fourCC(const char (&s)[5])
{
    return (quint32(quint8(s[0])) << 24) | (quint32(quint8(s[1])) << 16) | (quint32(quint8(s[2])) << 8)
           | quint32(quint8(s[3]));
}
constexpr quint32 kAudioFormatAppleLossless = fourCC("alac");
constexpr quint32 kAudioFormatAppleIMA4 = fourCC("ima4");
constexpr quint32 kAudioFormatLinearPCM = fourCC("lpcm");
constexpr quint32 kAudioFormatMPEG4AAC = fourCC("aac ");

// Encoder quality values.
constexpr int kAudioQualityMin = 0;
constexpr int kAudioQualityMedium = 64;
constexpr int kAudioQualityMax = 127;

} // namespace media
