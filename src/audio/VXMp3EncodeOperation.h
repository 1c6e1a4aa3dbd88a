#pragma once

#include "platform/media/recording/Mp3Encoder.h"

#include <QFile>
#include <QMutex>
#include <QString>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class RecordingBufferQueue;

// Where a run left its file, so that the next run of the same file continues it without a gap.
// LAME starts every stream with a delay and ends it with padding; a resumed run therefore
// writes the last frames of the run before it again, from the audio kept here, and replaces
// them. The file stays complete after every run.
struct Mp3Continuation {
    QString path;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = -1;           // the file as the run left it
    qint64 spliceOffset = -1;   // first byte of the frames the next run writes again
    std::vector<short> preroll; // encoded first by the next run, its first frames dropped
};

// Handed from one run to the next (runs are encoded one after another).
struct Mp3RunHandOver {
    QMutex mutex;
    std::optional<Mp3Continuation> next;
};

// One capture run's encoder: takes PCM blocks from the head of the shared queue, encodes them
// to MP3 with LAME and appends the MP3 bytes to the file, until the capture has stopped and the
// queue is empty. With a hand-over, a run that continues the file the previous run wrote
// continues its stream seamlessly (see Mp3Continuation).
class VXMp3EncodeOperation {
public:
    // Frames a resumed run drops before the first it keeps (its encoder's start-up).
    static constexpr int kPrerollFrames = 4;

    // qualityIndex < 0: read "AudioQualityTypeIndex" when the operation runs.
    VXMp3EncodeOperation(const QString &currentMp3File, std::shared_ptr<RecordingBufferQueue> recordQueue,
                         int qualityIndex = -1, std::shared_ptr<Mp3RunHandOver> handOver = nullptr);
    ~VXMp3EncodeOperation();

    VXMp3EncodeOperation(const VXMp3EncodeOperation &) = delete;
    VXMp3EncodeOperation &operator=(const VXMp3EncodeOperation &) = delete;

    // Creates the file when missing and opens it for appending. main() does this itself when
    // it has not been done; calling it first lets the caller report a file that cannot be written.
    bool openFile(QString *error = nullptr);
    // Encoding loop; runs on a worker thread.
    void main();
    // Creates and configures the encoder for quality index 0 (High), 1 (Medium), 2 (Low). A
    // resumed run's encoder writes no tag frame and keeps no bit reservoir, so its frames can
    // follow the previous run's from any frame on.
    bool initializeLameForQuality(int index, bool resumed = false);

    bool setToStopped() const { return m_setToStopped.load(std::memory_order_acquire); }
    void setSetToStopped(bool stopped);

    QString currentMp3File() const { return m_currentMp3File; }
    std::shared_ptr<RecordingBufferQueue> recordQueue() const { return m_recordQueue; }
    lame_global_struct *lame() const { return m_encoder.handle(); }

    bool isFinished() const { return m_finished.load(std::memory_order_acquire); }
    // Empty unless writing or encoding failed.
    QString errorString() const;
    qint64 bytesWritten() const { return m_bytesWritten.load(); }
    // Called once, from the worker thread, on the first write failure.
    void setErrorHandler(std::function<void(const QString &)> handler) { m_errorHandler = std::move(handler); }

    static constexpr int kPollMilliseconds = 50;

private:
    void write(const unsigned char *data, int bytes);
    void encode(const short *pcm, int samples, std::vector<unsigned char> &mp3);
    void output(const unsigned char *data, int bytes);
    void writeFrame(const char *frame, int length);
    std::optional<Mp3Continuation> takeContinuation();
    void leaveContinuation();
    void fail(const QString &message);
    void closeLame();

    QString m_currentMp3File;
    std::shared_ptr<RecordingBufferQueue> m_recordQueue;
    int m_qualityIndex;
    media::Mp3Encoder m_encoder;
    QFile m_file;
    std::atomic<bool> m_setToStopped{false};
    std::atomic<bool> m_finished{false};
    std::atomic<qint64> m_bytesWritten{0};
    mutable QMutex m_errorMutex;
    QString m_error;
    std::function<void(const QString &)> m_errorHandler;

    // The stream as written, frame by frame.
    std::shared_ptr<Mp3RunHandOver> m_handOver;
    QByteArray m_pending;           // encoder output not yet a whole frame
    bool m_framesTracked = true;    // false once the output was not frames
    bool m_tagFramePending = false; // LAME's first frame holds its tag, not audio
    qint64 m_frameIndex = 0;        // audio frames the encoder has put out
    qint64 m_dropFrames = 0;
    qint64 m_spliceAt = -1;                               // where the first kept frame goes (the old ones are cut)
    std::deque<std::pair<qint64, qint64>> m_recentFrames; // frame index, file offset
    qint64 m_inputSamples = 0;                            // samples given to the encoder
    std::vector<short> m_history;                         // the last of them
    qint64 m_historyStart = 0;                            // input index of m_history[0]
};
