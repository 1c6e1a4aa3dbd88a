// Zips a folder of recordings (1 GiB by default, MURMELO_BENCH_ZIP_MB) with the archive layer
// and with `zip -r -6`, extracts zip's archive with the archive layer and with `unzip`, and
// prints the speed ratios. Then packs and extracts a folder whose archive passes 4 GiB
// (ZIP64; MURMELO_BENCH_ZIP64_MB, default 4400) in child processes and prints their peak
// memory beside zip's and unzip's.
#include "platform/archive/ZipExtractor.h"
#include "platform/archive/ZipWriter.h"
#include "bench_reference.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <map>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// environ is the process environment, which execvp passes on to each tool it starts.
extern char **environ;

namespace {

// g_root is the temporary directory that holds every input, archive and extraction target.
QString g_root;
QString g_recordings; // the folder to pack
QString g_reference;  // zip's archive of it
qint64 g_bytes = 0;
// g_seconds holds the mean real seconds per iteration, keyed by the registered benchmark name.
// Collector fills it and ratio reads it.
std::map<std::string, double> g_seconds;

// A xorshift generator. A state of zero would stay zero, so writeRecording seeds it with seed
// times a constant plus one.
struct Rng {
    quint64 s;
    quint64 next()
    {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
};

// Recording-like contents: "m4a" files are compressed audio (deflate gains next to
// nothing), "wav" files are 16-bit PCM of a tone under noise (deflate gains some).
void writeRecording(const QString &path, qint64 bytes, bool pcm, quint64 seed)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    // Each file gets its own seed, so files differ from one another but are the same from run to
    // run.
    Rng rng{seed * 0x9E3779B97F4A7C15ull + 1};
    // One 1 MiB block is reused, so memory stays flat even for the multi-GiB file. The last write
    // is clipped: for 2.5 MiB, the writes are 1, 1 and 0.5 MiB.
    QByteArray block(1 << 20, Qt::Uninitialized);
    // sample keeps counting across blocks, so the tone carries on without a break at block
    // boundaries.
    qint64 sample = 0;
    for (qint64 done = 0; done < bytes; done += block.size()) {
        if (pcm) {
            auto *s = reinterpret_cast<qint16 *>(block.data());
            // Noise runs from -1024 to 1023 on top of an amplitude of 8000. The peak of 9023 fits
            // in qint16.
            for (int i = 0; i < block.size() / 2; ++i, ++sample)
                s[i] = qint16(8000 * std::sin(double(sample) * 0.0627) + int(rng.next() % 2048) - 1024);
        } else {
            // Random 64-bit words give deflate nothing to find, much like audio that is already
            // compressed.
            auto *q = reinterpret_cast<quint64 *>(block.data());
            for (int i = 0; i < block.size() / 8; ++i)
                q[i] = rng.next();
        }
        f.write(block.constData(), qMin<qint64>(block.size(), bytes - done));
    }
}

void makeRecordings(const QString &folder, qint64 totalBytes, bool withPcm)
{
    // The "older" subfolder gives the archive nested paths.
    QDir().mkpath(folder + "/older");
    // Files are 32 MiB each, so the default 1024 MiB makes Take 0 to Take 31. A total that is not
    // a multiple leaves a shorter last file.
    const qint64 fileBytes = 32ll << 20;
    int i = 0;
    for (qint64 done = 0; done < totalBytes; done += fileBytes, ++i) {
        // With withPcm set, i = 0, 3, 6 and so on are wav files. Files with i = 0, 4, 8 and so on
        // go into "older", so Take 0 is a wav there.
        const bool pcm = withPcm && i % 3 == 0;
        const QString sub = i % 4 ? folder : folder + "/older";
        const QString name = QStringLiteral("%1/Take %2.%3").arg(sub).arg(i).arg(pcm ? "wav" : "m4a");
        writeRecording(name, qMin(fileBytes, totalBytes - done), pcm, quint64(i + 1));
    }
}

// Runs fn in a child process; answers its exit status and peak resident memory in MiB.
std::pair<int, double> inChild(const std::function<bool()> &fn)
{
    // The child leaves through _exit, so it skips the parent's destructors and atexit handlers.
    // wait4 gives back the child's own resource usage.
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(fn() ? 0 : 1);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    // A child that did not exit normally, for example one killed by a signal, reports -1.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, double(usage.ru_maxrss) / 1024.0};
}

// The peak memory is the tool's own, because execvp replaces the child's image. The child exits 1
// only when chdir or exec fails.
std::pair<int, double> tool(const QString &workDir, const QStringList &args)
{
    return inChild([&] {
        if (::chdir(QFile::encodeName(workDir).constData()) != 0)
            return false;
        // storage keeps the encoded bytes alive while argv points into them.
        std::vector<QByteArray> storage;
        for (const QString &a : args)
            storage.push_back(QFile::encodeName(a));
        std::vector<char *> argv;
        for (QByteArray &s : storage)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        // Only stdout is silenced, so the tools' errors still show.
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::execvp(argv[0], argv.data());
        return false;
    });
}

void zipOurs(benchmark::State &state)
{
    const QString out = g_root + "/ours.zip";
    for (auto _ : state) {
        // Removing the previous output is left out of the timing, so each iteration packs into a
        // fresh file.
        state.PauseTiming();
        QFile::remove(out);
        state.ResumeTiming();
        const archive::ArchiveResult r = archive::zipItem(g_recordings, out);
        if (!r.ok())
            state.SkipWithError(r.message.toUtf8().constData());
    }
    // Bytes are counted as input size per iteration, so both sides report comparable MiB/s.
    state.SetBytesProcessed(state.iterations() * g_bytes);
}

void zipReference(benchmark::State &state)
{
    const QString out = g_root + "/zip.zip";
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(out);
        state.ResumeTiming();
        // zip runs inside the folder on ".", so entry names are relative to it.
        if (tool(g_recordings, {"zip", "-q", "-r", "-6", out, "."}).first != 0)
            state.SkipWithError("zip failed");
    }
    state.SetBytesProcessed(state.iterations() * g_bytes);
}

void unzipOurs(benchmark::State &state)
{
    const QString target = g_root + "/ours-out";
    for (auto _ : state) {
        state.PauseTiming();
        QDir(target).removeRecursively();
        state.ResumeTiming();
        // Both extractors read the same archive made by zip, so their input is identical.
        const archive::ArchiveResult r = archive::unzipArchive(g_reference, target);
        if (!r.ok())
            state.SkipWithError(r.message.toUtf8().constData());
    }
    state.SetBytesProcessed(state.iterations() * g_bytes);
}

void unzipReference(benchmark::State &state)
{
    const QString target = g_root + "/unzip-out";
    for (auto _ : state) {
        state.PauseTiming();
        QDir(target).removeRecursively();
        state.ResumeTiming();
        if (tool(g_root, {"unzip", "-q", g_reference, "-d", target}).first != 0)
            state.SkipWithError("unzip failed");
    }
    state.SetBytesProcessed(state.iterations() * g_bytes);
}

// Records each run's mean time before the normal console output. Runs that failed or made no
// iterations are left out.
class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            if (!r.error_occurred && r.iterations > 0)
                g_seconds[r.run_name.function_name] = r.real_accumulated_time / double(r.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
};

// Prints nothing if either benchmark is missing, for example filtered out or failed. The ratio is
// the reference time over ours: ours at 10 s against zip at 9 s gives 0.90.
void ratio(const char *what, const char *ours, const char *reference)
{
    const auto o = g_seconds.find(ours), r = g_seconds.find(reference);
    if (o == g_seconds.end() || r == g_seconds.end())
        return;
    const double mb = double(g_bytes) / (1 << 20);
    std::printf("%-8s ours %7.1f MiB/s   reference %7.1f MiB/s   speed ratio %.2f (target >= 0.90)\n", what,
                mb / o->second, mb / r->second, r->second / o->second);
}

void zip64Memory()
{
    // The default of 4400 MiB passes 4096 MiB. With random contents the archive passes 4 GiB too.
    const qint64 bytes = benchref::envMegabytes("MURMELO_BENCH_ZIP64_MB", 4400) << 20;
    const QString folder = g_root + "/big";
    QDir().mkpath(folder);
    writeRecording(folder + "/long take.m4a", bytes, false, 99);
    writeRecording(folder + "/short take.m4a", 1 << 20, false, 98);
    const QString ours = g_root + "/big-ours.zip", theirs = g_root + "/big-zip.zip";

    // Packing runs in a child, so its peak RSS excludes what this process used during the
    // benchmarks.
    const auto zipped = inChild([&] { return archive::zipItem(folder, ours).ok(); });
    const auto zipRef = tool(folder, {"zip", "-q", "-r", "-6", theirs, "."});
    // zip reading our archive in a listing checks it; only the exit status is used.
    const auto listed = tool(g_root, {"unzip", "-l", ours});
    // The size is taken before any file is removed. zip's archive and the source go straight after
    // to free disk space.
    const qint64 archiveBytes = QFileInfo(ours).size();
    QFile::remove(theirs);
    QDir(folder).removeRecursively();

    const auto unzipped = inChild([&] { return archive::unzipArchive(ours, g_root + "/big-ours-out").ok(); });
    // Matching the extracted size against bytes shows whether the large entry came out whole.
    const qint64 extracted = QFileInfo(g_root + "/big-ours-out/long take.m4a").size();
    QDir(g_root + "/big-ours-out").removeRecursively();
    // unzip extracts our archive, not zip's.
    const auto unzipRef = tool(g_root, {"unzip", "-q", ours, "-d", g_root + "/big-unzip-out"});
    QDir(g_root + "/big-unzip-out").removeRecursively();
    QFile::remove(ours);

    std::printf("\nZIP64: %.2f GiB archive of a %.2f GiB recording (unzip -l %s, extracted %s)\n",
                double(archiveBytes) / (1ll << 30), double(bytes) / (1ll << 30), listed.first == 0 ? "ok" : "FAILED",
                extracted == bytes ? "complete" : "INCOMPLETE");
    std::printf("peak RSS  pack: ours %.1f MiB (exit %d), zip %.1f MiB   extract: ours %.1f MiB (exit %d), unzip of"
                " our archive %.1f MiB (exit %d)   (target < 64 MiB)\n",
                zipped.second, zipped.first, zipRef.second, unzipped.second, unzipped.first, unzipRef.second,
                unzipRef.first);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Line buffering makes each printed line appear at once, even when output is piped.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const QString base = qEnvironmentVariable("MURMELO_BENCH_DIR", QDir::tempPath());
    // QTemporaryDir deletes the whole tree when main returns.
    QTemporaryDir dir(base + "/murmelo-bench-archive-XXXXXX");
    g_root = dir.path();
    g_recordings = g_root + "/Recordings";
    g_bytes = benchref::envMegabytes("MURMELO_BENCH_ZIP_MB", 1024) << 20;
    makeRecordings(g_recordings, g_bytes, true);
    g_reference = g_root + "/reference.zip";
    // The reference archive is built once, outside any timing.
    tool(g_recordings, {"zip", "-q", "-r", "-6", g_reference, "."});
    // Both sides read warm files.
    tool(g_root, {"unzip", "-tq", g_reference});

    for (const auto &[name, fn] :
         std::vector<std::pair<const char *, void (*)(benchmark::State &)>>{{"zip/ours", zipOurs},
                                                                            {"zip/zip -r -6", zipReference},
                                                                            {"unzip/ours", unzipOurs},
                                                                            {"unzip/unzip", unzipReference}})
        benchmark::RegisterBenchmark(name, fn)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);
    // Initialize parses benchmark flags such as a filter. A filtered-out pair leaves ratio silent.
    benchmark::Initialize(&argc, argv);
    Collector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n%.0f MiB of recordings\n", double(g_bytes) / (1 << 20));
    ratio("zip", "zip/ours", "zip/zip -r -6");
    ratio("unzip", "unzip/ours", "unzip/unzip");
    // The inputs and outputs are removed before the ZIP64 part to free disk space.
    QDir(g_recordings).removeRecursively();
    QDir(g_root + "/ours-out").removeRecursively();
    QDir(g_root + "/unzip-out").removeRecursively();
    // Only an explicit 0 skips this part. An unset variable gives an empty string, and
    // envMegabytes then uses its default.
    if (qEnvironmentVariable("MURMELO_BENCH_ZIP64_MB") != "0")
        zip64Memory();
    return 0;
}
