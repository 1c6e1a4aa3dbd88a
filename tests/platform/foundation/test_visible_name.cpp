/*
 * Tests visibleName on a table of names. Each control character becomes one U+FFFD, including DEL,
 * U+0085 and the line and paragraph separators, while markup, accented letters, CJK and emoji stay
 * as they are. No result may contain a newline.
 */
#include "platform/foundation/VisibleName.h"

#include <gtest/gtest.h>

using foundation::visibleName;

TEST(VisibleName, ControlCharactersShowAsTheReplacementCharacterAndTheRestStays)
{
    struct Case {
        QString name;
        QString shown;
    };
    const Case cases[] = {
        {"Take 1.m4a", "Take 1.m4a"},
        {"<img src=\"x.png\"> & <b>", "<img src=\"x.png\"> & <b>"}, // markup is text, left to plain-text widgets
        {"Ünïcødé 録音 🎤.caf", "Ünïcødé 録音 🎤.caf"},
        {"two\nlines.m4a", "two\uFFFDlines.m4a"},
        {"\r\n\t", "\uFFFD\uFFFD\uFFFD"},
        {QString(QChar(0)) + "nul", "\uFFFDnul"},
        {"esc\x1b[31m", "esc\uFFFD[31m"},
        {"del\x7f", "del\uFFFD"},
        {"next\u0085line\u2028sep\u2029para", "next\uFFFDline\uFFFDsep\uFFFDpara"},
        {"", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(visibleName(c.name), c.shown) << c.name.toStdString();
        // Checked apart from the table, so any case's output is tested for a newline.
        EXPECT_FALSE(visibleName(c.name).contains(QLatin1Char('\n')));
    }
}
