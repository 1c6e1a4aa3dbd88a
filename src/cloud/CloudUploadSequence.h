#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// The browsers' upload of the chosen files: one after another, in their order, the next
// starting from the completion of the previous. A failed file does not stop the sequence;
// the end names every file that did not upload. Cancelling stops the file being sent and the
// sequence there; a later start() begins again with that file.
class CloudUploadSequence : public QObject {
    Q_OBJECT
public:
    // Uploads one file: done(ok, message) once, progress(sent, total) meanwhile; answers what
    // stops that upload (nothing of it stays at the service), or nothing.
    using Done = std::function<void(bool ok, const QString &message)>;
    using Progress = std::function<void(qint64 sent, qint64 total)>;
    using Cancel = std::function<void()>;
    using UploadOne = std::function<Cancel(const QString &localPath, Done done, Progress progress)>;

    CloudUploadSequence(const QStringList &paths, UploadOne upload, QObject *parent = nullptr);

    // Runs the step at the counter: the next upload, or the end when every path had its turn.
    void start();
    // Stops the upload under way and the sequence with it (cancelled(), not finished()).
    void cancel();
    // Index of the next file to upload; the number of paths once finished.
    int counter() const { return m_counter; }
    QStringList paths() const { return m_paths; }
    QStringList failedNames() const { return m_failed; }
    bool isRunning() const { return m_running; }

    // "name1, name2" of the failed files, for the closing message.
    static QString joinNames(const QStringList &names);

signals:
    void fileStarted(int index, const QString &name);
    void progressChanged(float fraction);
    void fileFinished(int index, const QString &name, bool ok, const QString &message);
    // Every file had its turn; failedNames() did not upload.
    void finished(const QStringList &failedNames);
    // cancel() stopped the upload of that file; the counter stays at it.
    void cancelled(int index, const QString &name);

private:
    void step();

    QStringList m_paths;
    UploadOne m_upload;
    Cancel m_cancelCurrent;
    std::shared_ptr<bool> m_currentAnswered;
    QStringList m_failed;
    int m_counter = 0;
    bool m_running = false;
};
