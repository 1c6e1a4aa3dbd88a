#include "audio/VXMp3EncodeOperation.h"

#include "audio/RecordingBufferQueue.h"
#include "audio/RecordingFormat.h"
#include "platform/foundation/Localization.h"

#include <QDebug>
#include <QFileInfo>

#include <lame/lame.h>

#include <vector>

namespace {

struct LameSettings {
    int brate;
    int mode;
    int quality;
};

// High, Medium, Low. LAME's modes: 1 joint stereo, 2 dual channel.
constexpr LameSettings kLameSettings[] = {
    { 320, 2, 7 },
    { 192, 2, 5 },
    { 128, 1, 2 },
};

} // namespace

VXMp3EncodeOperation::VXMp3EncodeOperation(const QString &currentMp3File,
                                           std::shared_ptr<RecordingBufferQueue> recordQueue, int qualityIndex)
    : m_currentMp3File(currentMp3File)
    , m_recordQueue(std::move(recordQueue))
    , m_qualityIndex(qualityIndex)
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
    // Unbuffered: every encoded block reaches the file at once and survives a crash.
    if (m_currentMp3File.isEmpty()
        || !m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        const QString message = foundation::localized("mp3_file_not_writable")
                                    .arg(QFileInfo(m_currentMp3File).fileName(),
                                         m_currentMp3File.isEmpty() ? QStringLiteral("no file name") : m_file.errorString());
        if (error)
            *error = message;
        fail(message);
        return false;
    }
    return true;
}

bool VXMp3EncodeOperation::initializeLameForQuality(int index)
{
    closeLame();
    if (index < 0 || index > 2) {
        qWarning() << "Invalid quality setting. Defaulting to low.";
        index = 2;
    }
    const LameSettings &s = kLameSettings[index];
    m_lame = lame_init();
    if (!m_lame)
        return false;
    lame_set_num_channels(m_lame, 1);
    lame_set_in_samplerate(m_lame, 16000);
    lame_set_brate(m_lame, s.brate);
    lame_set_mode(m_lame, MPEG_mode(s.mode));
    lame_set_quality(m_lame, s.quality);
    if (lame_init_params(m_lame) < 0) {
        closeLame();
        return false;
    }
    return true;
}

void VXMp3EncodeOperation::closeLame()
{
    if (m_lame) {
        lame_close(m_lame);
        m_lame = nullptr;
    }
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

void VXMp3EncodeOperation::main()
{
    openFile();
    const int index = m_qualityIndex >= 0 ? m_qualityIndex : RecordingFormat::mp3QualityIndex();
    if (!initializeLameForQuality(index))
        fail(foundation::localized("mp3_encoder_not_set_up"));

    std::vector<unsigned char> mp3;
    for (;;) {
        // The stop flag is read before the queue is found empty: a block appended before the
        // stop is then always seen.
        const bool stopped = setToStopped();
        std::optional<QByteArray> block = m_recordQueue ? m_recordQueue->takeFirst(stopped ? 0 : kPollMilliseconds)
                                                         : std::nullopt;
        if (block) {
            const int samples = int(block->size() / 2);
            const size_t needed = size_t(1.25 * samples) + 7200;
            if (mp3.size() < needed)
                mp3.resize(needed);
            if (m_lame && samples > 0) {
                auto *pcm = reinterpret_cast<short *>(block->data());
                const int n = lame_encode_buffer(m_lame, pcm, pcm, samples, mp3.data(), int(mp3.size()));
                write(mp3.data(), n);
            }
            continue;
        }
        if (stopped)
            break;
    }
    if (m_lame) {
        if (mp3.size() < 7200)
            mp3.resize(7200);
        const int n = lame_encode_flush(m_lame, mp3.data(), int(mp3.size()));
        write(mp3.data(), n);
    }
    m_file.close();
    closeLame();
    m_finished.store(true, std::memory_order_release);
}
