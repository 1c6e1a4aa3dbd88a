// Worst times of the MP3 recorder's input call-back while the encoder runs flat out on the
// same buffer queue. Prints the maximum and the 99th percentile, and their ratio to the 0.1 s
// that one buffer lasts (the time the call-back must stay well inside).
#include "audio/RecordingBufferQueue.h"
#include "audio/VXMp3EncodeOperation.h"
#include "audio/VXRecorder.h"
#include "platform/foundation/Environment.h"
#include "platform/media/input/AudioInputQueue.h"
#include "platform/media/input/FakeAudioInput.h"
#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

bool writeSilenceWav(const QString &path, int seconds)
{
    return testsupport::writeWav(path, QByteArray(qsizetype(seconds) * 32000, '\0'), 16000, 1);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    testsupport::TestEnvironment home;

    // The recorder runs for real (on a looping fake microphone) so that its call-back accepts buffers.
    media::FakeAudioInputOptions options;
    options.wavPath = home.root() + "/silence.wav";
    options.realtime = true;
    options.loop = true;
    if (!writeSilenceWav(options.wavPath, 1))
        return 1;
    home.env().set<media::AudioInputProvider>(std::make_shared<media::FakeAudioInputProvider>(options));
    auto queue = std::make_shared<RecordingBufferQueue>();
    VXRecorder recorder(queue);
    QString error;
    if (!recorder.startRecording(&error)) {
        std::fprintf(stderr, "cannot start: %s\n", qPrintable(error));
        return 1;
    }

    // A backlog of 4 minutes of noise keeps the encoder busy the whole time.
    QByteArray block(VXRecorder::kBufferByteSize, Qt::Uninitialized);
    quint32 seed = 1;
    for (char &c : block)
        c = char((seed = seed * 1664525u + 1013904223u) >> 24);
    for (int i = 0; i < 2400; ++i)
        queue->append(block);
    VXMp3EncodeOperation encoder(home.root() + "/bench.mp3", queue, 2);
    std::thread encoding([&] { encoder.main(); });

    // The call-back, driven directly with a buffer of its own input queue.
    media::AudioInputQueue inputQueue(recorder.recordFormat(), [](auto *, auto *) {});
    auto *buffer = inputQueue.allocateBuffer(VXRecorder::kBufferByteSize);
    std::vector<qint64> ns;
    QElapsedTimer clock;
    QElapsedTimer running;
    running.start();
    while (queue->count() > 50 && running.elapsed() < 30000) {
        buffer->audioDataByteSize = VXRecorder::kBufferByteSize;
        buffer->packetDescriptionCount = VXRecorder::kBufferByteSize / 2;
        clock.start();
        VXRecorder::handleInputBuffer(&recorder, &inputQueue, buffer);
        ns.push_back(clock.nsecsElapsed());
        QThread::usleep(1000); // faster than real time, slower than the encoder
    }
    const double encodedSeconds = running.elapsed() / 1000.0;
    recorder.stopRecording();
    encoder.setSetToStopped(true);
    encoding.join();

    std::sort(ns.begin(), ns.end());
    if (ns.empty())
        return 1;
    const double maxUs = ns.back() / 1000.0;
    const double p99Us = ns[size_t(std::floor(0.99 * double(ns.size() - 1)))] / 1000.0;
    const double medianUs = ns[ns.size() / 2] / 1000.0;
    std::printf("input call-back while the encoder runs flat out (%.1f s, %zu calls)\n", encodedSeconds, ns.size());
    std::printf("median %.1f us, p99 %.1f us, max %.1f us\n", medianUs, p99Us, maxUs);
    std::printf("ratio to the 100 ms buffer period: p99 %.5f, max %.5f\n", p99Us / 100000.0, maxUs / 100000.0);
    return 0;
}
