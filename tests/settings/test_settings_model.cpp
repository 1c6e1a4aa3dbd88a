/*
 * Drives SettingsModel's static readers and writers against the store that the TestEnvironment
 * member sets up for each test. It checks results both in memory and through a second UserDefaults
 * opened on the defaults file. Writers must store strings or booleans and flush, so each check
 * re-reads the file through onDisk instead of trusting the shared store. Readers are fed absent,
 * malformed and foreign-typed values to pin down their exact matching and fallback rules. Slider
 * handlers and row builders are checked for snapping and clamping, and for writing the resulting
 * value back.
 */
#include "settings/SettingsModel.h"
#include "shared/AppState.h"

#include "platform/foundation/Environment.h"
#include "platform/foundation/UserDefaults.h"
#include "shared/SettingsKeys.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

using foundation::UserDefaults;

class SettingsModelTest : public ::testing::Test {
protected:
    // The store SettingsModel reads and writes; tests seed it directly to stand for values written
    // elsewhere.
    UserDefaults &store() { return UserDefaults::standard(); }
    // What a later launch reads from the file: proves the store was flushed.
    UserDefaults onDisk() { return UserDefaults(foundation::Environment::current().defaultsFile); }

    // A member, so it is set up before each test body and torn down after; store() and onDisk()
    // depend on it.
    testsupport::TestEnvironment env;
};

TEST_F(SettingsModelTest, FormatSegmentsStoreBothStringsAndFlush)
{
    // Index 3 also stores wav but expects mp3 false, so isMp3Mode must follow the stored segment
    // count, not the type string.
    const struct {
        int index;
        const char *type, *count;
        bool mp3;
    } cases[] = {
        {0, "m4a", "0", false}, {1, "wav", "1", true},  {2, "caf", "2", false},
        {3, "wav", "3", false}, {4, "mp4", "4", false}, {5, "aac", "5", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.index);
        SettingsModel::changeFileType(c.index);
        // A fresh UserDefaults read from the file after each change proves changeFileType flushed;
        // reading store() would pass even without a flush.
        const UserDefaults disk = onDisk();
        // Both values are compared as QString variants, so storing the count as an integer would
        // fail here.
        EXPECT_EQ(disk.objectForKey(SettingsKeys::AudioFileType), QVariant(QString(c.type)));
        EXPECT_EQ(disk.objectForKey(SettingsKeys::AudioSegmentCount), QVariant(QString(c.count)));
        EXPECT_EQ(SettingsModel::audioFileType(), c.type);
        EXPECT_EQ(SettingsModel::isMp3Mode(), c.mp3);
        EXPECT_EQ(SettingsModel::formatSegmentIndex(), c.index);
    }

    // Out of range: nothing written, the store still flushed.
    for (int index : {-1, 6, 100}) {
        SettingsModel::changeFileType(4);
        // Index 4 first gives known values on disk; Pending is set only in memory, so finding it
        // in the file shows the out-of-range call still flushed.
        store().setString("Pending", QString::number(index));
        SettingsModel::changeFileType(index);
        const UserDefaults disk = onDisk();
        EXPECT_EQ(disk.stringForKey("Pending"), QString::number(index));
        // The file still holds index 4's values, so -1, 6 and 100 write neither key.
        EXPECT_EQ(disk.stringForKey(SettingsKeys::AudioFileType), "mp4");
        EXPECT_EQ(disk.stringForKey(SettingsKeys::AudioSegmentCount), "4");
    }
}

TEST_F(SettingsModelTest, QualitySegmentsStoreBothStringsAndFlush)
{
    // typeIndex is stored as a string, and an in-range index must come back unchanged from both
    // qualityIndex and qualitySegmentIndex.
    const struct {
        int index;
        const char *type, *typeIndex;
        SettingsModel::Quality quality;
    } cases[] = {
        {0, "High", "0", SettingsModel::Quality::High},
        {1, "Medium", "1", SettingsModel::Quality::Medium},
        {2, "Low", "2", SettingsModel::Quality::Low},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.index);
        SettingsModel::changeQuality(c.index);
        const UserDefaults disk = onDisk();
        EXPECT_EQ(disk.objectForKey(SettingsKeys::AudioQualityType), QVariant(QString(c.type)));
        EXPECT_EQ(disk.objectForKey(SettingsKeys::AudioQualityTypeIndex), QVariant(QString(c.typeIndex)));
        EXPECT_EQ(SettingsModel::qualityType(), c.quality);
        EXPECT_EQ(SettingsModel::qualityIndex(), c.index);
        EXPECT_EQ(SettingsModel::qualitySegmentIndex(), c.index);
    }
    // Index 3 is past the three quality segments: Pending reaches disk, but the type stays Low
    // from the last case.
    store().setString("Pending", "x");
    SettingsModel::changeQuality(3);
    EXPECT_EQ(onDisk().stringForKey("Pending"), "x");
    EXPECT_EQ(onDisk().stringForKey(SettingsKeys::AudioQualityType), "Low");
}

TEST_F(SettingsModelTest, QualityReadersMatchExactly)
{
    // Only an exact, case-sensitive Low or Medium selects those qualities; absent, lower-case,
    // trailing-space and empty values all fall back to High.
    const struct {
        QVariant stored; // invalid: absent
        SettingsModel::Quality recorder;
    } types[] = {
        {QVariant(), SettingsModel::Quality::High}, {"Low", SettingsModel::Quality::Low},
        {"Medium", SettingsModel::Quality::Medium}, {"low", SettingsModel::Quality::High},
        {"Medium ", SettingsModel::Quality::High},  {"", SettingsModel::Quality::High},
    };
    for (const auto &t : types) {
        SCOPED_TRACE(t.stored.toString().toStdString());
        if (t.stored.isValid())
            store().setObject(SettingsKeys::AudioQualityType, t.stored);
        else
            store().removeObject(SettingsKeys::AudioQualityType);
        EXPECT_EQ(SettingsModel::qualityType(), t.recorder);
    }

    // The two readers parse differently: "01" gives segment 1 but MP3 quality 2, "7" gives MP3
    // quality 2 but segment -1, and absent or "x" give 2 and 0.
    const struct {
        QVariant stored;
        int mp3;     // MP3 encoder quality
        int segment; // settings segment shown
    } indexes[] = {
        {QVariant(), 2, 0}, {"0", 0, 0}, {"1", 1, 1}, {"2", 2, 2}, {"01", 2, 1}, {"7", 2, -1}, {"x", 2, 0},
    };
    for (const auto &i : indexes) {
        SCOPED_TRACE(i.stored.toString().toStdString());
        if (i.stored.isValid())
            store().setObject(SettingsKeys::AudioQualityTypeIndex, i.stored);
        else
            store().removeObject(SettingsKeys::AudioQualityTypeIndex);
        EXPECT_EQ(SettingsModel::qualityIndex(), i.mp3);
        EXPECT_EQ(SettingsModel::qualitySegmentIndex(), i.segment);
    }
}

TEST_F(SettingsModelTest, ReadersOfAFreshStore)
{
    // With nothing stored, the file type reads m4a at segment 0, switches read false and the steps
    // read 0.
    EXPECT_EQ(SettingsModel::audioFileType(), "m4a");
    EXPECT_FALSE(SettingsModel::isMp3Mode());
    EXPECT_EQ(SettingsModel::formatSegmentIndex(), 0);
    EXPECT_FALSE(SettingsModel::automaticNaming());
    EXPECT_EQ(SettingsModel::rewindStep(), 0.0f);
    EXPECT_EQ(SettingsModel::forwardStep(), 0.0f);
    EXPECT_FALSE(SettingsModel::iCloudSync());
    EXPECT_FALSE(store().boolForKey(SettingsKeys::ORIENTATION));
    EXPECT_FALSE(store().boolForKey(SettingsKeys::Iclound));

    // Values as other writers may have stored them.
    store().setString(SettingsKeys::AUDIO, "YES");
    // An integer 1 for iCloudSync reads as true, the string "15" reads as 15 for the rewind step,
    // and an integer segment count of 1 turns MP3 mode on.
    store().setInteger(SettingsKeys::iCloudSync, 1);
    store().setString(SettingsKeys::RewindSong, "15");
    store().setInteger(SettingsKeys::AudioSegmentCount, 1);
    EXPECT_TRUE(SettingsModel::automaticNaming());
    EXPECT_TRUE(SettingsModel::iCloudSync());
    EXPECT_EQ(SettingsModel::rewindStep(), 15.0f);
    EXPECT_TRUE(SettingsModel::isMp3Mode());
    // The string "01" does not count as 1 for MP3 mode, so the count has to match exactly.
    store().setString(SettingsKeys::AudioSegmentCount, "01");
    EXPECT_FALSE(SettingsModel::isMp3Mode());
}

TEST_F(SettingsModelTest, SwitchesStoreBooleansAndFlush)
{
    SettingsModel::setAutomaticNaming(true);
    SettingsModel::setICloudSync(true);
    SettingsModel::setOrientation(true);
    // Cleared first, so the true checked afterwards can only come from hideShowiClound.
    AppState::current().containerCopyRequested = false;
    SettingsModel::hideShowiClound(true); // the switch on hides: stores NO
    EXPECT_TRUE(AppState::current().containerCopyRequested) << "the root screen is asked to copy";
    UserDefaults disk = onDisk();
    EXPECT_EQ(disk.objectForKey(SettingsKeys::AUDIO), QVariant(true));
    EXPECT_EQ(disk.objectForKey(SettingsKeys::iCloudSync), QVariant(true));
    EXPECT_EQ(disk.objectForKey(SettingsKeys::ORIENTATION), QVariant(true));
    // Iclound holds the inverse of the switch.
    EXPECT_EQ(disk.objectForKey(SettingsKeys::Iclound), QVariant(false));
    SettingsModel::hideShowiClound(false);
    SettingsModel::setICloudSync(false);
    // Turning the switch off stores true again, and that value must also reach the file.
    EXPECT_TRUE(onDisk().boolForKey(SettingsKeys::Iclound));
    EXPECT_FALSE(onDisk().boolForKey(SettingsKeys::iCloudSync));
}

TEST_F(SettingsModelTest, SlidersSnapToStepsOfFive)
{
    const struct {
        double moved, stored;
    } cases[] = {
        {7.4, 5}, {7.5, 10},   {57.5, 60}, {12.4, 10}, {12.5, 15}, {60, 60},
        {5, 5},   {32.49, 30}, {0, 5},     {-3, 5},    {75, 60}, // outside the slider's range: clamped first
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.moved);
        // Both sliders follow the same rule, and each returns the value it stores, which the file
        // must then hold.
        EXPECT_EQ(SettingsModel::rewindSliderChange(c.moved), float(c.stored));
        EXPECT_EQ(SettingsModel::forwardSliderChange(c.moved), float(c.stored));
        const UserDefaults disk = onDisk();
        EXPECT_EQ(disk.floatForKey(SettingsKeys::RewindSong), float(c.stored));
        EXPECT_EQ(disk.floatForKey(SettingsKeys::ForwardSong), float(c.stored));
    }
}

TEST_F(SettingsModelTest, BuildingARowStoresTheClampedValue)
{
    // Absent: becomes 5 once the row is built.
    EXPECT_EQ(SettingsModel::buildRewindRow(), 5.0f);
    EXPECT_EQ(SettingsModel::buildForwardRow(), 5.0f);
    // Checked in the file, so the default 5 must have been flushed, not only returned.
    EXPECT_EQ(onDisk().floatForKey(SettingsKeys::RewindSong), 5.0f);
    EXPECT_EQ(onDisk().floatForKey(SettingsKeys::ForwardSong), 5.0f);

    const struct {
        float stored, built;
    } cases[] = {{20, 20}, {7.3f, 7.3f}, {99, 60}, {-4, 5}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        store().setFloat(SettingsKeys::ForwardSong, c.stored);
        EXPECT_EQ(SettingsModel::buildForwardRow(), c.built);
        EXPECT_EQ(onDisk().floatForKey(SettingsKeys::ForwardSong), c.built);
    }
}

} // namespace
