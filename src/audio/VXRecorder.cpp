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
    _recordFormat = media::StreamDescription();
    _recordFormat.sampleRate = sampleRate;
    _recordFormat.channelsPerFrame = 1;
    _recordFormat.formatID = formatID;
    if (formatID == media::kAudioFormatLinearPCM) {
        _recordFormat.formatFlags = media::kLinearPCMFormatFlagIsSignedInteger | media::kLinearPCMFormatFlagIsPacked;
        _recordFormat.bitsPerChannel = 16;
        _recordFormat.bytesPerPacket = _recordFormat.bytesPerFrame = (_recordFormat.bitsPerChannel / 8) * _recordFormat.channelsPerFrame;
        _recordFormat.framesPerPacket = 1;
    }
}

bool VXRecorder::startRecording(QString *error)
{
    if (isRecording())
        return true;
    if (!m_recordQueue) {
        if (error)
            *error = QStringLiteral("No buffer queue for the recording.");
        return false;
    }
    RecordingFormat::activateRecordSession();
    setupAudioFormat(media::kAudioFormatLinearPCM, kSampleRate);

    _audioQueue = std::make_unique<media::AudioInputQueue>(
        _recordFormat,
        [this](media::AudioInputQueue *queue, media::AudioInputQueue::Buffer *buffer) {
            handleInputBuffer(this, queue, buffer);
        },
        nullptr, m_deviceId);
    _audioQueue->setLevelMeteringEnabled(true);
    for (auto &buffer : _audioBuffers) {
        buffer = _audioQueue->allocateBuffer(kBufferByteSize);
        _audioQueue->enqueueBuffer(buffer);
    }
    // Set before the queue starts, so that no early buffer is ignored and lost from the cycle.
    m_isRecording.store(true, std::memory_order_release);
    if (!_audioQueue->start(error)) {
        m_isRecording.store(false, std::memory_order_release);
        _audioQueue.reset();
        return false;
    }
    return true;
}

void VXRecorder::stopRecording()
{
    if (!isRecording() || !_audioQueue)
        return;
    // Not immediate: buffers already captured still reach the call-back and are appended.
    _audioQueue->stop(false);
    m_isRecording.store(false, std::memory_order_release);
    m_droppedBytes = _audioQueue->droppedBytes();
    if (m_droppedBytes > 0)
        qWarning() << "VXRecorder: the input queue dropped" << m_droppedBytes << "bytes";
    _audioQueue->dispose();
    _audioQueue.reset();
    for (auto &buffer : _audioBuffers)
        buffer = nullptr;
}

float VXRecorder::currentAveragePower()
{
    if (!isRecording() || !_audioQueue)
        return media::LevelMeter::kSilenceDb;
    return _audioQueue->currentLevelMeterDB().value(0).averagePower;
}

void VXRecorder::handleInputBuffer(VXRecorder *recorder, media::AudioInputQueue *queue,
                                   media::AudioInputQueue::Buffer *buffer)
{
    if (buffer->packetDescriptionCount == 0 || !recorder->isRecording())
        return;
    recorder->m_recordQueue->append(QByteArray(buffer->data(), qsizetype(buffer->audioDataByteSize)));
    queue->enqueueBuffer(buffer);
}
