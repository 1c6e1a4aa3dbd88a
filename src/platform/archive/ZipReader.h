#pragma once

#include "platform/archive/ArchiveResult.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace archive {

struct ZipEntry {
    QString name;    // as stored: the Unicode path field, else UTF-8 when flagged or
                     // valid, else code page 437
    qint64 size = 0; // uncompressed, as declared
    qint64 compressedSize = 0;
    int method = 0; // 0 stored, 8 deflated
    bool encrypted = false;
    bool isDirectory = false;
    bool isSymLink = false; // a Unix link entry
    quint32 crc = 0;
    QDateTime modified; // extended timestamp when present, else the DOS time in the environment's zone
};

// Reads a zip archive: the central directory up front (ZIP64 included), then one entry at a
// time, inflated with zlib and streamed in blocks (never a whole entry in memory). Sizes are
// the declared ones: an entry never yields more, and its CRC is checked at the end.
// (minizip 1.1 as Debian ships it reads ZIP64 sizes and offsets wrongly on 64-bit systems
// and cannot open an archive without entries, so reading does not go through it.)
// Not thread-safe; one reader per thread.
class ZipReader {
public:
    ZipReader();
    ~ZipReader();

    // Opens and lists the archive. Damaged (not an archive or a broken directory), NotFound.
    ArchiveResult open(const QString &path);
    const QList<ZipEntry> &entries() const;

    // Streams entry index to sink in blocks; a sink answering false stops with its own
    // result (*sinkFailed set). Damaged when the data or its CRC does not check out,
    // Encrypted, Unsupported for other methods.
    using Sink = std::function<bool(const char *data, qsizetype size)>;
    ArchiveResult read(int index, const Sink &sink, bool *sinkFailed = nullptr);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Decodes a stored name: UTF-8 when flagged (bit 11) or when the bytes are valid UTF-8,
// otherwise code page 437 (the format's default).
QString decodeEntryName(const QByteArray &raw, bool utf8Flag);

} // namespace archive
