#pragma once

#include <QList>
#include <QString>

// The settings as stored in the user defaults (foundation::UserDefaults::standard()).
// Nothing is kept in memory: every reader asks the store at the moment of use, every writer
// stores and flushes at once.
class SettingsModel {
public:
    // Format segment: index -> "AudioFileType", "AudioSegmentCount".
    struct FormatSegment {
        QString audioFileType;
        QString audioSegmentCount;
    };
    static const QList<FormatSegment> &formatSegments(); // 6 entries; index 1 is MP3
    // Quality segment: index -> "AudioQualityType", "AudioQualityTypeIndex".
    struct QualitySegment {
        QString audioQualityType;
        QString audioQualityTypeIndex;
    };
    static const QList<QualitySegment> &qualitySegments(); // High, Medium, Low

    enum class Quality { High, Medium, Low };

    // Readers.
    static QString audioFileType();   // stored "AudioFileType"; "m4a" when absent or empty
    static bool isMp3Mode();          // "AudioSegmentCount" is exactly "1"
    static int formatSegmentIndex();  // integer of "AudioSegmentCount"; -1 outside 0..5
    static Quality qualityType();     // "Low", "Medium" exact; anything else High
    static int qualityIndex();        // MP3 quality: "0" -> 0, "1" -> 1, anything else 2
    static int qualitySegmentIndex(); // integer of "AudioQualityTypeIndex"; -1 outside 0..2
    static bool automaticNaming();    // "AUDIO", absent NO
    static float rewindStep();        // "RewindSong", absent 0
    static float forwardStep();       // "ForwardSong", absent 0
    static bool iCloudSync();         // "iCloudSync", absent NO

    // Writers; each flushes the store.
    static void changeFileType(int index); // out of range: writes nothing, still flushes
    static void changeQuality(int index);  // out of range: writes nothing, still flushes
    static void setAutomaticNaming(bool on);
    static void setICloudSync(bool on);
    static void setOrientation(bool on);
    // The hide-iCloud switch: stores the inverse of the switch's state under "Iclound".
    static void hideShowiClound(bool switchOn);

    // Sliders (5..60 seconds in steps of 5).
    static constexpr double kSliderMinimum = 5;
    static constexpr double kSliderMaximum = 60;
    static constexpr double kSliderStep = 5;  // values snap to its multiples
    static double snapSliderValue(double v);  // truncate((v + 2.5) / 5) * 5
    static double clampSliderValue(double v); // into 5..60
    // A slider moved to v: clamps, snaps, stores, flushes; answers the stored value.
    static float rewindSliderChange(double v);
    static float forwardSliderChange(double v);
    // A row being built: the stored value clamped into 5..60, stored back and flushed.
    static float buildRewindRow();
    static float buildForwardRow();
};
