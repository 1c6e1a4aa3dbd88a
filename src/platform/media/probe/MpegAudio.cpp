#include "platform/media/probe/MpegAudio.h"

namespace media {

namespace {

// Indexed [0 for MPEG-1, 1 for MPEG-2/2.5][layer - 1][bit rate index]; frameLength multiplies each
// entry by 1000.
const int kBitrates[2][3][15] = {
    // MPEG-1: layer I, II, III
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
    // MPEG-2 / 2.5: layer I, II, III
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
};

int frameLength(const MpegHeader &h, int bitrateIndex, int padding)
{
    if (bitrateIndex <= 0 || bitrateIndex >= 15 || h.sampleRate <= 0 || h.layer < 1 || h.layer > 3)
        return 0;
    const int lsf = h.version == 1 ? 0 : 1;
    const int bitrate = kBitrates[lsf][h.layer - 1][bitrateIndex] * 1000;
    if (h.layer == 1)
        return (12 * bitrate / h.sampleRate + padding) * 4;
    if (h.layer == 2 || !lsf)
        return 144 * bitrate / h.sampleRate + padding;
    return 72 * bitrate / h.sampleRate + padding;
}

} // namespace

// p must point at four readable bytes.
bool parseMpegHeader(const uchar *p, MpegHeader &h)
{
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
        return false;
    const int versionBits = (p[1] >> 3) & 3;
    const int layerBits = (p[1] >> 1) & 3;
    const int bitrateIndex = p[2] >> 4;
    const int rateIndex = (p[2] >> 2) & 3;
    if (versionBits == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return false;
    static const int kRates[3] = {44100, 48000, 32000};
    h.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
    h.layer = 4 - layerBits;
    h.bitrateIndex = bitrateIndex;
    // MPEG-2 halves and MPEG-2.5 quarters the rate of the index.
    h.sampleRate = kRates[rateIndex] / (h.version == 1 ? 1 : h.version == 2 ? 2 : 4);
    h.padding = (p[2] >> 1) & 1;
    h.samplesPerFrame = h.layer == 1 ? 384 : (h.layer == 2 || h.version == 1) ? 1152 : 576;
    h.frameLength = frameLength(h, bitrateIndex, h.padding ? 1 : 0);
    h.mono = (p[3] >> 6) == 3;
    return h.frameLength >= 4;
}

bool sameMpegStream(const MpegHeader &a, const MpegHeader &b)
{
    return a.version == b.version && a.layer == b.layer && a.sampleRate == b.sampleRate;
}

int mpegFrameLength(const MpegHeader &h, int bitrateIndex)
{
    return frameLength(h, bitrateIndex, 0);
}

} // namespace media
