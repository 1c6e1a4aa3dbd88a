#pragma once

#include "platform/foundation/TemporaryNames.h"
#include "platform/media/export/AssetExportSession.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Writes a range of a recording as the trimmed copy "Trim_<date>.<ext>" beside it, without
// re-encoding; the source is never touched. One object per trim screen: its copy path is made
// at the first export and kept, so a later export replaces this object's own earlier copy
// (written beside it first, then renamed over it). A file of that name that this object did
// not write is kept, and the copy takes a free name. An export asked for while one runs joins
// it rather than writing the same path twice.
class AudioTrimExport : public QObject {
    Q_OBJECT
public:
    enum class Status { Completed, Failed, Cancelled };
    struct Result {
        Status status = Status::Failed;
        QString path;    // the copy, when completed
        QString message; // the log line of a failure or cancellation
    };
    using Completion = std::function<void(const Result &result)>;

    // fileName decides the copy's extension and output type; folder receives the copy.
    AudioTrimExport(const QString &sourcePath, const QString &fileName, const QString &folder, QObject *parent = nullptr);
    ~AudioTrimExport() override; // cancels an export under way

    // "Trim_<yyyy_MMM_dd_HH_mm_ss>.<extension of fileName>".
    static QString copyName(const QDateTime &when, const QString &fileName);
    // WAVE for "wav", CAF for "caf", M4A for anything else.
    static media::OutputFileType outputFileType(const QString &fileName);

    // Starts the export of start..end seconds; done runs on the main thread once the export
    // (or the one it joined) ends. False, with nothing started and done never called, when the
    // source offers no export (missing, not audio) or the range is empty.
    bool exportRange(double start, double end, Completion done);
    bool isExporting() const { return m_session != nullptr; }
    // Stops the export under way; nothing of it stays, even if it was just completing.
    void cancel();

    // The copy's full path; empty before the first export and after clearCopyPath().
    QString copyPath() const { return m_copyPath; }
    void clearCopyPath();
    media::AssetExportSession *exportSession() const { return m_session.get(); }

private:
    struct Identity {
        quint64 device = 0, inode = 0;
        qint64 size = -1, mtimeNs = 0;
        bool operator==(const Identity &) const = default;
    };
    static std::optional<Identity> identityOf(const QString &path);
    bool isOwnCopy(const QString &path) const;
    QString freeCopyPath(const QString &name) const;
    void finish(Result result);

    QString m_source;
    QString m_fileName;
    QString m_folder;
    QString m_copyPath;
    QString m_copyName;                  // "Trim_<date>.<ext>", which free names count from
    foundation::TemporaryName m_staging; // where a replacing export writes first
    std::optional<Identity> m_written;   // the copy this object wrote last
    std::unique_ptr<media::AssetExportSession> m_session;
    std::vector<Completion> m_waiting;
    bool m_cancelled = false;
};
