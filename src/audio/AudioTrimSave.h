#pragma once

#include "platform/media/export/AssetExportSession.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// Saves a range of a recording as AAC in an M4A file named after what the user typed, in a
// destination folder. The export is written in a staging folder first and then moved in
// without replacing: a name that is taken gets the first free "<name> <n>.m4a", so no file
// is ever removed. A failed or cancelled save leaves no file anywhere.
class AudioTrimSave : public QObject {
    Q_OBJECT
public:
    enum class Outcome { Saved, Failed, Cancelled };
    struct Result {
        Outcome outcome = Outcome::Failed;
        QString path;    // the saved file
        QString message; // why it failed
    };
    using Completion = std::function<void(const Result &result)>;

    // The selection a screen starts with on a source of duration seconds: from 2.0 s to the
    // end, the start clamped so that at least minimumRange stays selected (0 when the source
    // is shorter than that).
    struct Selection {
        double minimum = 0, maximum = 0;
    };
    static Selection initialSelection(double duration, double minimumRange = 1.0);
    // The exported range: floor(left) to ceil(right) in hundredths of a second, within 0..duration.
    static media::TimeRange exportRange(double left, double right, double duration);

    // Beside Documents (same file system): "<Documents>/../Library/Trim".
    static QString defaultStagingFolder();

    AudioTrimSave(const QString &sourcePath, const QString &stagingFolder, QObject *parent = nullptr);
    ~AudioTrimSave() override; // cancels a save under way; nothing of it stays

    // Why a typed name cannot be saved into folder; empty when it can. An empty name answers
    // the "Please Enter Trim Name" text.
    static QString refusal(const QString &name, const QString &folder);

    // Starts saving left..right seconds as folder/<name>.m4a; done runs on the main thread.
    // False (nothing started, done never called) when refusal() answers something or a save
    // runs already.
    bool start(const QString &name, const QString &folder, double left, double right, double duration, Completion done);
    bool isRunning() const { return m_session != nullptr; }
    void cancel();
    media::AssetExportSession *exportSession() const { return m_session.get(); }

private:
    void finish(const Result &result);

    QString m_source;
    QString m_staging;
    std::unique_ptr<media::AssetExportSession> m_session;
    Completion m_done;
};
