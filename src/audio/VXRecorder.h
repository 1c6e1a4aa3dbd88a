#pragma once

#include "platform/media/input/AudioInputQueue.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class RecordingBufferQueue;

// Captures 16 kHz 16-bit mono PCM from the microphone through an audio input queue and appends
// a copy of each filled buffer to the shared buffer queue.
class VXRecorder {
public:
    static constexpr int kNumberRecordBuffers = 3;
    static constexpr quint32 kBufferByteSize = 3200; // 1600 samples, 0.1 s
    static constexpr int kSampleRate = 16000;

    explicit VXRecorder(std::shared_ptr<RecordingBufferQueue> recordQueue = nullptr);
    ~VXRecorder();

    VXRecorder(const VXRecorder &) = delete;
    VXRecorder &operator=(const VXRecorder &) = delete;

    // False with *error set to a message fit for the user when capture cannot start.
    bool startRecording(QString *error = nullptr);
    // Stops capturing. Audio already captured is appended before this returns; after it
    // returns nothing more is appended.
    void stopRecording();
    void setupAudioFormat(quint32 formatID, int sampleRate);

    bool isRecording() const { return m_isRecording.load(std::memory_order_acquire); }
    // The queue the next run appends to (not owned alone: the encoder holds it too).
    void setRecordQueue(std::shared_ptr<RecordingBufferQueue> queue);
    std::shared_ptr<RecordingBufferQueue> recordQueue() const { return m_recordQueue; }
    const media::StreamDescription &recordFormat() const { return m_recordFormat; }
    // Input device; empty for the default one.
    void setDeviceId(const QString &id) { m_deviceId = id; }
    // dBFS (-160..0) of the audio captured since the last call; -160 while not recording.
    float currentAveragePower();
    // Captured audio the input queue had to drop in the last run.
    qint64 droppedBytes() const { return m_droppedBytes; }
    // Told, on a thread of the input, when capture ends by itself (the device went away).
    void setErrorHandler(std::function<void(const QString &message)> handler) { m_onError = std::move(handler); }

    // The input call-back: appends a copy of a filled buffer and enqueues it again.
    static void handleInputBuffer(VXRecorder *recorder, media::AudioInputQueue *queue,
                                  media::AudioInputQueue::Buffer *buffer);

private:
    std::unique_ptr<media::AudioInputQueue> m_audioQueue;
    media::AudioInputQueue::Buffer *m_audioBuffers[kNumberRecordBuffers] = {};
    media::StreamDescription m_recordFormat;
    std::atomic<bool> m_isRecording{false};
    std::shared_ptr<RecordingBufferQueue> m_recordQueue;
    QString m_deviceId;
    qint64 m_droppedBytes = 0;
    std::function<void(const QString &)> m_onError;
};
