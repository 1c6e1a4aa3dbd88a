#pragma once

// Facts of recorded files beyond what the shared audio fixtures give: MP3 frame rates, loudness.

#include "support/AudioFixtures.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace testaudio {

inline qint64 decodedSamples(const QString &path)
{
    return testsupport::decodeToPcm(path).size() / 2;
}

// Bit rate in kbit/s of the first MPEG audio layer III frame of an MP3 file; 0 when none.
inline int firstFrameBitrateKbps(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray d = f.read(64 * 1024);
    static const int mpeg1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    static const int mpeg2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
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
    if (n == 0)
        return -200.0;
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
