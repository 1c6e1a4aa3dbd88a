#pragma once

// Speech fed into the PulseAudio FIFO source of the test services.
#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace testsupport {

// The text spoken by espeak-ng as 16 kHz signed 16-bit mono PCM; empty when a tool fails.
inline QByteArray speechPcm(const QString &folder, const QString &text)
{
    const QString wav = folder + "/speech.wav";
    const QString raw = folder + "/speech.raw";
    if (QProcess::execute("espeak-ng", {"-w", wav, text}) != 0)
        return {};
    if (QProcess::execute("sox", {wav, "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer", "-t", "raw", raw})
        != 0)
        return {};
    QFile f(raw);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes the speech into the FIFO over and over at the pace of real time, keeping aheadMs
// ahead of it, until it goes.
class FifoSpeaker {
public:
    FifoSpeaker(const QString &fifo, QByteArray pcm, int aheadMs = 100)
        : m_pcm(std::move(pcm))
        , m_aheadMs(aheadMs)
    {
        m_fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
        if (m_fd < 0)
            return;
        ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
        m_thread = std::thread([this] { run(); });
    }
    ~FifoSpeaker()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FifoSpeaker(const FifoSpeaker &) = delete;
    FifoSpeaker &operator=(const FifoSpeaker &) = delete;
    bool isOpen() const { return m_fd >= 0; }

private:
    void run()
    {
        constexpr qsizetype chunk = 640; // 20 ms
        QElapsedTimer clock;
        clock.start();
        qint64 written = 0;
        while (!m_stop) {
            const qsizetype at = written % m_pcm.size();
            const qsizetype n = std::min(chunk, m_pcm.size() - at);
            if (::write(m_fd, m_pcm.constData() + at, size_t(n)) != n)
                return;
            written += n;
            while (!m_stop && clock.elapsed() < written / 32 - m_aheadMs)
                QThread::msleep(5);
        }
    }

    QByteArray m_pcm;
    int m_aheadMs;
    int m_fd = -1;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};

} // namespace testsupport
