#pragma once

// Test audio made with the ffmpeg command line, and facts about files read back with ffprobe.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace mediatest {

// Runs a command line tool; false (with its error output printed) when it fails.
inline bool run(const QString &program, const QStringList &args, QByteArray *out = nullptr)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " " << args.join(' ').toStdString() << ": "
                      << p.readAllStandardError().toStdString();
        return false;
    }
    if (out)
        *out = p.readAllStandardOutput();
    return true;
}

// Writes the audio of an aevalsrc expression (of t, in -1..1) with the given encoder options.
inline bool makeAudio(const QString &path, const QString &expression, double seconds, int rate, int channels,
                      const QStringList &encoder)
{
    QString exprs = expression;
    for (int c = 1; c < channels; ++c)
        exprs += QLatin1Char('|') + expression;
    QStringList args{"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                     QStringLiteral("aevalsrc=exprs=%1:s=%2:d=%3").arg(exprs).arg(rate).arg(seconds)};
    args << encoder << path;
    return run("ffmpeg", args);
}

struct StreamFacts {
    QString codec;
    int sampleRate = 0;
    int channels = 0;
    double duration = 0;     // seconds, from decoding every packet
    qint64 samples = 0;      // decoded samples per channel
};

// Facts of the first audio stream, with the duration measured by decoding.
inline StreamFacts probe(const QString &path)
{
    StreamFacts facts;
    QByteArray out;
    if (!run("ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries",
                         "stream=codec_name,sample_rate,channels", "-of", "default=nw=1", path},
             &out))
        return facts;
    for (const QByteArray &line : out.split('\n')) {
        const int eq = line.indexOf('=');
        if (eq < 0)
            continue;
        const QByteArray key = line.left(eq), value = line.mid(eq + 1).trimmed();
        if (key == "codec_name")
            facts.codec = QString::fromUtf8(value);
        else if (key == "sample_rate")
            facts.sampleRate = value.toInt();
        else if (key == "channels")
            facts.channels = value.toInt();
    }
    QByteArray pcm;
    if (facts.sampleRate > 0
        && run("ffmpeg", {"-nostdin", "-v", "error", "-i", path, "-map", "0:a:0", "-f", "s16le", "-ac", "1", "-"}, &pcm)) {
        facts.samples = pcm.size() / 2;
        facts.duration = double(facts.samples) / facts.sampleRate;
    }
    return facts;
}

} // namespace mediatest
