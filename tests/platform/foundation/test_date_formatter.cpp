/*
 * Checks DateFormatter output across locales, time zones and patterns, with locale and zone taken
 * from the TestEnvironment's environment; each case changes them before building a formatter. It
 * also checks that localizedStandardCompare sorts names case-insensitively, compares digit runs by
 * value, and is antisymmetric.
 */
#include "platform/foundation/DateFormatter.h"
#include "support/TestEnvironment.h"

#include <QTimeZone>
#include <gtest/gtest.h>

#include <algorithm>

using foundation::DateFormatter;
using foundation::localizedStandardCompare;

TEST(DateFormatter, PatternsLocalesAndZones)
{
    testsupport::TestEnvironment env;
    const QDateTime evening(QDate(2027, 2, 3), QTime(21, 5, 0), QTimeZone("UTC"));
    const QDateTime morning(QDate(2027, 2, 3), QTime(9, 5, 7), QTimeZone("UTC"));
    struct Case {
        const char *locale;
        const char *zone;
        QDateTime date;
        const char *pattern;
        QString expected;
    };
    // Tokyo is UTC+9, so 21:05 UTC on 3 Feb becomes 06:05 AM on 4 Feb. New York in February is
    // UTC−5, so 09:05 UTC becomes 04:05. "hh" with "a" gives 12-hour time, while "HH" gives
    // 24-hour time.
    const Case cases[] = {
        {"en_US", "UTC", evening, "dd MMM,yyyy | hh:mm a", "03 Feb,2027 | 09:05 PM"},
        {"en_US", "UTC", morning, "dd_MMM_yyyy_HH-mm-ss", "03_Feb_2027_09-05-07"},
        {"en_US", "Asia/Tokyo", evening, "dd MMM,yyyy | hh:mm a", "04 Feb,2027 | 06:05 AM"},
        {"en_US", "America/New_York", morning, "HH:mm", "04:05"},
        {"de_DE", "UTC", morning, "dd MMMM yyyy", "03 Februar 2027"},
        {"fr_FR", "UTC", morning, "EEEE", "mercredi"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.zone + " " + c.pattern);
        env.env().localeId = c.locale;
        env.env().timeZoneId = c.zone;
        EXPECT_EQ(DateFormatter(c.pattern).stringFromDate(c.date), c.expected);
    }
    env.env().localeId = "de_DE";
    env.env().timeZoneId = "UTC";
    const QString de = DateFormatter("MMM").stringFromDate(QDateTime(QDate(2027, 3, 3), QTime(12, 0), QTimeZone("UTC")));
    // Only the prefix is checked, since the German short form of March may appear with or without
    // a trailing period or as a longer word.
    EXPECT_TRUE(de.startsWith("Mär")) << de.toStdString();
    // An invalid date formats to an empty string, not to some default date.
    EXPECT_TRUE(DateFormatter("yyyy").stringFromDate(QDateTime()).isEmpty());
}

TEST(LocalizedStandardCompare, OrdersLikeAFileBrowser)
{
    testsupport::TestEnvironment env;
    QStringList names{"Take10", "take2", "Take9", "b", "A", "Take1", "a"};
    std::sort(names.begin(), names.end(),
              [](const QString &x, const QString &y) { return localizedStandardCompare(x, y) < 0; });
    // Numeric comparison puts Take10 right after Take9, where plain string order would put it
    // before take2.
    EXPECT_EQ(names.indexOf("Take9") + 1, names.indexOf("Take10"));
    EXPECT_LT(names.indexOf("Take1"), names.indexOf("take2"));
    EXPECT_LT(names.indexOf("take2"), names.indexOf("Take9"));
    EXPECT_LT(names.indexOf("A"), names.indexOf("b"));
    EXPECT_LT(names.indexOf("a"), names.indexOf("b"));

    struct Case {
        const char *a, *b;
        int sign;
    };
    const Case cases[] = {
        {"Take9", "Take10", -1}, {"take10", "Take9", 1},  {"apple", "Banana", -1}, {"Recording 2", "recording 11", -1},
        {"x", "x", 0},           {"file007", "file7", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        const int r = localizedStandardCompare(c.a, c.b);
        // For a zero-sign row, the result must be zero exactly when the strings are identical. So
        // "file007" and "file7" must compare as unequal even though their numbers match.
        if (c.sign == 0)
            EXPECT_EQ(r == 0 ? 0 : 1, QString(c.a) == QString(c.b) ? 0 : 1);
        else
            EXPECT_EQ(r < 0 ? -1 : 1, c.sign);
        // Swapping the arguments must give the exact negation, not just the opposite sign.
        EXPECT_EQ(localizedStandardCompare(c.b, c.a), -r) << "antisymmetric";
    }
}
