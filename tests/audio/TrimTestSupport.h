#pragma once

// Sources for trim tests and a catcher of the debug log.

#include "support/AudioFixtures.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace trimtest {

constexpr int kRate = 16000;

struct SourceKind {
    const char *name;    // file name in the test folder
    QStringList encoder; // ffmpeg options
    const char *magic;   // what the copy's container starts with (at offset magicAt)
    int magicAt;
    int frameSamples; // one codec frame; 0: exact to the sample
};

inline const SourceKind kSourceKinds[] = {
    {"take.wav", {"-c:a", "pcm_s16le"}, "WAVE", 8, 0},
    {"take.caf", {"-c:a", "adpcm_ima_qt", "-f", "caf"}, "caff", 0, 64},
    {"take.m4a", {"-c:a", "alac", "-f", "ipod"}, "M4A ", 8, 4096},
    {"take.mp4", {"-c:a", "aac", "-b:a", "64k", "-f", "mp4"}, "M4A ", 8, 1024},
};

// Silence, a loud tone from 1 s to 2 s, silence: stereo, seconds long.
inline bool makeSource(const QString &path, const QStringList &encoder, double seconds = 3.0)
{
    return testsupport::makeAudio(path, QStringLiteral("0.8*sin(2*PI*440*t)*between(t\\,1\\,2)"), seconds, kRate, 2,
                                  encoder);
}

inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Keeps the debug lines written while it lives.
class LogCatcher {
public:
    LogCatcher()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&LogCatcher::handler);
    }
    ~LogCatcher()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    QStringList lines;
    bool contains(const QString &part) const
    {
        for (const QString &l : lines)
            if (l.contains(part))
                return true;
        return false;
    }

private:
    static void handler(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        if (s_current)
            s_current->lines << message;
    }
    static inline LogCatcher *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
};

} // namespace trimtest
