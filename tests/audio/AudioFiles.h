#pragma once

// Test audio: generated PCM and WAV files, and recorded files read back with the ffmpeg and
// ffprobe command-line tools.

#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QtEndian>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace testaudio {

// Signed 16-bit mono PCM of a sine.
inline QByteArray sinePcm(qint64 samples, double frequency = 440, double amplitude = 12000, int sampleRate = 16000)
{
    QByteArray pcm(samples * 2, Qt::Uninitialized);
    auto *s = reinterpret_cast<qint16 *>(pcm.data());
    for (qint64 i = 0; i < samples; ++i)
        s[i] = qint16(std::lround(amplitude * std::sin(2 * M_PI * frequency * double(i) / sampleRate)));
    return pcm;
}

// A canonical 16-bit PCM WAV file holding pcm.
inline bool writeWav(const QString &path, const QByteArray &pcm, int sampleRate = 16000, int channels = 1)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    auto u32 = [&](quint32 v) { v = qToLittleEndian(v); f.write(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [&](quint16 v) { v = qToLittleEndian(v); f.write(reinterpret_cast<const char *>(&v), 2); };
    f.write("RIFF");
    u32(quint32(36 + pcm.size()));
    f.write("WAVEfmt ");
    u32(16);
    u16(1);
    u16(quint16(channels));
    u32(quint32(sampleRate));
    u32(quint32(sampleRate * channels * 2));
    u16(quint16(channels * 2));
    u16(16);
    f.write("data");
    u32(quint32(pcm.size()));
    return f.write(pcm) == pcm.size();
}

// The file decoded to 16 kHz signed 16-bit mono PCM; empty when it cannot be decoded.
inline QByteArray decodeToPcm(const QString &path, int sampleRate = 16000)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), { "-nostdin", "-v", "error", "-i", path, "-f", "s16le", "-ac", "1",
                                        "-ar", QString::number(sampleRate), "-" });
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return {};
    return p.readAllStandardOutput();
}

inline qint64 decodedSamples(const QString &path)
{
    return decodeToPcm(path).size() / 2;
}

// Properties of the first audio stream as ffprobe reports them ("codec_name", "sample_rate",
// "channels", "bit_rate", ...), in one call.
inline QMap<QString, QString> probeStream(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"), { "-v", "error", "-select_streams", "a:0", "-show_entries",
                                         "stream", "-of", "default=nw=1", path });
    p.waitForFinished(30000);
    QMap<QString, QString> values;
    for (const QString &line : QString::fromUtf8(p.readAllStandardOutput()).split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            values.insert(line.left(eq), line.mid(eq + 1).trimmed());
    }
    return values;
}

// Bit rate in kbit/s of the first MPEG audio layer III frame of an MP3 file; 0 when none.
inline int firstFrameBitrateKbps(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray d = f.read(64 * 1024);
    static const int mpeg1[16] = { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0 };
    static const int mpeg2[16] = { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0 };
    for (qsizetype i = 0; i + 3 < d.size(); ++i) {
        const auto b1 = quint8(d[i + 1]), b2 = quint8(d[i + 2]);
        if (quint8(d[i]) != 0xFF || (b1 & 0xE0) != 0xE0 || ((b1 >> 1) & 3) != 1)
            continue; // not a layer III frame header
        const bool isMpeg1 = ((b1 >> 3) & 3) == 3;
        return (isMpeg1 ? mpeg1 : mpeg2)[b2 >> 4];
    }
    return 0;
}

// RMS in dBFS of the loudest window of the given length.
inline double loudestRmsDbfs(const QByteArray &pcm, int windowSamples)
{
    const qsizetype n = pcm.size() / 2;
    std::vector<qint16> s(static_cast<size_t>(n));
    std::memcpy(s.data(), pcm.constData(), size_t(n) * 2);
    double best = 0;
    for (qsizetype start = 0; start + windowSamples <= n; start += windowSamples / 4) {
        double sum = 0;
        for (qsizetype i = start; i < start + windowSamples; ++i)
            sum += double(s[size_t(i)]) * s[size_t(i)];
        best = std::max(best, std::sqrt(sum / windowSamples));
    }
    return best > 0 ? 20 * std::log10(best / 32768.0) : -200.0;
}

} // namespace testaudio
