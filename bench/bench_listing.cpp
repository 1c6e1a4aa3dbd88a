// Listing a folder of 10,000 short recordings of mixed formats: first listing (duration cache
// cleared) and repeated listing, each against `ls -l` on the same folder, in turns.
// Usage: bench_listing [folder]   (default /tmp/murmelo-bench-listing-10000; made once, then reused)

#include "bench_listing_folder.h"
#include "bench_reference.h"

#include "library/FolderListing.h"
#include "platform/media/probe/DurationProbe.h"

#include <QCoreApplication>

#include <cstdio>

using namespace benchlisting;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    constexpr int recordings = 10000;
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : defaultFolder(recordings);
    if (!makeFolder(folder, recordings))
        return 1;

    qsizetype listed = 0;
    auto list = [&] {
        FolderListing::Listing listing = FolderListing::read(folder);
        FolderListing::sortBySortValue(listing, 1, folder);
        listed = listing.files.size();
    };
    list(); // warms the page cache for both sides

    // In turns, so that load coming and going falls on all three: `ls -l`, a first listing
    // (the duration cache cleared) and a repeated one.
    const std::vector<double> seconds = benchref::medianTurns(
        9, {
               [&] {
                   return benchref::commandSeconds(QStringLiteral("ls"), {QStringLiteral("-l"), folder});
               },
               [&] {
                   media::DurationProbe::clearCache();
                   return benchref::secondsOf([&] {
                       list();
                       return true;
                   });
               },
               [&] {
                   return benchref::secondsOf([&] {
                       list();
                       return true;
                   });
               },
           });
    const double ls = seconds[0] * 1e3, cold = seconds[1] * 1e3, warm = seconds[2] * 1e3;

    std::printf("files listed:        %lld\n", (long long)listed);
    std::printf("ls -l:               %8.2f ms\n", ls);
    std::printf("first listing:       %8.2f ms  ratio %.2fx (target <= 5x)\n", cold, cold / ls);
    std::printf("repeated listing:    %8.2f ms  ratio %.2fx (target <= 1.5x)\n", warm, warm / ls);
    return 0;
}
