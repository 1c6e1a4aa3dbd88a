/*
 * Helpers for media probe tests. run launches an external tool, and when the tool fails it records
 * a test failure with the tool's stderr. makeTone uses run to have ffmpeg synthesize a 16 kHz
 * sine. The byte helpers read, write and assemble raw data, so a test can build WAV chunks by
 * hand.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace probetest {

inline bool run(const QString &program, const QStringList &args, QByteArray *out = nullptr)
{
    QProcess p;
    p.start(program, args);
    // Waits up to two minutes. A timeout, a crash or a nonzero exit each count as failure. out is
    // filled only on success.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " " << args.join(' ').toStdString() << ": "
                      << p.readAllStandardError().toStdString();
        return false;
    }
    if (out)
        *out = p.readAllStandardOutput();
    return true;
}

// A sine tone of the given length encoded by ffmpeg with the given output options.
inline bool makeTone(const QString &path, double seconds, const QStringList &options, int frequency = 440)
{
    return run("ffmpeg",
               QStringList{"-v", "error", "-y", "-f", "lavfi", "-i",
                           QString("sine=frequency=%1:sample_rate=16000:duration=%2").arg(frequency).arg(seconds)}
                   + options + QStringList{path});
}

inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeAll(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// Copies the value's bytes as they sit in memory, so the result is little-endian only on a
// little-endian host.
inline QByteArray le32(quint32 v)
{
    return QByteArray(reinterpret_cast<const char *>(&v), 4);
}
inline QByteArray le16(quint16 v)
{
    return QByteArray(reinterpret_cast<const char *>(&v), 2);
}
inline QByteArray le64(quint64 v)
{
    return QByteArray(reinterpret_cast<const char *>(&v), 8);
}

// A "fmt " chunk of 16 bytes.
inline QByteArray fmtChunk(quint16 tag, quint16 channels, quint32 rate, quint16 bits)
{
    // Block alignment is channels times bytes per sample, with at least one byte per sample so
    // depths below 8 bits stay nonzero. For 2 channels of 16 bits it is 4, and the byte rate is
    // rate times that: 44100 × 4 = 176400.
    const quint16 align = quint16(channels * std::max<int>(bits / 8, 1));
    return "fmt " + le32(16) + le16(tag) + le16(channels) + le32(rate) + le32(rate * align) + le16(align) + le16(bits);
}

} // namespace probetest
