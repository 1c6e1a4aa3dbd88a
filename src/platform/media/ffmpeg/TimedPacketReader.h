#pragma once

#include <cstdint>

struct AVFormatContext;
struct AVPacket;

namespace media::ffmpeg {

// Reads the packets of one stream, each with its duration in the stream's time base: the
// container's where it gives one, else up to the next packet's time, else (the last packet)
// the samples it decodes to. A fragmented MP4 gives no packet durations at all, and a copy
// that took them as zero would lose time at every cut. Reads one packet ahead.
class TimedPacketReader {
public:
    TimedPacketReader(AVFormatContext *fmt, int stream);
    ~TimedPacketReader();
    TimedPacketReader(const TimedPacketReader &) = delete;
    TimedPacketReader &operator=(const TimedPacketReader &) = delete;

    // The next packet, valid until the next call (the caller may change it); null at the end
    // of the stream or when a read failed (readResult() tells which).
    AVPacket *next();
    // The result of the last read: AVERROR_EOF at the end of the file, another error when a
    // read failed.
    int readResult() const { return m_rc; }

private:
    bool readAhead();
    int64_t decodedDuration(const AVPacket *packet) const;

    AVFormatContext *m_fmt;
    int m_stream;
    AVPacket *m_ahead;
    AVPacket *m_current;
    bool m_haveAhead = false;
    bool m_end = false;
    int m_rc = 0;
};

} // namespace media::ffmpeg
