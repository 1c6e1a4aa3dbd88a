/*
 * Captures mono 16-bit PCM from an input device queue and appends each filled buffer's bytes, as
 * one block, to the current RecordingBufferQueue, then hands the buffer back to the capture cycle.
 * The m_isRecording flag is shared with the capture callback: it is raised before the queue starts
 * and lowered only after a non-immediate stop, and the callback ignores buffers while it is down.
 * setRecordQueue swaps the block queue the callback appends to between runs.
 */
#include "audio/VXRecorder.h"

#include "audio/RecordingBufferQueue.h"
#include "audio/RecordingFormat.h"
#include "platform/media/recording/AudioSettings.h"

#include <QDebug>

VXRecorder::VXRecorder(std::shared_ptr<RecordingBufferQueue> recordQueue)
    : m_recordQueue(std::move(recordQueue))
{
    RecordingFormat::initializeSession();
}

VXRecorder::~VXRecorder()
{
    stopRecording();
}

void VXRecorder::setRecordQueue(std::shared_ptr<RecordingBufferQueue> queue)
{
    m_recordQueue = std::move(queue);
}

void VXRecorder::setupAudioFormat(quint32 formatID, int sampleRate)
{
    m_recordFormat = media::StreamDescription();
    m_recordFormat.sampleRate = sampleRate;
    m_recordFormat.channelsPerFrame = 1;
    m_recordFormat.formatID = formatID;
    if (formatID == media::kAudioFormatLinearPCM) {
        m_recordFormat.formatFlags = media::kLinearPCMFormatFlagIsSignedInteger | media::kLinearPCMFormatFlagIsPacked;
        m_recordFormat.bitsPerChannel = 16;
        // Example: 16 bits over 1 channel gives 2 bytes per frame and per packet, with one frame
        // per packet. Other formats keep only rate, channels and format ID.
        m_recordFormat.bytesPerPacket = m_recordFormat.bytesPerFrame = (m_recordFormat.bitsPerChannel / 8)
                                                                       * m_recordFormat.channelsPerFrame;
        m_recordFormat.framesPerPacket = 1;
    }
}

bool VXRecorder::startRecording(QString *error)
{
    // When already recording, it reports success without touching the running queue.
    if (isRecording())
        return true;
    if (!m_recordQueue) {
        if (error)
            *error = QStringLiteral("No buffer queue for the recording.");
        return false;
    }
    RecordingFormat::activateRecordSession();
    setupAudioFormat(media::kAudioFormatLinearPCM, kSampleRate);

    m_audioQueue = std::make_unique<media::AudioInputQueue>(
        m_recordFormat,
        [this](media::AudioInputQueue *queue, media::AudioInputQueue::Buffer *buffer) {
            handleInputBuffer(this, queue, buffer);
        },
        nullptr, m_deviceId);
    m_audioQueue->setLevelMeteringEnabled(true);
    m_audioQueue->setErrorCallback([this](const QString &message) {
        if (m_onError)
            m_onError(message);
    });
    // Every buffer starts enqueued, so the device has somewhere to write from the start.
    for (auto &buffer : m_audioBuffers) {
        buffer = m_audioQueue->allocateBuffer(kBufferByteSize);
        m_audioQueue->enqueueBuffer(buffer);
    }
    // Set before the queue starts, so that no early buffer is ignored and lost from the cycle.
    m_isRecording.store(true, std::memory_order_release);
    if (!m_audioQueue->start(error)) {
        m_isRecording.store(false, std::memory_order_release);
        m_audioQueue.reset();
        return false;
    }
    return true;
}

void VXRecorder::stopRecording()
{
    if (!isRecording() || !m_audioQueue)
        return;
    // Not immediate: buffers already captured still reach the call-back and are appended.
    m_audioQueue->stop(false);
    // Lowered only after stop(false), so buffers delivered while stopping still pass the check in
    // handleInputBuffer and reach the block queue.
    m_isRecording.store(false, std::memory_order_release);
    // Read before dispose(), since the queue is released right after.
    m_droppedBytes = m_audioQueue->droppedBytes();
    if (m_droppedBytes > 0)
        qWarning() << "VXRecorder: the input queue dropped" << m_droppedBytes << "bytes";
    m_audioQueue->dispose();
    m_audioQueue.reset();
    for (auto &buffer : m_audioBuffers)
        buffer = nullptr;
}

float VXRecorder::currentAveragePower()
{
    if (!isRecording() || !m_audioQueue)
        return media::LevelMeter::kSilenceDb;
    // value(0) reads the first channel's level without indexing past an empty list.
    return m_audioQueue->currentLevelMeterDB().value(0).averagePower;
}

void VXRecorder::handleInputBuffer(VXRecorder *recorder, media::AudioInputQueue *queue,
                                   media::AudioInputQueue::Buffer *buffer)
{
    // A buffer returned here is not re-enqueued and leaves the capture cycle.
    if (buffer->packetDescriptionCount == 0 || !recorder->isRecording())
        return;
    // The bytes are copied before the buffer is handed back for reuse.
    recorder->m_recordQueue->append(QByteArray(buffer->data(), qsizetype(buffer->audioDataByteSize)));
    queue->enqueueBuffer(buffer);
}
