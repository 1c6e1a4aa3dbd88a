// The benchmark folders of short recordings of mixed formats (1,000 by default), shared by the
// listing and library-screen benchmarks. Made once with the ffmpeg command line, then reused.
#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace benchlisting {

constexpr int kRecordings = 1000;

inline QString defaultFolder(int recordings = kRecordings)
{
    return recordings == kRecordings ? QStringLiteral("/tmp/murmelo-bench-listing")
                                     : QStringLiteral("/tmp/murmelo-bench-listing-%1").arg(recordings);
}

// Fills the folder with that many takes (the marker beside it tells it is complete; another count needs another folder).
inline bool makeFolder(const QString &folder, int recordings = kRecordings)
{
    const QString marker = folder + ".complete"; // beside the folder, so it is not listed
    if (QFile::exists(marker))
        return true;
    if (QDir(folder).exists() && !QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        std::fprintf(stderr, "%s is not empty and was not made by this benchmark\n", qPrintable(folder));
        return false;
    }
    QDir().mkpath(folder + "/.proto");
    const QStringList formats = {"wav", "m4a", "caf", "mp4", "aac", "mp3"};
    const QStringList options[] = {{"-c:a", "pcm_s16le"}, {"-c:a", "alac", "-f", "ipod"}, {"-c:a", "adpcm_ima_qt"},
                                   {"-c:a", "aac"},       {"-c:a", "aac", "-f", "adts"},  {"-c:a", "libmp3lame"}};
    QStringList args = {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=16000:duration=2"};
    for (int i = 0; i < formats.size(); ++i)
        args << options[i] << folder + "/.proto/take." + formats[i];
    if (QProcess::execute("ffmpeg", args) != 0) {
        std::fprintf(stderr, "ffmpeg failed\n");
        return false;
    }
    const int digits = QString::number(recordings - 1).size();
    for (int i = 0; i < recordings; ++i) {
        const QString format = formats[i % formats.size()];
        const QString name = QString("%1/Take %2.%3").arg(folder).arg(i, digits, 10, QChar('0')).arg(format);
        if (!QFile::copy(folder + "/.proto/take." + format, name))
            return false;
    }
    QDir(folder + "/.proto").removeRecursively();
    QFile f(marker);
    return f.open(QIODevice::WriteOnly);
}

// Median wall time in milliseconds of runs of fn.
inline double median(int runs, const std::function<void()> &fn)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        fn();
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// Median time of `ls -l` on the folder.
inline double lsMilliseconds(const QString &folder, int runs = 9)
{
    return median(runs, [&] {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start("ls", {"-l", folder});
        p.waitForFinished();
    });
}

} // namespace benchlisting
