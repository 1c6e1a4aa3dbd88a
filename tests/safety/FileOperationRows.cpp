// The library's copy, move, zip and unzip, and the trim screen's export, as rows of the table.
#include "SafetyTable.h"

#include "audio/AudioTrimExport.h"
#include "library/LibraryFileOperations.h"
#include "platform/archive/ZipWriter.h"
#include "support/AudioFixtures.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <optional>

namespace safety {

namespace {

// A folder of many small files, so a kill can land between any two of them.
void writeSession(const QString &folder, int files, qint64 bytesEach, quint32 seed)
{
    // Files go into four subfolders by i % 4, so take 5 lands in "part 1", and each file gets its
    // own noise from seed + i.
    for (int i = 0; i < files; ++i)
        writeFile(QStringLiteral("%1/part %2/take %3.wav").arg(folder).arg(i % 4).arg(i), noise(bytesEach, seed + i));
}

Outcome result(const FileOperationResult &r)
{
    // The outcome carries the message, or the title when the message is empty.
    return {r.ok, r.message.isEmpty() ? r.title : r.message};
}

Outcome paste(const QString &source, const QString &destination, DocumentType kind)
{
    return result(LibraryFileOperations::paste({source}, destination, kind));
}

} // namespace

std::vector<Row> fileOperationRows()
{
    constexpr int kFiles = 160;
    constexpr qint64 kEach = 40 * 1024;
    // 160 files of 40 KiB make 6,553,600 bytes.
    constexpr qint64 kSession = kFiles * kEach;
    // 12 MiB, that is 12,582,912 bytes.
    constexpr qint64 kTake = 12 << 20;
    std::vector<Row> rows;

    // Each row gives a name, a flag, a setup, the operation, the paths to watch as snapshot keys
    // ("D/" for documents, "O/" for the other root) and a byte figure. The flag is true on exactly
    // the two rows that read from otherPath.
    rows.push_back({"copy of a folder",
                    false,
                    [](const Home &h) {
                        writeSession(h.doc("Session"), kFiles, kEach, 1);
                        QDir().mkpath(h.doc("Box"));
                    },
                    [](const Home &h) { return paste(h.doc("Session"), h.doc("Box"), DocumentType::Copy); },
                    {"D/Session", "D/Box"},
                    kSession});

    // D/Deleted is watched on the rows that paste over an existing name.
    rows.push_back({"copy over a file of the same name",
                    false,
                    [](const Home &h) {
                        writeFile(h.doc("Take.wav"), noise(kTake, 2));
                        writeFile(h.doc("Box/Take.wav"), noise(1 << 20, 3));
                    },
                    [](const Home &h) { return paste(h.doc("Take.wav"), h.doc("Box"), DocumentType::Copy); },
                    {"D/Take.wav", "D/Box", "D/Deleted"},
                    kTake});

    // This move across one file system has 0 as its byte figure, while the moves across file
    // systems have kSession.
    rows.push_back({"move on one file system over a folder of the same name",
                    false,
                    [](const Home &h) {
                        writeSession(h.doc("Session"), 8, kEach, 4);
                        writeSession(h.doc("Box/Session"), 8, kEach, 5);
                    },
                    [](const Home &h) { return paste(h.doc("Session"), h.doc("Box"), DocumentType::Move); },
                    {"D/Session", "D/Box", "D/Deleted"},
                    0});

    rows.push_back({"move of a folder across file systems",
                    true,
                    [](const Home &h) {
                        writeSession(h.otherPath("Session"), kFiles, kEach, 6);
                        QDir().mkpath(h.doc("Box"));
                    },
                    [](const Home &h) { return paste(h.otherPath("Session"), h.doc("Box"), DocumentType::Move); },
                    {"O/Session", "D/Box"},
                    kSession});

    rows.push_back({"move of a folder across file systems over one of the same name",
                    true,
                    [](const Home &h) {
                        writeSession(h.otherPath("Session"), kFiles, kEach, 7);
                        writeSession(h.doc("Box/Session"), 12, kEach, 8);
                    },
                    [](const Home &h) { return paste(h.otherPath("Session"), h.doc("Box"), DocumentType::Move); },
                    {"O/Session", "D/Box", "D/Deleted"},
                    kSession});

    rows.push_back({"zip of a folder",
                    false,
                    [](const Home &h) { writeSession(h.doc("Music"), kFiles, kEach, 9); },
                    [](const Home &h) { return result(LibraryFileOperations::makeArchive(h.documents, "Music")); },
                    {"D/Music", "D/Music.zip"},
                    kSession});

    rows.push_back({"unzip",
                    false,
                    [](const Home &h) {
                        // Made once, then copied: every run starts from the same archive.
                        static std::optional<QByteArray> archive;
                        // If zipItem fails, archive stays unset, so this run writes an empty
                        // Take.zip and the next run tries again; a failed read instead stores an
                        // empty array for good.
                        if (!archive) {
                            const QString folder = h.root + "/zip-source";
                            writeSession(folder, kFiles, kEach, 10);
                            const QString zip = h.root + "/made.zip";
                            if (archive::zipItem(folder, zip).ok()) {
                                QFile f(zip);
                                archive = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
                            }
                            // The source folder and the made zip are removed, so only the copy
                            // written as Take.zip remains.
                            QDir(folder).removeRecursively();
                            QFile::remove(zip);
                        }
                        writeFile(h.doc("Take.zip"), archive.value_or(QByteArray()));
                    },
                    [](const Home &h) { return result(LibraryFileOperations::unzip(h.doc("Take.zip"))); },
                    {"D/Take.zip", "D/Take"},
                    kSession});

    // Its byte figure is 44100 * 4 * 38 = 6,703,200, where 38 is the number of seconds between 1.0
    // and 39.0.
    rows.push_back({"trim export",
                    false,
                    [](const Home &h) { testsupport::writeSineWav(h.doc("voice.wav"), 44100, 2, 40.0); },
                    [](const Home &h) {
                        AudioTrimExport trim(h.doc("voice.wav"), "voice.wav", h.documents);
                        std::optional<AudioTrimExport::Result> done;
                        // The callback fills done when the export ends; a false return means it
                        // never started.
                        if (!trim.exportRange(1.0, 39.0, [&](const AudioTrimExport::Result &r) { done = r; }))
                            return Outcome{false, QStringLiteral("the export did not start")};
                        // Waits up to 120 seconds while processing events, so the export can
                        // report back.
                        if (!QTest::qWaitFor([&] { return done.has_value(); }, 120000))
                            return Outcome{false, QStringLiteral("the export did not end")};
                        return Outcome{done->status == AudioTrimExport::Status::Completed, done->message};
                    },
                    {"D/voice.wav", "D/Trim_2021_Mar_04_05_06_07.wav"},
                    qint64(44100) * 4 * 38});
    return rows;
}

QMap<QString, QByteArray> snapshot(const Home &home)
{
    QMap<QString, QByteArray> t;
    // Each key is the prefix plus the path relative to the root, so both roots share one map; an
    // empty root adds nothing.
    const auto walk = [&](const QString &root, const QString &prefix) {
        if (root.isEmpty())
            return;
        QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        const QDir base(root);
        while (it.hasNext()) {
            const QString path = it.next();
            const QFileInfo info(path);
            const QString key = prefix + base.relativeFilePath(path);
            // Links are checked first because isDir follows a link to its target; a link is stored
            // as "@" plus its target and is not walked into.
            if (info.isSymLink()) {
                t.insert(key, "@" + info.symLinkTarget().toUtf8());
            } else if (info.isDir()) {
                t.insert(key, "/");
            } else {
                QFile f(path);
                // Folders map to "/" and files to their full contents; a file that cannot be
                // opened still appears, as "<unreadable>".
                t.insert(key, f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>"));
            }
        }
    };
    walk(home.documents, QStringLiteral("D/"));
    walk(home.other, QStringLiteral("O/"));
    return t;
}

void writeFile(const QString &path, const QByteArray &contents)
{
    // Parent folders are created first, so nested paths such as Box/Take.wav can be written in one
    // call; if the open fails, nothing is written.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) {
        f.write(contents);
        // One time for every run, so what is made of the files (an archive) is the same too.
        f.setFileTime(QDateTime(QDate(2020, 5, 6), QTime(7, 8, 10), Qt::UTC), QFileDevice::FileModificationTime);
    }
}

QByteArray noise(qint64 size, quint32 seed)
{
    // Left uninitialized because the loop sets every byte.
    QByteArray b(size, Qt::Uninitialized);
    // The same size and seed always give the same bytes; the seed is spread by a multiply and
    // offset by 1 before the first step.
    quint32 x = seed * 2654435761u + 1;
    for (qint64 i = 0; i < size; ++i) {
        // A linear congruential step; each byte comes from bits 16 to 23 of the state.
        x = x * 1103515245u + 12345u;
        b[i] = char(x >> 16);
    }
    return b;
}

} // namespace safety
