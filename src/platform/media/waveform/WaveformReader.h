#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>

namespace media {

// The amplitude outline of an audio file: per channel, `length` points in 0..1, each the
// peak of |sample| over its share of the file (full scale is 1).
struct Waveform {
    QVector<QVector<float>> buffers; // one per channel
    int length = 0;
    double duration = 0; // seconds decoded
    QString error;       // why nothing was read; empty on success
    bool ok() const { return error.isEmpty(); }
};

// Reads an audio file's waveform off the main thread. The completion runs on the main
// thread, once per request, and never after cancel(), a newer request, or the reader or
// the context object going away: a screen that closes is not called back.
class WaveformReader : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void(const Waveform &waveform)>;

    explicit WaveformReader(const QString &path, QObject *parent = nullptr);
    ~WaveformReader() override; // cancels a request under way

    QString path() const { return m_path; }

    // Decodes the whole file and reduces each channel to numberOfPoints peaks. A request
    // under way is cancelled first. context (optional) must live on the main thread.
    void getWaveformData(int numberOfPoints, Completion completion, QObject *context = nullptr);
    void cancel();
    bool isReading() const { return m_request != nullptr; }

    // The same work on the calling thread; stops early (with an error) once *cancel is set.
    static Waveform read(const QString &path, int numberOfPoints, std::shared_ptr<const std::atomic<bool>> cancel = {});

private:
    QString m_path;
    std::shared_ptr<std::atomic<bool>> m_request; // cancel flag of the request under way
};

} // namespace media
