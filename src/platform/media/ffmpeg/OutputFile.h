#pragma once

#include "platform/foundation/TemporaryNames.h"

#include <QString>

#include <memory>

struct AVIOContext;

namespace media::ffmpeg {

// A file FFmpeg writes that appears under its name only when complete: the bytes go to a
// temporary name beside it (foundation::TemporaryName, created exclusively and written through
// our descriptor, never through an FFmpeg protocol), and commit() moves it to the name without
// replacing anything there. Dropped without commit(), the partial file is removed; a killed
// run's is removed at the next start.
class OutputFile {
public:
    // nullptr, with *error set to a message fit to show, when the folder cannot take the file.
    static std::unique_ptr<OutputFile> create(const QString &path, QString *error = nullptr);
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // Seekable; owned by this object. Hand it to a muxer as its pb.
    AVIOContext *io() const { return m_io; }
    QString path() const { return m_path; }
    QString temporaryPath() const { return m_temp.path(); }

    // Flushes, syncs and moves the file to path(). Fails (EEXIST) when something is there.
    bool commit(QString *error = nullptr);

private:
    OutputFile() = default;
    static int write(void *opaque, uint8_t *buf, int size);
    static int64_t seek(void *opaque, int64_t offset, int whence);

    QString m_path;
    foundation::TemporaryName m_temp;
    int m_fd = -1;
    int m_errno = 0; // first write error
    AVIOContext *m_io = nullptr;
    bool m_committed = false;
};

} // namespace media::ffmpeg
