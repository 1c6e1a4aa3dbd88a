#pragma once

#include <QObject>
#include <QString>
#include <QThreadPool>

#include <memory>

class RecordingBufferQueue;
class VXMp3EncodeOperation;
struct Mp3RunHandOver;
class VXRecorder;

// The MP3 capture client: a recorder that captures PCM blocks into a buffer queue, and one
// encode operation per run that encodes them and appends the MP3 to the run's file. Runs are
// encoded one after another; a run's file is appended to, so a resumed take continues it, and
// a run that follows one of the same file continues its stream without a gap.
class VXMp3RecordingClient : public QObject {
    Q_OBJECT
public:
    static VXMp3RecordingClient *sharedClient();

    explicit VXMp3RecordingClient(QObject *parent = nullptr);
    // Stops a running capture and waits until every run is encoded.
    ~VXMp3RecordingClient() override;

    void setCurrentMp3File(const QString &path);
    QString currentMp3File() const { return m_currentMp3File; }

    // Starts a run into currentMp3File (created when missing, appended to otherwise). False with
    // *error set to a message fit for the user when the file cannot be written or the capture
    // cannot start; nothing is recorded then and a file made for the run is removed.
    bool start(QString *error = nullptr);
    // Stops capturing; what was captured is still encoded, then the file is closed.
    void stop();

    bool isRecording() const;
    // Waits until every run started so far is encoded and its file closed (msecs < 0: no limit).
    bool waitForEncoding(int msecs = -1);

    VXRecorder *recorder() const { return m_recorder.get(); }
    std::shared_ptr<RecordingBufferQueue> recordingQueue() const { return m_recordingQueue; }
    std::shared_ptr<VXMp3EncodeOperation> encodeOperation() const { return m_encodeOperation; }
    QThreadPool *opetaionQueue() { return &m_opetaionQueue; }

signals:
    // From the encoder's thread; delivered in the receiver's thread.
    void encodingFailed(const QString &file, const QString &message);
    void encodingFinished(const QString &file);
    // From a thread of the input: capture of that file ended by itself (the device went away).
    // What was captured is still encoded once stop() is called.
    void captureFailed(const QString &file, const QString &message);

private:
    std::unique_ptr<VXRecorder> m_recorder;
    std::shared_ptr<RecordingBufferQueue> m_recordingQueue;
    std::shared_ptr<VXMp3EncodeOperation> m_encodeOperation;
    std::shared_ptr<Mp3RunHandOver> m_handOver; // a resumed take continues without a gap
    QThreadPool m_opetaionQueue;
    QString m_currentMp3File;
};
