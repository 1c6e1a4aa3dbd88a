// From the tap on a library row to the first buffer the player hands to the sound device, for a
// short WAV and an hour of AAC, against FFmpeg's libraries in this same warm process opening
// the same file and decoding its first 50 ms, in turns. The device is a capture output running
// at real time. Set MURMELO_BENCH_DIR to keep the generated files between runs.
#include "app/ZWAppDelegate.h"
#include "library/AudioDirectory.h"
#include "platform/foundation/Localization.h"
#include "platform/media/output/CaptureAudioOutput.h"
#include "platform/ui/app/Window.h"
#include "platform/ui/look/Animations.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/table/TableView.h"
#include "platform/ui/table/TableViewCell.h"
#include "platform/ui/testing/TableViewTesting.h"
#include "support/TestEnvironment.h"
#include "bench_reference.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

constexpr int kRuns = 7;

ui::IndexPath rowNamed(ui::TableView *table, const QString &name)
{
    for (int section = 0; section < table->numberOfSections(); ++section)
        for (int row = 0; row < table->numberOfRowsInSection(section); ++row) {
            ui::TableViewCell *cell = ui::testing::cellForRowAtIndexPath(table, {section, row});
            auto *label = cell ? cell->findChild<QLabel *>(QStringLiteral("nameLabel")) : nullptr;
            if (label && label->text() == name)
                return {section, row};
        }
    return {};
}

// FFmpeg's libraries opening the file and decoding its first 50 ms, in this process; false on failure.
bool decodeFirst50ms(const QString &path)
{
    AVFormatContext *format = nullptr;
    // On failure `avformat_open_input` leaves `format` null, so returning here has nothing to
    // close.
    if (avformat_open_input(&format, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return false;
    bool ok = false;
    AVCodecContext *codec = nullptr;
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    const AVCodec *decoder = nullptr;
    // `stream` becomes -1 when stream info cannot be read; `av_find_best_stream` also answers
    // negative when there is no audio stream, and otherwise fills `decoder` for the next step.
    const int stream = avformat_find_stream_info(format, nullptr) < 0
                           ? -1
                           : av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    // The chain stops at the first failing step, so `codec` may stay null. The frees below run on
    // every path after the file opened, and `avcodec_free_context` accepts a null context.
    if (stream >= 0 && (codec = avcodec_alloc_context3(decoder))
        && avcodec_parameters_to_context(codec, format->streams[stream]->codecpar) >= 0
        && avcodec_open2(codec, decoder, nullptr) >= 0) {
        // Fifty milliseconds of samples per channel: at 44100 Hz this is 44100 / 20 = 2205.
        const int64_t wanted = codec->sample_rate / 20;
        int64_t decoded = 0;
        // Stops once enough samples arrived or when reading ends or fails. Packets of other
        // streams are skipped but still unreferenced, and every frame a packet yields is drained
        // before the next read.
        while (decoded < wanted && av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == stream && avcodec_send_packet(codec, packet) >= 0)
                while (avcodec_receive_frame(codec, frame) >= 0)
                    decoded += frame->nb_samples;
            av_packet_unref(packet);
        }
        // A file that ends before 50 ms of audio counts as a failure.
        ok = decoded >= wanted;
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    return ok;
}

// Three passes let posted layout and paint work run before the wait for animations to go idle.
void settle()
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    ui::Animations::waitForIdle(1000);
}

} // namespace

int main(int argc, char **argv)
{
    // Only an unset variable is replaced, so `QT_QPA_PLATFORM=xcb` or any other value is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testsupport::TestEnvironment home;
    foundation::loadLocalizationTable();
    ui::Animations::setEnabled(false);
    ui::TableView::setAnimationsEnabled(false);
    media::CaptureAudioOutputOptions options;
    options.speed = 1;
    options.keepAudio = false;
    // The provider is kept here so the timing loop can read `created()` and `last()` on it.
    auto outputs = std::make_shared<media::CaptureAudioOutputProvider>(options);
    home.env().set<media::AudioOutputProvider>(outputs);

    QTemporaryDir temp;
    // Without `MURMELO_BENCH_DIR` the files live in `temp`, which is removed when `main` returns,
    // so the hour of AAC is made again on the next run.
    const QString dir = qEnvironmentVariableIsSet("MURMELO_BENCH_DIR") ? qEnvironmentVariable("MURMELO_BENCH_DIR")
                                                                       : temp.path();
    QDir().mkpath(dir);
    const QString hour = dir + "/hour.mp4";
    // An existing `hour.mp4` is reused, which skips the slow encode.
    if (!QFile::exists(hour)) {
        std::printf("making an hour of AAC...\n");
        std::fflush(stdout);
        if (!benchref::runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=220:sample_rate=44100:duration=3600", "-ac", "2",
                                  "-c:a", "aac", "-b:a", "128k", hour}))
            return 1;
    }
    home.makeFolder("Deleted");
    home.makeFolder("ICloud");
    const QString shortWav = home.doc("Short.wav");
    // The hour as a real file in the library (the app never plays a symbolic link): a hard
    // link where the file system allows, else a copy.
    const QString hourInLibrary = home.doc("Hour.m4a");
    // Three minutes of 16-bit PCM. If the hard link fails, the file is copied instead; if both
    // fail, or ffmpeg fails, the benchmark exits with 1.
    if (!benchref::runFfmpeg(
            {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=180", "-c:a", "pcm_s16le", shortWav})
        || (::link(QFile::encodeName(hour).constData(), QFile::encodeName(hourInLibrary).constData()) != 0
            && !QFile::copy(hour, hourInLibrary)))
        return 1;

    ZWAppDelegate delegate;
    std::printf("%-10s %14s %20s %8s\n", "file", "ours (ms)", "libav in-process (ms)", "ratio");
    // Each file gets `kRuns` rounds, and each round times the app and then FFmpeg in turn, so
    // changing load on the machine falls on both.
    for (const QString &name : {QStringLiteral("Short.wav"), QStringLiteral("Hour.m4a")}) {
        std::vector<double> ours, reference;
        for (int run = 0; run < kRuns; ++run) {
            // A new window and library screen for every run, so each tap starts from a freshly
            // listed folder.
            ui::Window window;
            auto *root = new AudioDirectory(QStringLiteral("AudioDirectory"));
            root->setCurrentPath(home.documents());
            auto *nav = new ui::NavigationController(root);
            delegate.viewController = root;
            delegate.navController = nav;
            window.setRootViewController(nav);
            window.makeKeyAndVisible();
            settle();
            const ui::IndexPath row = rowNamed(root->tableViewFilesndFolder(), name);
            if (!row.isValid()) {
                std::fprintf(stderr, "no row %s\n", qPrintable(name));
                return 1;
            }
            // A snapshot of the output count. The wait below ends only when a newer output exists
            // and has played at least one frame; the `||` reads `last()` only after that new
            // output exists.
            const int made = outputs->created();
            QElapsedTimer clock;
            clock.start();
            ui::testing::tapRow(root->tableViewFilesndFolder(), row);
            while (outputs->created() == made || outputs->last()->playedFrames() == 0) {
                QApplication::processEvents();
                // After 10 s without sound, the benchmark exits with 1 rather than hanging.
                if (clock.elapsed() > 10000) {
                    std::fprintf(stderr, "nothing played for %s\n", qPrintable(name));
                    return 1;
                }
            }
            ours.push_back(clock.nsecsElapsed() / 1e6);
            delegate.viewController = nullptr;
            delegate.navController = nullptr;

            clock.restart();
            if (!decodeFirst50ms(home.doc(name))) {
                std::fprintf(stderr, "FFmpeg could not decode %s\n", qPrintable(name));
                return 1;
            }
            reference.push_back(clock.nsecsElapsed() / 1e6);
        }
        // `median` picks the middle of the seven sorted times, index 3. A ratio above 1 means the
        // app is slower; for example 30.0 ms against 12.0 ms prints 2.50.
        const double o = benchref::median(ours), r = benchref::median(reference);
        std::printf("%-10s %14.1f %20.1f %8.2f\n", qPrintable(name), o, r, o / r);
        std::fflush(stdout);
    }
    return 0;
}
