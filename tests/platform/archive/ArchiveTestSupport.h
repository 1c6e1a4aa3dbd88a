/*
 * Helpers for the archive tests: writing and reading files, making mildly compressible noise,
 * running the external zip, unzip and python3 tools, turning a folder into a map of paths to
 * contents, building zip archives byte by byte, and capping the size of files the process may
 * write. tree turns two folders into values that compare with ==, so a test can check an
 * extraction against a source folder, or check that a folder is unchanged, in one assertion.
 */
#pragma once

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <zlib.h>

#include <csignal>
#include <sys/resource.h>

namespace archivetest {

inline bool writeFile(const QString &path, const QByteArray &contents)
{
    // Parent folders are made first; the result is false when the file cannot be opened or not
    // every byte is written.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(contents) == contents.size();
}

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    // A missing or unreadable file reads as empty, just like an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Bytes that deflate a little but not to nothing, like audio.
inline QByteArray noise(int size, uint seed = 1)
{
    QByteArray b(size, Qt::Uninitialized);
    quint32 x = seed * 2654435761u + 1;
    for (int i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        // Every byte at an index divisible by 3 keeps only its low four bits, so a third of the
        // data is low in entropy and deflate gains a little: index 0 holds 0 to 15, indexes 1 and
        // 2 hold 0 to 255.
        b[i] = char((x >> 16) & (i % 3 ? 0xff : 0x0f));
    }
    return b;
}

struct ToolRun {
    // Stays -1 when the tool does not finish within the wait or does not exit normally.
    int exitCode = -1;
    QByteArray out;
};

inline ToolRun run(const QString &program, const QStringList &args, const QString &workDir = QString())
{
    QProcess p;
    // Output and errors go into one stream, so a failing assertion can print both.
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    p.start(program, args);
    ToolRun r;
    // Waits up to 60 seconds; a tool that cannot start also ends here, with exitCode -1 and no
    // output.
    if (!p.waitForFinished(60000))
        return r;
    r.out = p.readAll();
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

inline ToolRun python(const QString &script, const QStringList &args = {})
{
    // The system's interpreter: it starts fastest and has zipfile.
    const QString program = QFile::exists("/usr/bin/python3") ? QStringLiteral("/usr/bin/python3")
                                                              : QStringLiteral("python3");
    // The script goes in through -c, so the extra arguments become sys.argv[1:].
    return run(program, QStringList{QStringLiteral("-c"), script} + args);
}

// Every item below folder: "path" -> contents, "path/" for folders.
inline QMap<QString, QByteArray> tree(const QString &folder)
{
    QMap<QString, QByteArray> t;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const QDir base(folder);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString rel = base.relativeFilePath(path);
        // Symlinks are checked first because isDir follows them; a link gets an @ suffix with its
        // target as the value, so it is never mistaken for the folder or file it points to. Hidden
        // and system entries are included, and the map keeps its keys sorted, so equal trees
        // compare equal.
        if (info.isSymLink())
            t.insert(rel + "@", info.symLinkTarget().toUtf8());
        else if (info.isDir())
            t.insert(rel + "/", QByteArray());
        else
            t.insert(rel, readFile(path));
    }
    return t;
}

// A zip archive written field by field, for entries no ordinary tool writes: stored data,
// any name bytes, flags, host system and attributes, and declared sizes that need not match.
class ZipBytes {
public:
    // The defaults describe a plain regular file; data is always written exactly as given,
    // whatever method claims.
    struct Entry {
        QByteArray name;
        QByteArray data;
        quint16 flags = 0;
        quint16 madeBy = (3 << 8) | 20; // Unix
        // The Unix mode sits in the high 16 bits: a regular file with mode 644.
        quint32 externalAttributes = quint32(0100644) << 16;
        qint64 declaredSize = -1; // uncompressed size to write; -1: the data's
        quint16 method = 0;
    };

    void add(const Entry &e) { m_entries.append(e); }
    void add(const QByteArray &name, const QByteArray &data)
    {
        Entry e;
        e.name = name;
        e.data = data;
        add(e);
    }
    void addSymlink(const QByteArray &name, const QByteArray &target)
    {
        Entry e;
        e.name = name;
        e.data = target;
        // The data holds the link target, and the mode marks the entry as a symbolic link.
        e.externalAttributes = quint32(0120777) << 16;
        add(e);
    }

    QByteArray bytes() const
    {
        QByteArray out, central;
        for (const Entry &e : m_entries) {
            // The CRC covers the data actually written, not the declared size.
            const quint32 crc = quint32(
                crc32(0, reinterpret_cast<const Bytef *>(e.data.constData()), uInt(e.data.size())));
            const quint64 size = e.declaredSize < 0 ? quint64(e.data.size()) : quint64(e.declaredSize);
            // A declared size that does not fit in 32 bits switches the entry to ZIP64: the 32-bit
            // size fields hold 0xffffffff and the real sizes go into an extra field with ID 1. For
            // example, a declaredSize of 2^50 gives 16 bytes of extra data in the local header.
            const bool zip64 = size >= 0xffffffffu;
            const quint32 offset = quint32(out.size());
            QByteArray localExtra, centralExtra;
            if (zip64) {
                localExtra = le16(1) + le16(16) + le64(size) + le64(quint64(e.data.size()));
                centralExtra = le16(1) + le16(8) + le64(size);
            }
            // Local header, name, extra field and data, in the zip format's order; offset records
            // where the header starts, for the central record.
            out += le32(0x04034b50) + le16(zip64 ? 45 : 20) + le16(e.flags) + le16(e.method) + le16(0) + le16(0x5821)
                   + le32(crc) + le32(zip64 ? 0xffffffffu : quint32(e.data.size()))
                   + le32(zip64 ? 0xffffffffu : quint32(size)) + le16(quint16(e.name.size()))
                   + le16(quint16(localExtra.size())) + e.name + localExtra + e.data;
            central += le32(0x02014b50) + le16(e.madeBy) + le16(zip64 ? 45 : 20) + le16(e.flags) + le16(e.method)
                       + le16(0) + le16(0x5821) + le32(crc) + le32(quint32(e.data.size()))
                       + le32(zip64 ? 0xffffffffu : quint32(size)) + le16(quint16(e.name.size()))
                       + le16(quint16(centralExtra.size())) + le16(0) + le16(0) + le16(0) + le32(e.externalAttributes)
                       + le32(offset) + e.name + centralExtra;
        }
        // The central directory follows all the entries, then the end record with the entry count,
        // the directory's size and its offset.
        const quint32 cdOffset = quint32(out.size());
        out += central;
        out += le32(0x06054b50) + le16(0) + le16(0) + le16(quint16(m_entries.size())) + le16(quint16(m_entries.size()))
               + le32(quint32(central.size())) + le32(cdOffset) + le16(0);
        return out;
    }

private:
    // Each copies the value's bytes as they lie in memory, which gives the zip format's
    // little-endian order on a little-endian host.
    static QByteArray le16(quint16 v) { return QByteArray(reinterpret_cast<const char *>(&v), 2); }
    static QByteArray le32(quint32 v) { return QByteArray(reinterpret_cast<const char *>(&v), 4); }
    static QByteArray le64(quint64 v) { return QByteArray(reinterpret_cast<const char *>(&v), 8); }
    QList<Entry> m_entries;
};

// Limits the size of files this process writes while it lives (writes past it fail with EFBIG).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        // SIGXFSZ is ignored before the limit is lowered, so a write past the limit fails with
        // EFBIG instead of ending the test process. Only the soft limit changes; the hard limit is
        // kept.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit l = m_saved;
        l.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &l);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_saved{};
    void (*m_oldHandler)(int) = nullptr;
};

} // namespace archivetest
