/*
 * Tests the keypad's parts on their own: the style provider's lookup and replacement of styles, a
 * circular key's copy of its style, its pressed colours and its font, and the filling of an entry
 * dot. styleOf gives each style its own selected colours, so a test can tell the pressed state
 * from the normal one by colour alone.
 */
#include "passcode/PasscodeButtonStyleProvider.h"
#include "passcode/PasscodeCircularButton.h"
#include "passcode/PasscodeCircularView.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace {

std::shared_ptr<PasscodeButtonStyle> styleOf(QColor line, QColor title)
{
    // The fill is transparent, and yellow, cyan and magenta mark the selected state; these differ
    // from every normal colour the tests pass in.
    auto style = std::make_shared<PasscodeButtonStyle>();
    style->lineColor = line;
    style->titleColor = title;
    style->fillColor = Qt::transparent;
    style->selectedLineColor = Qt::yellow;
    style->selectedTitleColor = Qt::cyan;
    style->selectedFillColor = Qt::magenta;
    return style;
}

TEST(PasscodeButtonStyleProvider, WithoutStylesEveryTypeGetsTheDefault)
{
    PasscodeButtonStyleProvider provider;
    // With no styles stored, every type from 0 to 10 gets the very same default object (shared_ptr
    // equality compares pointers), and none counts as custom.
    for (int type = 0; type <= 10; ++type) {
        EXPECT_EQ(provider.styleForButtonType(type), provider.defaultButtonStyle()) << type;
        EXPECT_FALSE(provider.customStyleExistsForButtonType(type)) << type;
    }
    const auto def = provider.defaultButtonStyle();
    EXPECT_EQ(def->titleColor, QColor(Qt::black));
    EXPECT_EQ(def->lineColor, QColor(Qt::black));
    EXPECT_EQ(def->fillColor.alpha(), 0);
    EXPECT_EQ(def->selectedFillColor, QColor(Qt::black));
    EXPECT_EQ(def->selectedLineColor, QColor(Qt::white));
    EXPECT_EQ(def->selectedTitleColor, QColor(Qt::white));
    // The default has no title font, so keys fall back to the platform's button font.
    EXPECT_FALSE(def->titleFont.has_value());
}

TEST(PasscodeButtonStyleProvider, AStoredStyleReplacesAnEarlierOneForItsTypeOnly)
{
    PasscodeButtonStyleProvider provider;
    auto red = styleOf(Qt::red, Qt::red);
    auto blue = styleOf(Qt::blue, Qt::blue);
    provider.addStyle(red, 5);
    // A second style for type 5 replaces the first instead of sitting beside it; type 4 is
    // untouched.
    provider.addStyle(blue, 5);
    EXPECT_EQ(provider.styleForButtonType(5), blue);
    EXPECT_EQ(provider.styleForButtonType(4), provider.defaultButtonStyle());
    EXPECT_TRUE(provider.customStyleExistsForButtonType(5));
}

TEST(PasscodeCircularButton, CopiesTheStyleAndRestoresExactlyItsColoursWhenReleased)
{
    auto style = styleOf(QColor("#ea3542"), QColor("#112233"));
    // The key takes the style by value, and its tag comes from its title, 7.
    PasscodeCircularButton key(QStringLiteral("7"), QRect(10, 20, 65, 65), *style);
    style->lineColor = Qt::green; // later changes of the style do not reach the key

    EXPECT_EQ(key.tag(), 7);
    EXPECT_EQ(key.text(), "7");
    EXPECT_EQ(key.geometry(), QRect(10, 20, 65, 65));
    EXPECT_EQ(key.circleStrokeColor(), QColor("#ea3542"));
    const auto before = std::make_tuple(key.circleStrokeColor(), key.circleFillColor(), key.currentTitleColor());

    key.show();
    // Pressing shows the selected colours from styleOf; releasing brings back exactly the three
    // colours recorded before the press.
    QTest::mousePress(&key, Qt::LeftButton, {}, key.rect().center());
    EXPECT_TRUE(key.isHighlighted());
    EXPECT_EQ(key.circleStrokeColor(), QColor(Qt::yellow));
    EXPECT_EQ(key.circleFillColor(), QColor(Qt::magenta));
    EXPECT_EQ(key.currentTitleColor(), QColor(Qt::cyan));
    QTest::mouseRelease(&key, Qt::LeftButton, {}, key.rect().center());
    EXPECT_FALSE(key.isHighlighted());
    EXPECT_EQ(std::make_tuple(key.circleStrokeColor(), key.circleFillColor(), key.currentTitleColor()), before);
}

TEST(PasscodeCircularButton, FontFromTheStyleElseThePlatformButtonFont)
{
    auto plain = styleOf(Qt::black, Qt::black);
    PasscodeCircularButton withoutFont(QStringLiteral("1"), QRect(0, 0, 65, 65), *plain);
    // Without a titleFont the key uses the application's font for QPushButton.
    EXPECT_EQ(withoutFont.font(), QApplication::font("QPushButton"));

    auto styled = styleOf(Qt::black, Qt::black);
    QFont big(QStringLiteral("Avenir-Book"));
    big.setPixelSize(35);
    styled->titleFont = big;
    PasscodeCircularButton withFont(QStringLiteral("2"), QRect(0, 0, 65, 65), *styled);
    // A font given in the style wins, keeping its 35-pixel size.
    EXPECT_EQ(withFont.font().pixelSize(), 35);
}

TEST(PasscodeCircularView, FillsAndClears)
{
    // A dot starts empty and keeps its 14 by 14 size through fill and clear.
    PasscodeCircularView dot(QRect(0, 0, 14, 14), Qt::red, Qt::blue);
    EXPECT_FALSE(dot.isFilled());
    dot.fill();
    EXPECT_TRUE(dot.isFilled());
    dot.clear();
    EXPECT_FALSE(dot.isFilled());
    EXPECT_EQ(dot.size(), QSize(14, 14));
}

} // namespace
