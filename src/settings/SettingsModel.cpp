/*
 * Stores the settings screen's choices in the standard user-defaults store and reads them back.
 * The two segment tables map a segmented-control index to the pair of strings written for it.
 * Readers turn the stored strings back into indices or enums, with fixed fallbacks. A slider write
 * is clamped, then snapped, then stored as a float; the row builders clamp the stored value but do
 * not snap it. Each writer calls synchronize right after its writes.
 */
#include "settings/SettingsModel.h"

#include "platform/foundation/UserDefaults.h"
#include "shared/AppState.h"
#include "shared/SettingsKeys.h"

#include <cmath>

namespace {

// Each access fetches the shared standard store, so nothing here is cached between calls.
foundation::UserDefaults &store()
{
    return foundation::UserDefaults::standard();
}

// The integer value of a stored text, as the store reads it; fallback outside 0..count-1.
int indexIn(const QString &key, int count)
{
    // For example, a stored 3 with count 6 gives 3, while 6 or a negative value gives -1.
    const qint64 v = store().integerForKey(key);
    return v >= 0 && v < count ? int(v) : -1;
}

float storeSlider(const QString &key, double value)
{
    // The value is narrowed to float before it is stored, so the value returned to the caller is
    // the one that was written.
    const float stored = float(value);
    store().setFloat(key, stored);
    store().synchronize();
    return stored;
}

} // namespace

const QList<SettingsModel::FormatSegment> &SettingsModel::formatSegments()
{
    static const QList<FormatSegment> segments = {
        {QStringLiteral("m4a"), QStringLiteral("0")}, {QStringLiteral("wav"), QStringLiteral("1")}, // MP3
        {QStringLiteral("caf"), QStringLiteral("2")}, {QStringLiteral("wav"), QStringLiteral("3")},
        {QStringLiteral("mp4"), QStringLiteral("4")}, {QStringLiteral("aac"), QStringLiteral("5")},
    };
    return segments;
}

const QList<SettingsModel::QualitySegment> &SettingsModel::qualitySegments()
{
    static const QList<QualitySegment> segments = {
        {QStringLiteral("High"), QStringLiteral("0")},
        {QStringLiteral("Medium"), QStringLiteral("1")},
        {QStringLiteral("Low"), QStringLiteral("2")},
    };
    return segments;
}

QString SettingsModel::audioFileType()
{
    const QString type = store().stringForKey(SettingsKeys::AudioFileType);
    return type.isEmpty() ? QStringLiteral("m4a") : type;
}

bool SettingsModel::isMp3Mode()
{
    return store().stringForKey(SettingsKeys::AudioSegmentCount) == QLatin1String("1");
}

int SettingsModel::formatSegmentIndex()
{
    return indexIn(SettingsKeys::AudioSegmentCount, int(formatSegments().size()));
}

SettingsModel::Quality SettingsModel::qualityType()
{
    const QString type = store().stringForKey(SettingsKeys::AudioQualityType);
    if (type == QLatin1String("Low"))
        return Quality::Low;
    if (type == QLatin1String("Medium"))
        return Quality::Medium;
    return Quality::High;
}

int SettingsModel::qualityIndex()
{
    const QString index = store().stringForKey(SettingsKeys::AudioQualityTypeIndex);
    if (index == QLatin1String("0"))
        return 0;
    if (index == QLatin1String("1"))
        return 1;
    return 2;
}

int SettingsModel::qualitySegmentIndex()
{
    return indexIn(SettingsKeys::AudioQualityTypeIndex, int(qualitySegments().size()));
}

bool SettingsModel::automaticNaming()
{
    return store().boolForKey(SettingsKeys::AUDIO);
}
float SettingsModel::rewindStep()
{
    return store().floatForKey(SettingsKeys::RewindSong);
}
float SettingsModel::forwardStep()
{
    return store().floatForKey(SettingsKeys::ForwardSong);
}
bool SettingsModel::iCloudSync()
{
    return store().boolForKey(SettingsKeys::iCloudSync);
}

void SettingsModel::changeFileType(int index)
{
    // The bounds check guards at() against indices such as -1 or 6.
    if (index >= 0 && index < formatSegments().size()) {
        const FormatSegment &s = formatSegments().at(index);
        store().setString(SettingsKeys::AudioFileType, s.audioFileType);
        store().setString(SettingsKeys::AudioSegmentCount, s.audioSegmentCount);
    }
    store().synchronize();
}

void SettingsModel::changeQuality(int index)
{
    if (index >= 0 && index < qualitySegments().size()) {
        const QualitySegment &s = qualitySegments().at(index);
        store().setString(SettingsKeys::AudioQualityType, s.audioQualityType);
        store().setString(SettingsKeys::AudioQualityTypeIndex, s.audioQualityTypeIndex);
    }
    store().synchronize();
}

void SettingsModel::setAutomaticNaming(bool on)
{
    store().setBool(SettingsKeys::AUDIO, on);
    store().synchronize();
}

void SettingsModel::setICloudSync(bool on)
{
    store().setBool(SettingsKeys::iCloudSync, on);
    store().synchronize();
}

void SettingsModel::setOrientation(bool on)
{
    store().setBool(SettingsKeys::ORIENTATION, on);
    store().synchronize();
}

void SettingsModel::hideShowiClound(bool switchOn)
{
    AppState::current().containerCopyRequested = true; // the root screen copies the container once
    // The value is stored inverted, so turning the switch on writes false.
    store().setBool(SettingsKeys::Iclound, !switchOn);
    store().synchronize();
}

double SettingsModel::snapSliderValue(double v)
{
    // Rounds half up to a multiple of 5: 17 gives trunc(3.9)*5 = 15, and 17.5 gives trunc(4)*5 =
    // 20. After clamping, the result stays within 5..60, because 60 gives trunc(12.5)*5 = 60.
    return std::trunc((v + kSliderStep / 2) / kSliderStep) * kSliderStep;
}

double SettingsModel::clampSliderValue(double v)
{
    // For example, 3 or negative infinity gives 5, and 70 or positive infinity gives 60.
    if (!(v >= kSliderMinimum)) // NaN too
        return kSliderMinimum;
    return v > kSliderMaximum ? kSliderMaximum : v;
}

float SettingsModel::rewindSliderChange(double v)
{
    // The order matters: 2 clamps to 5 and stays 5, whereas snapping it first would give 0.
    return storeSlider(SettingsKeys::RewindSong, snapSliderValue(clampSliderValue(v)));
}

float SettingsModel::forwardSliderChange(double v)
{
    return storeSlider(SettingsKeys::ForwardSong, snapSliderValue(clampSliderValue(v)));
}

float SettingsModel::buildRewindRow()
{
    // There is no snapping here: an absent key reads 0 and is stored back as 5, while a stored 12
    // stays 12.
    return storeSlider(SettingsKeys::RewindSong, clampSliderValue(rewindStep()));
}

float SettingsModel::buildForwardRow()
{
    return storeSlider(SettingsKeys::ForwardSong, clampSliderValue(forwardStep()));
}
