// Time to show the first screen of a 1,000-row table, beside a QListWidget showing the same rows.
#include "platform/ui/table/SwipeTableCell.h"
#include "platform/ui/table/TableView.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

// Both benchmarks show this many rows, and the summary line prints it.
constexpr int kRows = 1000;
// The same size for both widgets, so both first screens cover the same area.
constexpr QSize kScreen(375, 667);

QString rowName(int r)
{
    return QStringLiteral("Recording %1.m4a").arg(r);
}

// Rows like the library's file rows: a swipe cell with a name, a detail and a duration label.
struct Rows : ui::TableViewDataSource, ui::TableViewDelegate {
    int numberOfRowsInSection(ui::TableView *, int) override { return kRows; }
    ui::TableViewCell *cellForRowAtIndexPath(ui::TableView *t, const ui::IndexPath &ip) override
    {
        // A new cell is made on every call; the name label's width is the content width less 130,
        // which keeps it clear of the duration label placed at content width less 50. With a
        // content width of 375 the name spans x 50 to 295 and the duration 325 to 380.
        auto *cell = new ui::SwipeTableCell(ui::TableViewCellStyle::Subtitle, QStringLiteral("Cell"));
        auto *name = new QLabel(rowName(ip.row), cell->contentView());
        name->setGeometry(50, 9, t->contentWidth() - 130, 25);
        auto *detail = new QLabel(QStringLiteral("12 Mar 2024 | 1.2 MB"), cell->contentView());
        detail->setGeometry(50, 22, 150, 30);
        auto *duration = new QLabel(QStringLiteral("01:23"), cell->contentView());
        duration->setGeometry(t->contentWidth() - 50, 0, 55, 55);
        cell->setRightButtons({new ui::SwipeButton(QStringLiteral("Delete"), QColor(0xea, 0x35, 0x42))});
        return cell;
    }
    // A fixed 55, the same as the duration label's height.
    int heightForRowAtIndexPath(ui::TableView *, const ui::IndexPath &) override { return 55; }
};

// Each iteration builds a fresh table, so construction, reload, show and one full paint are timed
// together; the data source outlives every iteration.
void BM_TableViewFirstScreen(benchmark::State &state)
{
    Rows rows;
    for (auto _ : state) {
        ui::TableView table;
        table.resize(kScreen);
        table.setDataSource(&rows);
        table.setDelegate(&rows);
        table.reloadData();
        table.show();
        // grab renders the widget into a pixmap, which forces layout and painting of the visible
        // rows; DoNotOptimize keeps the result from being discarded.
        QPixmap shot = table.grab();
        benchmark::DoNotOptimize(shot);
    }
}
BENCHMARK(BM_TableViewFirstScreen)->Unit(benchmark::kMillisecond);

void BM_QListWidgetFirstScreen(benchmark::State &state)
{
    for (auto _ : state) {
        QListWidget list;
        list.resize(kScreen);
        // Every item is added before show, so the reference pays for all rows and not just the
        // visible ones.
        for (int r = 0; r < kRows; ++r)
            list.addItem(rowName(r));
        list.show();
        QPixmap shot = list.grab();
        benchmark::DoNotOptimize(shot);
    }
}
BENCHMARK(BM_QListWidgetFirstScreen)->Unit(benchmark::kMillisecond);

// Prints as usual and keeps each benchmark's real time per iteration.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> times;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            // Only iteration runs are kept, never aggregate rows; a later run with the same name
            // overwrites the earlier one. Both benchmarks report in milliseconds, so the ratio has
            // no unit.
            if (run.run_type == Run::RT_Iteration)
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
    }
};

} // namespace

int main(int argc, char **argv)
{
    // Falls back to the offscreen platform unless the caller chose one, so the benchmark runs
    // without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ours = reporter.times.find("BM_TableViewFirstScreen");
    const auto ref = reporter.times.find("BM_QListWidgetFirstScreen");
    // The ratio is printed only when both benchmarks ran (a filter can leave one out) and the
    // reference time is positive; for example 12 ms against 8 ms prints 1.50.
    if (ours != reporter.times.end() && ref != reporter.times.end() && ref->second > 0)
        std::printf("first screen of %d rows: TableView / QListWidget = %.2f\n", kRows, ours->second / ref->second);
    benchmark::Shutdown();
    return 0;
}
