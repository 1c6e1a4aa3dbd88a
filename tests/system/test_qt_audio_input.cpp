// The real audio input, through the test services' PulseAudio server.
#include "platform/media/input/QtAudioInput.h"
#include "support/Services.h"

#include <QCoreApplication>
#include <QFile>
#include <QScopeGuard>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace media;

namespace {

// The handler only counts bytes and notes any call made on the main thread; the test needs at
// least 3200 bytes (0.1 s of 16 kHz mono Int16) within 5 s, no growth in the 50 ms after stop(),
// and a total of whole two-byte samples.
TEST(QtAudioInputTest, CapturesFromTheDefaultDeviceOffTheMainThread)
{
    SystemAudioInputProvider system;
    MURMELO_NEEDS_SERVICE(system.inputAvailable(), "an audio input device");
    // The test services' source reads a FIFO: keep it fed with silence.
    std::atomic<bool> feeding{true};
    std::thread feeder;
    const QString fifo = qEnvironmentVariable("MURMELO_PULSE_FIFO");
    // Without the variable no feeder runs and the capture comes from whatever the default device
    // delivers.
    if (!fifo.isEmpty()) {
        feeder = std::thread([&] {
            QFile f(fifo);
            if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
                return;
            const QByteArray silence(3200, '\0');
            // Writes 3200 zero bytes every 50 ms until a write falls short or the guard clears the
            // flag.
            while (feeding && f.write(silence) == silence.size())
                QThread::msleep(50);
        });
    }
    // Runs on every exit, failed ASSERTs included, so the thread is joined while the variables it
    // captures still exist.
    auto stopFeeding = qScopeGuard([&] {
        feeding = false;
        if (feeder.joinable())
            feeder.join();
    });
    auto input = system.createInput();
    std::atomic<qint64> bytes{0};
    std::atomic<bool> offMainThread{true};
    const auto handler = [&](const char *, qsizetype n) {
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            offMainThread = false;
        bytes += n;
    };
    QString error;
    ASSERT_TRUE(input->start({16000, 1, SampleFormat::Int16}, handler, &error)) << error.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return bytes >= 3200; }, 5000));
    input->stop();
    const qint64 atStop = bytes;
    QThread::msleep(50);
    EXPECT_EQ(bytes, atStop);
    EXPECT_TRUE(offMainThread);
    EXPECT_EQ(atStop % 2, 0);
}

} // namespace
