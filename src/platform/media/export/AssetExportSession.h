#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <limits>
#include <memory>

namespace media {

// How an export writes its output; a session runs the exporter of its preset.
enum class ExportPreset {
    Passthrough,    // the source's audio packets, copied as they are
    HighestQuality, // the best the output can hold: for audio, the untouched stream (a copy)
    AppleM4A,       // decoded and encoded as AAC into an M4A file, cut to the sample
};

enum class OutputFileType {
    WAVE,            // .wav, linear PCM only
    CoreAudioFormat, // .caf
    AppleM4A,        // .m4a, the ipod flavour of MP4
};

enum class ExportStatus { Unknown, Exporting, Completed, Failed, Cancelled };

// A stretch of the source in seconds; a duration past the end runs to the end.
struct TimeRange {
    double start = 0;
    double duration = std::numeric_limits<double>::infinity();
    static TimeRange fromTo(double from, double to) { return {from, to - from}; }
};

// Writes a time range of an audio file into a new file. The export runs on a worker thread;
// the output is written under a temporary name beside the output path and appears under
// that path only when complete, never replacing a file already there. A failed or cancelled
// export leaves nothing behind.
//
// Copying presets cut linear PCM to the sample; other codecs on packet edges, to within one
// codec frame (each packet whose middle lies in the range is taken). The AppleM4A preset
// decodes any audio FFmpeg reads and cuts the decoded samples exactly.
class AssetExportSession : public QObject {
    Q_OBJECT
public:
    // The presets that can export the file, from what its audio can be copied into; empty
    // when it holds no audio that any output type can take.
    static QList<ExportPreset> exportPresetsCompatibleWithAsset(const QString &sourcePath);

    AssetExportSession(const QString &sourcePath, ExportPreset preset, QObject *parent = nullptr);
    // Cancels an export under way; its completion is not called.
    ~AssetExportSession() override;

    QString sourcePath() const { return m_source; }
    ExportPreset presetName() const { return m_preset; }
    // The output types this session's preset can write the source into (reads the source).
    QList<OutputFileType> supportedFileTypes() const;

    void setOutputPath(const QString &path) { m_output = path; }
    QString outputPath() const { return m_output; }
    void setOutputFileType(OutputFileType type) { m_type = type; }
    OutputFileType outputFileType() const { return m_type; }
    void setTimeRange(const TimeRange &range) { m_range = range; }
    TimeRange timeRange() const { return m_range; }

    using Completion = std::function<void()>;
    // Starts the export, once per session. The completion runs on the main thread when the
    // export has completed, failed or been cancelled (status() tells which), unless this
    // session or the context object is gone by then.
    void exportAsynchronously(Completion completion, QObject *context = nullptr);
    // Stops the export; the partial file is removed and the status becomes Cancelled.
    void cancelExport();

    // Any thread.
    ExportStatus status() const;
    QString error() const;  // why the export failed; empty otherwise
    float progress() const; // 0..1 of the range written

    struct State;

private:
    QString m_source;
    ExportPreset m_preset;
    QString m_output;
    OutputFileType m_type = OutputFileType::AppleM4A;
    TimeRange m_range;
    std::shared_ptr<State> m_state;
};

// File name extension and muxer of an output type.
QString fileExtension(OutputFileType type);
const char *muxerName(OutputFileType type);

} // namespace media
