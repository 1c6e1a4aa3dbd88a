/*
 * Drives capture runs. start() gives each run a fresh block queue shared with the recorder and a
 * new encode operation, then posts that operation to a single-thread pool so runs encode strictly
 * in order. stop() halts the recorder and flags the current operation, which drains its queue and
 * closes the file on the pool's thread. A hand-over object kept across runs lets each operation
 * continue the file the previous one left, and signals carry the file path taken at start().
 */
#include "audio/VXMp3RecordingClient.h"

#include "audio/RecordingBufferQueue.h"
#include "audio/RecordingFormat.h"
#include "audio/VXMp3EncodeOperation.h"
#include "audio/VXRecorder.h"
#include "platform/media/recording/TakeJournal.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

VXMp3RecordingClient *VXMp3RecordingClient::sharedClient()
{
    // Built once on the first call. The quit hook is connected only if an application object
    // exists by then, and c as context ties the connection to the client.
    static VXMp3RecordingClient *client = [] {
        auto *c = new VXMp3RecordingClient;
        // At the end of the run, the last take is encoded completely before the process exits.
        if (auto *app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, c, [c] {
                c->stop();
                c->waitForEncoding();
            });
        return c;
    }();
    return client;
}

VXMp3RecordingClient::VXMp3RecordingClient(QObject *parent)
    : QObject(parent)
    , m_recordingQueue(std::make_shared<RecordingBufferQueue>())
{
    m_recorder = std::make_unique<VXRecorder>(m_recordingQueue);
    // One encoder at a time: a run's operation begins only after the previous one has ended.
    m_opetaionQueue.setMaxThreadCount(1);
    // A negative expiry keeps the pool's thread alive between runs instead of letting it exit when
    // idle.
    m_opetaionQueue.setExpiryTimeout(-1);
}

VXMp3RecordingClient::~VXMp3RecordingClient()
{
    stop();
    m_opetaionQueue.waitForDone();
}

void VXMp3RecordingClient::setCurrentMp3File(const QString &path)
{
    m_currentMp3File = path;
}

bool VXMp3RecordingClient::isRecording() const
{
    return m_recorder->isRecording();
}

bool VXMp3RecordingClient::start(QString *error)
{
    if (m_recorder->isRecording())
        stop();

    // Each run has its own block queue: an earlier run may still be encoding its blocks.
    m_recordingQueue = std::make_shared<RecordingBufferQueue>();
    m_recorder->setRecordQueue(m_recordingQueue);

    const QString file = m_currentMp3File;
    // Taken before openFile() can create the file, so a failed start removes only a file it made
    // itself and left empty.
    const bool existed = QFileInfo::exists(file);
    m_recorder->setErrorHandler([this, file](const QString &message) { emit captureFailed(file, message); });
    if (!m_handOver)
        m_handOver = std::make_shared<Mp3RunHandOver>();
    auto operation = std::make_shared<VXMp3EncodeOperation>(file, m_recordingQueue, RecordingFormat::mp3QualityIndex(),
                                                            m_handOver);
    QString message;
    if (!operation->openFile(&message) || !m_recorder->startRecording(&message)) {
        operation.reset();
        if (!existed && QFileInfo(file).isFile() && QFileInfo(file).size() == 0)
            QFile::remove(file);
        if (error)
            *error = message;
        return false;
    }

    operation->setErrorHandler([this, file](const QString &text) { emit encodingFailed(file, text); });
    m_encodeOperation = operation;
    media::TakeJournal::open(file); // closed once the run's encoding is complete
    // The task holds its own shared pointer, so the operation outlives m_encodeOperation being
    // replaced by the next start().
    m_opetaionQueue.start([this, operation, file] {
        operation->main();
        media::TakeJournal::close(file);
        emit encodingFinished(file);
    });
    return true;
}

void VXMp3RecordingClient::stop()
{
    m_recorder->stopRecording();
    if (m_encodeOperation)
        m_encodeOperation->setSetToStopped(true);
}

bool VXMp3RecordingClient::waitForEncoding(int msecs)
{
    return m_opetaionQueue.waitForDone(msecs);
}
