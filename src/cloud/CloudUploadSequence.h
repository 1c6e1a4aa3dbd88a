#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

// The browsers' upload of the chosen files: one after another, in their order, the next
// starting from the completion of the previous. A failed file does not stop the sequence;
// the end names every file that did not upload.
class CloudUploadSequence : public QObject {
    Q_OBJECT
public:
    // Uploads one file: done(ok, message) once, progress(sent, total) meanwhile.
    using Done = std::function<void(bool ok, const QString &message)>;
    using Progress = std::function<void(qint64 sent, qint64 total)>;
    using UploadOne = std::function<void(const QString &localPath, Done done, Progress progress)>;

    CloudUploadSequence(const QStringList &paths, UploadOne upload, QObject *parent = nullptr);

    // Runs the step at the counter: the next upload, or the end when every path had its turn.
    void start();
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

private:
    void step();

    QStringList m_paths;
    UploadOne m_upload;
    QStringList m_failed;
    int m_counter = 0;
    bool m_running = false;
};
