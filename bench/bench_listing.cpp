// Listing a folder of 1,000 short recordings of mixed formats: first listing (duration cache
// cleared) and repeated listing, each against `ls -l` on the same folder.
// Usage: bench_listing [folder]   (default /tmp/murmelo-bench-listing; made once, then reused)

#include "library/FolderListing.h"
#include "platform/media/DurationProbe.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kRecordings = 1000;

bool makeFolder(const QString &folder)
{
    const QString marker = folder + ".complete";   // beside the folder, so it is not listed
    if (QFile::exists(marker))
        return true;
    if (QDir(folder).exists() && !QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        std::fprintf(stderr, "%s is not empty and was not made by this benchmark\n", qPrintable(folder));
        return false;
    }
    QDir().mkpath(folder + "/.proto");
    const QStringList formats = {"wav", "m4a", "caf", "mp4", "aac", "mp3"};
    const QStringList options[] = {{"-c:a", "pcm_s16le"}, {"-c:a", "alac", "-f", "ipod"}, {"-c:a", "adpcm_ima_qt"},
                                   {"-c:a", "aac"}, {"-c:a", "aac", "-f", "adts"}, {"-c:a", "libmp3lame"}};
    QStringList args = {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=16000:duration=2"};
    for (int i = 0; i < formats.size(); ++i)
        args << options[i] << folder + "/.proto/take." + formats[i];
    if (QProcess::execute("ffmpeg", args) != 0) {
        std::fprintf(stderr, "ffmpeg failed\n");
        return false;
    }
    for (int i = 0; i < kRecordings; ++i) {
        const QString format = formats[i % formats.size()];
        const QString name = QString("%1/Take %2.%3").arg(folder).arg(i, 4, 10, QChar('0')).arg(format);
        if (!QFile::copy(folder + "/.proto/take." + format, name))
            return false;
    }
    QDir(folder + "/.proto").removeRecursively();
    QFile f(marker);
    return f.open(QIODevice::WriteOnly);
}

// Median wall time in milliseconds of runs of fn.
double median(int runs, const std::function<void()> &fn)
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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/murmelo-bench-listing");
    if (!makeFolder(folder))
        return 1;

    qsizetype listed = 0;
    auto list = [&] {
        FolderListing::Listing listing = FolderListing::read(folder);
        FolderListing::sortBySortValue(listing, 1, folder);
        listed = listing.files.size();
    };
    list();   // warms the page cache for both sides

    const double ls = median(9, [&] {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start("ls", {"-l", folder});
        p.waitForFinished();
    });
    const double cold = median(5, [&] {
        media::DurationProbe::clearCache();
        list();
    });
    list();
    const double warm = median(9, list);

    std::printf("files listed:        %lld\n", (long long)listed);
    std::printf("ls -l:               %8.2f ms\n", ls);
    std::printf("first listing:       %8.2f ms  ratio %.1fx (target <= 100x)\n", cold, cold / ls);
    std::printf("repeated listing:    %8.2f ms  ratio %.1fx (target <= 10x)\n", warm, warm / ls);
    return 0;
}
