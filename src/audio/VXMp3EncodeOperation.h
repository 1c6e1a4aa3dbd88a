#pragma once

#include <QFile>
#include <QMutex>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

struct lame_global_struct;
class RecordingBufferQueue;

// One capture run's encoder: takes PCM blocks from the head of the shared queue, encodes them
// to MP3 with LAME and appends the MP3 bytes to the file, until the capture has stopped and the
// queue is empty.
class VXMp3EncodeOperation {
public:
    // qualityIndex < 0: read "AudioQualityTypeIndex" when the operation runs.
    VXMp3EncodeOperation(const QString &currentMp3File, std::shared_ptr<RecordingBufferQueue> recordQueue,
                         int qualityIndex = -1);
    ~VXMp3EncodeOperation();

    VXMp3EncodeOperation(const VXMp3EncodeOperation &) = delete;
    VXMp3EncodeOperation &operator=(const VXMp3EncodeOperation &) = delete;

    // Creates the file when missing and opens it for appending. main() does this itself when
    // it has not been done; calling it first lets the caller report a file that cannot be written.
    bool openFile(QString *error = nullptr);
    // Encoding loop; runs on a worker thread.
    void main();
    // Creates and configures the encoder for quality index 0 (High), 1 (Medium), 2 (Low).
    bool initializeLameForQuality(int index);

    bool setToStopped() const { return m_setToStopped.load(std::memory_order_acquire); }
    void setSetToStopped(bool stopped);

    QString currentMp3File() const { return m_currentMp3File; }
    std::shared_ptr<RecordingBufferQueue> recordQueue() const { return m_recordQueue; }
    lame_global_struct *lame() const { return m_lame; }

    bool isFinished() const { return m_finished.load(std::memory_order_acquire); }
    // Empty unless writing or encoding failed.
    QString errorString() const;
    qint64 bytesWritten() const { return m_bytesWritten.load(); }
    // Called once, from the worker thread, on the first write failure.
    void setErrorHandler(std::function<void(const QString &)> handler) { m_errorHandler = std::move(handler); }

    static constexpr int kPollMilliseconds = 50;

private:
    void write(const unsigned char *data, int bytes);
    void fail(const QString &message);
    void closeLame();

    QString m_currentMp3File;
    std::shared_ptr<RecordingBufferQueue> m_recordQueue;
    int m_qualityIndex;
    lame_global_struct *m_lame = nullptr;
    QFile m_file;
    std::atomic<bool> m_setToStopped { false };
    std::atomic<bool> m_finished { false };
    std::atomic<qint64> m_bytesWritten { 0 };
    mutable QMutex m_errorMutex;
    QString m_error;
    std::function<void(const QString &)> m_errorHandler;
};
