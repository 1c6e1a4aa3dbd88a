/*
 * Test helper that records an AudioRecorder delegate's call-backs: each finish with its success
 * flag and whether it arrived on the application's main thread, and each encode error text.
 */
#pragma once

#include "platform/media/recording/AudioRecorder.h"
#include "support/AudioFixtures.h"

#include <QCoreApplication>
#include <QList>
#include <QTest>
#include <QThread>

namespace recordertest {

using testsupport::writeSineWav;

// Remembers the recorder's call-backs and the threads they came on.
class DelegateSpy : public media::AudioRecorderDelegate {
public:
    struct Finish {
        bool successfully;
        bool onMainThread;
    };
    QList<Finish> finishes;
    QStringList encodeErrors;

    void audioRecorderDidFinishRecording(media::AudioRecorder *, bool successfully) override
    {
        finishes.append({successfully, QThread::currentThread() == QCoreApplication::instance()->thread()});
    }
    void audioRecorderEncodeErrorDidOccur(media::AudioRecorder *, const QString &error) override
    {
        encodeErrors << error;
    }
    bool waitForFinish(int timeoutMs = 5000)
    {
        // qWaitFor processes events while it waits, so a finish posted to the main thread can
        // arrive. It returns false if none comes within timeoutMs.
        return QTest::qWaitFor([&] { return !finishes.isEmpty(); }, timeoutMs);
    }
};

} // namespace recordertest
