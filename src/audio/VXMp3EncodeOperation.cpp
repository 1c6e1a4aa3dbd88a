#include "audio/VXMp3EncodeOperation.h"

#include "audio/RecordingBufferQueue.h"
#include "audio/RecordingFormat.h"
#include "platform/foundation/Localization.h"
#include "platform/media/probe/MpegAudio.h"

#include <QDebug>
#include <QFileInfo>

#include <algorithm>
#include <vector>

#include <sys/stat.h>

namespace {

struct LameSettings {
    int brate;
    media::Mp3Encoder::Mode mode;
    int quality;
};

// High, Medium, Low.
constexpr LameSettings kLameSettings[] = {
    {320, media::Mp3Encoder::Mode::DualChannel, 7},
    {192, media::Mp3Encoder::Mode::DualChannel, 5},
    {128, media::Mp3Encoder::Mode::JointStereo, 2},
};

} // namespace

VXMp3EncodeOperation::VXMp3EncodeOperation(const QString &currentMp3File,
                                           std::shared_ptr<RecordingBufferQueue> recordQueue, int qualityIndex,
                                           std::shared_ptr<Mp3RunHandOver> handOver)
    : m_currentMp3File(currentMp3File)
    , m_recordQueue(std::move(recordQueue))
    , m_qualityIndex(qualityIndex)
    , m_handOver(std::move(handOver))
{
}

VXMp3EncodeOperation::~VXMp3EncodeOperation()
{
    closeLame();
}

void VXMp3EncodeOperation::setSetToStopped(bool stopped)
{
    m_setToStopped.store(stopped, std::memory_order_release);
    if (m_recordQueue)
        m_recordQueue->wakeAll();
}

QString VXMp3EncodeOperation::errorString() const
{
    QMutexLocker lock(&m_errorMutex);
    return m_error;
}

bool VXMp3EncodeOperation::openFile(QString *error)
{
    if (m_file.isOpen())
        return true;
    m_file.setFileName(m_currentMp3File);
    // Unbuffered: every encoded block reaches the file at once and survives a crash. Written
    // at its end (found when the run starts), or from where a resumed run replaces frames.
    if (m_currentMp3File.isEmpty() || !m_file.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        const QString message = foundation::localized("mp3_file_not_writable")
                                    .arg(QFileInfo(m_currentMp3File).fileName(), m_currentMp3File.isEmpty()
                                                                                     ? QStringLiteral("no file name")
                                                                                     : m_file.errorString());
        if (error)
            *error = message;
        fail(message);
        return false;
    }
    return true;
}

bool VXMp3EncodeOperation::initializeLameForQuality(int index, bool resumed)
{
    closeLame();
    if (index < 0 || index > 2) {
        qWarning() << "Invalid quality setting. Defaulting to low.";
        index = 2;
    }
    const LameSettings &s = kLameSettings[index];
    media::Mp3Encoder::Settings settings;
    settings.sampleRate = 16000;
    settings.bitrateKbps = s.brate;
    settings.mode = s.mode;
    settings.quality = s.quality;
    settings.standaloneFrames = resumed;
    return m_encoder.open(settings);
}

void VXMp3EncodeOperation::closeLame()
{
    m_encoder.close();
}

void VXMp3EncodeOperation::fail(const QString &message)
{
    {
        QMutexLocker lock(&m_errorMutex);
        if (!m_error.isEmpty())
            return;
        m_error = message;
    }
    qWarning().noquote() << "VXMp3EncodeOperation:" << message;
    if (m_errorHandler)
        m_errorHandler(message);
}

void VXMp3EncodeOperation::write(const unsigned char *data, int bytes)
{
    if (bytes <= 0 || !m_file.isOpen())
        return;
    const qint64 written = m_file.write(reinterpret_cast<const char *>(data), bytes);
    if (written > 0)
        m_bytesWritten += written;
    if (written != bytes)
        fail(foundation::localized("mp3_file_write_failed")
                 .arg(QFileInfo(m_currentMp3File).fileName(), m_file.errorString()));
}

// Encodes input and keeps the last of it, for the run that may continue this one.
void VXMp3EncodeOperation::encode(const short *pcm, int samples, std::vector<unsigned char> &mp3)
{
    if (!m_encoder.isOpen() || samples <= 0)
        return;
    const size_t needed = size_t(media::Mp3Encoder::outputCapacityFor(samples));
    if (mp3.size() < needed)
        mp3.resize(needed);
    m_history.insert(m_history.end(), pcm, pcm + samples);
    m_inputSamples += samples;
    constexpr size_t kHistory = 16384; // far more than a continuation takes
    if (m_history.size() > 2 * kHistory) {
        const size_t drop = m_history.size() - kHistory;
        m_history.erase(m_history.begin(), m_history.begin() + qsizetype(drop));
        m_historyStart += qint64(drop);
    }
    output(mp3.data(), m_encoder.encode(pcm, samples, mp3.data(), int(mp3.size())));
}

// Writes the encoder's output frame by frame, so the run knows where each frame is.
void VXMp3EncodeOperation::output(const unsigned char *data, int bytes)
{
    if (bytes <= 0)
        return;
    if (!m_framesTracked) {
        write(data, bytes);
        return;
    }
    m_pending.append(reinterpret_cast<const char *>(data), bytes);
    qsizetype used = 0;
    while (m_pending.size() - used >= 4) {
        media::MpegHeader h;
        if (!media::parseMpegHeader(reinterpret_cast<const uchar *>(m_pending.constData() + used), h)) {
            m_framesTracked = false; // not frames after all: written as they come, never continued
            write(reinterpret_cast<const unsigned char *>(m_pending.constData() + used), int(m_pending.size() - used));
            used = m_pending.size();
            break;
        }
        if (m_pending.size() - used < h.frameLength)
            break;
        writeFrame(m_pending.constData() + used, h.frameLength);
        used += h.frameLength;
    }
    m_pending.remove(0, used);
}

void VXMp3EncodeOperation::writeFrame(const char *frame, int length)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(frame);
    if (m_tagFramePending) {
        m_tagFramePending = false;
        write(bytes, length);
        return;
    }
    const qint64 index = m_frameIndex++;
    if (index < m_dropFrames)
        return; // the encoder's start-up over audio the file already holds
    if (m_spliceAt >= 0) {
        // The frames the previous run ended with are written again from here on.
        if (!m_file.resize(m_spliceAt) || !m_file.seek(m_spliceAt))
            fail(foundation::localized("mp3_file_write_failed")
                     .arg(QFileInfo(m_currentMp3File).fileName(), m_file.errorString()));
        m_spliceAt = -1;
    }
    m_recentFrames.emplace_back(index, m_file.pos());
    if (m_recentFrames.size() > 64)
        m_recentFrames.pop_front();
    write(bytes, length);
}

std::optional<Mp3Continuation> VXMp3EncodeOperation::takeContinuation()
{
    if (!m_handOver)
        return std::nullopt;
    std::optional<Mp3Continuation> next;
    {
        QMutexLocker lock(&m_handOver->mutex);
        next.swap(m_handOver->next);
    }
    // Only the same file, as the previous run left it.
    struct stat st;
    if (!next || next->path != m_currentMp3File || !m_file.isOpen() || ::fstat(m_file.handle(), &st) != 0
        || quint64(st.st_dev) != next->device || quint64(st.st_ino) != next->inode || qint64(st.st_size) != next->size
        || next->spliceOffset < 0 || next->spliceOffset > next->size)
        return std::nullopt;
    return next;
}

void VXMp3EncodeOperation::leaveContinuation()
{
    if (!m_handOver)
        return;
    std::optional<Mp3Continuation> next;
    struct stat st;
    if (m_encoder.isOpen() && m_framesTracked && m_pending.isEmpty() && errorString().isEmpty() && m_file.isOpen()
        && ::fstat(m_file.handle(), &st) == 0) {
        // Frames the next run writes again: those whose audio reaches into the padding at the
        // end, with a margin for the encoder's look-ahead.
        const qint64 frameSize = m_encoder.frameSize();
        const qint64 delay = m_encoder.encoderDelay() + 529; // and the decoder's
        const qint64 first = (m_inputSamples + delay) / frameSize - 3;
        const qint64 from = (first - kPrerollFrames) * frameSize;
        auto frame = std::find_if(m_recentFrames.begin(), m_recentFrames.end(),
                                  [first](const auto &f) { return f.first == first; });
        if (frameSize > 0 && frame != m_recentFrames.end() && std::max<qint64>(from, 0) >= m_historyStart) {
            Mp3Continuation c;
            c.path = m_currentMp3File;
            c.device = quint64(st.st_dev);
            c.inode = quint64(st.st_ino);
            c.size = qint64(st.st_size);
            c.spliceOffset = frame->second;
            for (qint64 i = from; i < m_inputSamples; ++i)
                c.preroll.push_back(i < 0 ? short(0) : m_history[size_t(i - m_historyStart)]);
            next = std::move(c);
        }
    }
    QMutexLocker lock(&m_handOver->mutex);
    m_handOver->next = std::move(next);
}

void VXMp3EncodeOperation::main()
{
    openFile();
    // At the end as it is now: an earlier run of the file has finished writing it.
    if (m_file.isOpen() && !m_file.isSequential())
        m_file.seek(m_file.size());
    const std::optional<Mp3Continuation> resume = takeContinuation();
    const int index = m_qualityIndex >= 0 ? m_qualityIndex : RecordingFormat::mp3QualityIndex();
    if (!initializeLameForQuality(index, resume.has_value()))
        fail(foundation::localized("mp3_encoder_not_set_up"));

    std::vector<unsigned char> mp3;
    if (resume && m_encoder.isOpen()) {
        m_dropFrames = kPrerollFrames;
        m_spliceAt = resume->spliceOffset;
        encode(resume->preroll.data(), int(resume->preroll.size()), mp3);
    } else {
        m_tagFramePending = m_encoder.writesTagFrame();
    }
    for (;;) {
        // The stop flag is read before the queue is found empty: a block appended before the
        // stop is then always seen.
        const bool stopped = setToStopped();
        std::optional<QByteArray> block = m_recordQueue ? m_recordQueue->takeFirst(stopped ? 0 : kPollMilliseconds)
                                                        : std::nullopt;
        if (block) {
            encode(reinterpret_cast<const short *>(block->constData()), int(block->size() / 2), mp3);
            continue;
        }
        if (stopped)
            break;
    }
    // A run that got no audio writes nothing (no frames of the encoder's padding alone), so a
    // take without sound is told apart as such.
    if (m_encoder.isOpen() && m_inputSamples > 0) {
        const size_t room = size_t(media::Mp3Encoder::outputCapacityFor(0));
        if (mp3.size() < room)
            mp3.resize(room);
        output(mp3.data(), m_encoder.flush(mp3.data(), int(mp3.size())));
        if (!m_pending.isEmpty()) { // a partial frame at the very end: kept as it is
            write(reinterpret_cast<const unsigned char *>(m_pending.constData()), int(m_pending.size()));
            m_pending.clear();
            m_framesTracked = false;
        }
    }
    leaveContinuation();
    m_file.close();
    closeLame();
    m_finished.store(true, std::memory_order_release);
}
