/*
 * Makes audio for tests in three ways. Raw 16-bit PCM and canonical WAV files are built in memory.
 * Encoded files are made, decoded and probed through the ffmpeg and ffprobe command lines. Named
 * fixture files are made once into a temporary folder that lasts for the whole process. runTool is
 * the strict path: a tool that fails also fails the test. decodeToPcm and probeStream read
 * whatever output they get, so an unreadable file becomes an empty answer instead of a test
 * failure.
 */
#include "support/AudioFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>

namespace testsupport {

QByteArray sinePcm(qint64 samples, double frequency, double amplitude, int sampleRate)
{
    // Two bytes per sample. Each sample is amplitude·sin(2πf·i/rate), rounded to the nearest
    // integer. With the defaults, one period of 440 Hz at 16 kHz is about 36.4 samples.
    QByteArray pcm(samples * 2, Qt::Uninitialized);
    auto *s = reinterpret_cast<qint16 *>(pcm.data());
    for (qint64 i = 0; i < samples; ++i)
        s[i] = qToLittleEndian(qint16(std::lround(amplitude * std::sin(2 * M_PI * frequency * double(i) / sampleRate))));
    return pcm;
}

bool writeWav(const QString &path, const QByteArray &samples, int sampleRate, int channels, int bits)
{
    const int bytesPerSample = bits / 8;
    QByteArray wav;
    auto u32 = [&](quint32 v) {
        v = qToLittleEndian(v);
        wav.append(reinterpret_cast<const char *>(&v), 4);
    };
    auto u16 = [&](quint16 v) {
        v = qToLittleEndian(v);
        wav.append(reinterpret_cast<const char *>(&v), 2);
    };
    wav.append("RIFF");
    // The RIFF size counts everything after its own 8 bytes: the 36 header bytes that follow, plus
    // the data.
    u32(quint32(36 + samples.size()));
    wav.append("WAVEfmt ");
    // A fmt chunk of 16 bytes with format 1 (integer PCM).
    u32(16);
    u16(1);
    u16(quint16(channels));
    u32(quint32(sampleRate));
    // Byte rate and block align; 16 kHz mono 16-bit gives 32000 bytes/s and 2 bytes per frame.
    u32(quint32(sampleRate * channels * bytesPerSample));
    u16(quint16(channels * bytesPerSample));
    u16(quint16(bits));
    wav.append("data");
    u32(quint32(samples.size()));
    wav.append(samples);
    QFile f(path);
    // This is true only when the file opens and every byte is written.
    return f.open(QIODevice::WriteOnly) && f.write(wav) == wav.size();
}

bool writeSineWav(const QString &path, int rate, int channels, double seconds, double amplitude, double frequency,
                  int bits)
{
    // The frame count is truncated, and every channel of a frame gets the same value.
    const qint64 frames = qint64(rate * seconds);
    QByteArray data;
    data.reserve(frames * channels * (bits / 8));
    for (qint64 i = 0; i < frames; ++i) {
        const double v = amplitude * std::sin(2.0 * M_PI * frequency * double(i) / rate);
        for (int c = 0; c < channels; ++c) {
            if (bits == 8) {
                // 8-bit WAV samples are unsigned around 128, so v=0.5 gives lround(63.5)=64,
                // stored as 192.
                data.append(char(quint8(std::lround(v * 127.0) + 128)));
            } else {
                // 16-bit samples are signed and written low byte first; v=0.5 gives 16384.
                const qint16 s = qint16(std::lround(v * 32767.0));
                data.append(char(s & 0xff));
                data.append(char((s >> 8) & 0xff));
            }
        }
    }
    return writeWav(path, data, rate, channels, bits);
}

bool runTool(const QString &program, const QStringList &args, QByteArray *out, int timeoutMs)
{
    QProcess p;
    p.start(program, args);
    // A timeout, a crash and a non-zero exit all count as failure. ADD_FAILURE marks the test
    // failed but lets it go on, and out is left untouched in that case.
    if (!p.waitForFinished(timeoutMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " " << args.join(' ').toStdString() << ": "
                      << p.errorString().toStdString() << " " << p.readAllStandardError().toStdString();
        return false;
    }
    if (out)
        *out = p.readAllStandardOutput();
    return true;
}

bool makeAudio(const QString &path, const QString &expression, double seconds, int rate, int channels,
               const QStringList &encoder)
{
    QString exprs = expression;
    // aevalsrc takes one expression per channel, separated by '|', so every channel plays the same
    // expression.
    for (int c = 1; c < channels; ++c)
        exprs += QLatin1Char('|') + expression;
    QStringList args{
        "-nostdin", "-v",    "error", "-y",
        "-f",       "lavfi", "-i",    QStringLiteral("aevalsrc=exprs=%1:s=%2:d=%3").arg(exprs).arg(rate).arg(seconds)};
    args << encoder << path;
    return runTool("ffmpeg", args);
}

QByteArray decodeToPcm(const QString &path, int sampleRate)
{
    // Not runTool: a file that cannot be decoded is an answer here, not a failure.
    QProcess p;
    // The output is forced to mono s16le at sampleRate and sent to stdout ("-"). Only a crash or a
    // timeout gives an empty result; a non-zero exit still returns what was written.
    p.start(QStringLiteral("ffmpeg"),
            {"-nostdin", "-v", "error", "-i", path, "-f", "s16le", "-ac", "1", "-ar", QString::number(sampleRate), "-"});
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return {};
    return p.readAllStandardOutput();
}

QMap<QString, QString> probeStream(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"),
            {"-v", "error", "-select_streams", "a:0", "-show_entries", "stream", "-of", "default=nw=1", path});
    // The wait's result is not checked; if ffprobe fails or times out, the map holds whatever
    // lines it printed, possibly none.
    p.waitForFinished(30000);
    QMap<QString, QString> values;
    for (const QString &line : QString::fromUtf8(p.readAllStandardOutput()).split('\n')) {
        const qsizetype eq = line.indexOf('=');
        // eq > 0 skips lines that have no '=' and lines that have no key before it.
        if (eq > 0)
            values.insert(line.left(eq), line.mid(eq + 1).trimmed());
    }
    return values;
}

StreamFacts probe(const QString &path)
{
    StreamFacts facts;
    const QMap<QString, QString> stream = probeStream(path);
    facts.codec = stream.value("codec_name");
    facts.sampleRate = stream.value("sample_rate").toInt();
    facts.channels = stream.value("channels").toInt();
    QByteArray pcm;
    // Decoding is only tried when a sample rate is known, so the division below never uses zero.
    // Without -ar the PCM keeps the source rate, and because it is mono s16, samples = bytes/2.
    // Two seconds at 8 kHz gives 32000 bytes and 16000 samples.
    if (facts.sampleRate > 0
        && runTool("ffmpeg", {"-nostdin", "-v", "error", "-i", path, "-map", "0:a:0", "-f", "s16le", "-ac", "1", "-"},
                   &pcm)) {
        facts.samples = pcm.size() / 2;
        facts.duration = double(facts.samples) / facts.sampleRate;
    }
    return facts;
}

QString fixture(const QString &name)
{
    // Both statics live until the process ends. The mutex lets threads ask for the same fixture
    // without making it twice, and an existing file is returned as it is.
    static QTemporaryDir dir;
    static QMutex mutex;
    QMutexLocker lock(&mutex);
    const QString path = dir.filePath(name);
    if (QFileInfo::exists(path))
        return path;

    // Every tone fixture is 440 Hz at 8 kHz, forced to one channel; only the length and the codec
    // options differ.
    auto tone = [&](const char *seconds, const QStringList &codec) {
        QStringList args = {"-nostdin", "-v",
                            "error",    "-y",
                            "-f",       "lavfi",
                            "-i",       QStringLiteral("sine=frequency=440:sample_rate=8000:duration=%1").arg(seconds),
                            "-ac",      "1"};
        return runTool("ffmpeg", args + codec + QStringList{path});
    };
    bool made = false;
    if (name == QLatin1String("take.wav"))
        made = tone("3", {"-c:a", "pcm_s16le"});
    else if (name == QLatin1String("take.m4a"))
        made = tone("2", {"-c:a", "aac", "-b:a", "32k"});
    else if (name == QLatin1String("take.mp3"))
        made = tone("1", {"-c:a", "libmp3lame", "-b:a", "32k"});
    else if (name == QLatin1String("tone-16k-mono.wav"))
        made = writeWav(path, sinePcm(2 * 16000));
    else
        ADD_FAILURE() << "no fixture named " << name.toStdString();
    // An empty path means that the fixture is unknown or that making it failed.
    return made ? path : QString();
}

} // namespace testsupport
