#pragma once

// Google Benchmark runs of ours against a reference command, registered in pairs: the mean
// real time of each run kept by name, and a table of both with their ratio.

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <iterator>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace benchref {

// A speech-like recording (a tone whose loudness rises and falls every few seconds) of
// seconds at 16 kHz, encoded by ffmpeg with the encoder arguments into path; made once.
inline QString speechLikeRecording(const QString &path, int seconds, const QStringList &encoder)
{
    if (QFile::exists(path))
        return path;
    QStringList args{
        "-nostdin", "-v",
        "error",    "-y",
        "-f",       "lavfi",
        "-i",       QStringLiteral("aevalsrc=0.4*sin(2*PI*220*t)*abs(sin(0.7*t)):s=16000:d=%1").arg(seconds)};
    args << encoder << path;
    QProcess p;
    p.start("ffmpeg", args);
    p.waitForFinished(-1);
    return path;
}

// The console reporter, keeping each run's mean real time in seconds by benchmark name.
class TimeCollector : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            if (!r.error_occurred && r.iterations > 0)
                seconds[r.benchmark_name()] = r.real_accumulated_time / double(r.iterations);
        ConsoleReporter::ReportRuns(runs);
    }

    // One line per name: "<ours>/<name><suffix>" against "<reference>/<name><suffix>".
    void printPairs(const std::string &ours, const std::string &reference, const std::vector<std::string> &names,
                    const std::string &suffix, const char *referenceLabel) const
    {
        std::printf("%-6s %12s %12s %14s\n", "format", "ours (ms)", (std::string(referenceLabel) + " (ms)").c_str(),
                    (std::string("ours / ") + referenceLabel).c_str());
        for (const std::string &name : names) {
            const auto o = seconds.find(ours + "/" + name + suffix);
            const auto r = seconds.find(reference + "/" + name + suffix);
            if (o == seconds.end() || r == seconds.end())
                continue;
            std::printf("%-6s %12.0f %12.0f %14.2f\n", name.c_str(), o->second * 1e3, r->second * 1e3,
                        o->second / r->second);
        }
    }
};

// Registers "<ours>/<name>" and "<reference>/<name>" for every item (real time, three
// iterations each), runs what the command line selects, and prints the pairs after the title.
template <class Items, class Item = typename std::decay_t<decltype(*std::begin(std::declval<const Items &>()))>>
void runPairs(int argc, char **argv, const Items &items, const char *title, const std::string &ours,
              void (*oursFn)(benchmark::State &, const Item &), const std::string &reference,
              void (*referenceFn)(benchmark::State &, const Item &), const char *referenceLabel)
{
    std::vector<std::string> names;
    for (const Item &item : items) {
        names.push_back(item.name);
        benchmark::RegisterBenchmark((ours + "/" + item.name).c_str(), oursFn, item)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
        benchmark::RegisterBenchmark((reference + "/" + item.name).c_str(), referenceFn, item)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    }
    benchmark::Initialize(&argc, argv);
    TimeCollector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("\n%s\n", title);
    reporter.printPairs(ours, reference, names, "/iterations:3/real_time", referenceLabel);
}

} // namespace benchref
