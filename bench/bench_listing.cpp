// Listing a folder of 1,000 short recordings of mixed formats: first listing (duration cache
// cleared) and repeated listing, each against `ls -l` on the same folder.
// Usage: bench_listing [folder]   (default /tmp/murmelo-bench-listing; made once, then reused)

#include "bench_listing_folder.h"

#include "library/FolderListing.h"
#include "platform/media/probe/DurationProbe.h"

#include <QCoreApplication>

#include <cstdio>

using namespace benchlisting;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : defaultFolder();
    if (!makeFolder(folder))
        return 1;

    qsizetype listed = 0;
    auto list = [&] {
        FolderListing::Listing listing = FolderListing::read(folder);
        FolderListing::sortBySortValue(listing, 1, folder);
        listed = listing.files.size();
    };
    list();   // warms the page cache for both sides

    const double ls = lsMilliseconds(folder);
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
