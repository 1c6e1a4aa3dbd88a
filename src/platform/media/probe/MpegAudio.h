#pragma once

#include <QtGlobal>

namespace media {

// An MPEG audio frame header (layers I-III; MPEG-1, 2 and 2.5).
struct MpegHeader {
    int version = 0; // 1 = MPEG-1, 2 = MPEG-2, 25 = MPEG-2.5
    int layer = 0;   // 1..3
    int bitrateIndex = 0;
    int sampleRate = 0;
    int frameLength = 0; // bytes, padding included
    int samplesPerFrame = 0;
    bool padding = false;
    bool mono = false;
};

// Reads the four header bytes at p; false for reserved values and free format.
bool parseMpegHeader(const uchar *p, MpegHeader &h);
// Same version, layer and sample rate.
bool sameMpegStream(const MpegHeader &a, const MpegHeader &b);
// Length in bytes of an unpadded frame of h's stream at another bit rate index (1..14).
int mpegFrameLength(const MpegHeader &h, int bitrateIndex);

} // namespace media
