#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

struct AVCodec;
struct AVFormatContext;

namespace media::ffmpeg {

struct InputOptions {
    // Opening and probing must end within this time (<= 0: no limit).
    int deadlineMs = 10000;
    // Set from any thread to abort whatever the file is doing; reads then fail.
    std::shared_ptr<const std::atomic<bool>> cancel;
    // Reads the first packets to fill in stream parameters (needed before decoding some formats).
    bool findStreamInfo = true;
    // Caps on probing and on the packets stream information may read (0: FFmpeg's own).
    qint64 probeBytes = 0;
    qint64 analyzeMicroseconds = 0;
    // Demuxer to use when the caller knows it from the file's magic (one of audioDemuxers()).
    const char *format = nullptr;
};

// A media file opened for reading through FFmpeg, safely: the path is opened by us as a
// regular file (never a URL, a protocol or a device), the file cannot open other files or
// URLs (playlists, references), only the demuxers of audioDemuxers() are accepted, and every
// read checks the deadline and the cancel flag. No single FFmpeg allocation of the process
// may exceed 256 MiB once a file was opened (a crafted header cannot make it take gigabytes).
class InputFile {
public:
    // nullptr, with *error set to a message fit to show, when the file cannot be opened.
    static std::unique_ptr<InputFile> open(const QString &path, const InputOptions &options = {},
                                           QString *error = nullptr);
    ~InputFile();
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;

    AVFormatContext *context() const { return m_fmt; }
    QString path() const { return m_path; }

    // The best audio stream and its decoder; -1 when there is none.
    int audioStream(const AVCodec **decoder = nullptr) const;

    // A new deadline for what follows, in ms from now (<= 0: none).
    void setDeadline(int ms);
    // Whether a read was stopped by the deadline or the cancel flag.
    bool wasInterrupted() const;

    // Demuxer names accepted for audio files.
    static QStringList audioDemuxers();

    struct Io;

private:
    InputFile() = default;

    QString m_path;
    AVFormatContext *m_fmt = nullptr;
    std::unique_ptr<Io> m_io;
};

} // namespace media::ffmpeg
