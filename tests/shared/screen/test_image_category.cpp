/*
 * Checks ImageCategory's static image helpers on tiny ARGB32 premultiplied images built by square
 * and halfShape. Pixels are read back through at, which converts to non-premultiplied ARGB32 so
 * colour channels compare directly even where alpha is partial. Expected colours allow a margin of
 * a few units where blending rounds.
 */
#include "shared/ImageCategory.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace {

QImage square(const QColor &color, int side = 4)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

// Left half opaque in colour, right half transparent.
QImage halfShape(const QColor &color)
{
    QImage image(4, 4, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter(&image).fillRect(0, 0, 2, 4, color);
    return image;
}

QRgb at(const QImage &image, int x, int y)
{
    return image.convertToFormat(QImage::Format_ARGB32).pixel(x, y);
}

} // namespace

TEST(ImageCategory, ImageWithColorIsOneAccentPointWhateverColourIsGiven)
{
    // An invalid QColor is passed as well, and the pixel must still be the same fixed colour, so
    // the argument has no effect on the result.
    for (const QColor &given : {QColor(Qt::blue), QColor()}) {
        const QImage image = ImageCategory::imageWithColor(given);
        // The size is scaled by devicePixelRatio, so the single point may span several pixels.
        EXPECT_EQ(image.size(), QSize(1, 1) * image.devicePixelRatio());
        EXPECT_EQ(at(image, 0, 0), qRgba(0xea, 0x35, 0x42, 0xff));
    }
}

TEST(ImageCategory, TintedWithoutColourIsTheImageItself)
{
    const QImage image = halfShape(Qt::green);
    // An equal cacheKey means the same image data is returned, not a tinted copy.
    EXPECT_EQ(ImageCategory::imageTintedWithColor(image, QColor(), 0.5).cacheKey(), image.cacheKey());
}

TEST(ImageCategory, TintKeepsTheShapeAndBlendsByFraction)
{
    const QImage shape = halfShape(QColor(0, 0, 255));
    // Destination-in: the colour only where the image is, nothing of the image's own colour.
    const QImage plain = ImageCategory::imageTintedWithColor(shape, QColor(255, 0, 0));
    EXPECT_EQ(at(plain, 0, 0), qRgba(255, 0, 0, 255));
    EXPECT_EQ(qAlpha(at(plain, 3, 0)), 0);
    // Source-atop at half opacity: halfway between the colour and the image, shape kept.
    const QImage half = ImageCategory::imageTintedWithColor(shape, QColor(255, 0, 0), 0.5);
    // Pixel (1,1) lies in the opaque blue half, so 50% red over blue gives about 128 red and 127
    // blue.
    const QRgb mixed = at(half, 1, 1);
    EXPECT_NEAR(qRed(mixed), 128, 2);
    EXPECT_NEAR(qBlue(mixed), 127, 2);
    EXPECT_EQ(qAlpha(mixed), 255);
    // Column 2 is in the transparent half, which must stay clear after tinting.
    EXPECT_EQ(qAlpha(at(half, 2, 1)), 0);
}

TEST(ImageCategory, TintImageMultipliesTheColourThroughTheMask)
{
    const QImage grey = square(QColor(128, 128, 128));
    const QImage tinted = ImageCategory::tintImage(grey, QColor(255, 0, 0));
    const QRgb pixel = at(tinted, 2, 2);
    EXPECT_NEAR(qRed(pixel), 128, 2); // 255 * 128 / 255
    EXPECT_EQ(qGreen(pixel), 0);
    EXPECT_EQ(qBlue(pixel), 0);
    // halfShape leaves columns 2 and 3 transparent, so (3,3) lies outside the mask.
    EXPECT_EQ(qAlpha(at(ImageCategory::tintImage(halfShape(Qt::white), Qt::red), 3, 3)), 0)
        << "outside the mask stays clear";
}

TEST(ImageCategory, MusicGradientRunsFromStartToEndColour)
{
    const QImage image = ImageCategory::imageWithMusicGradient(QColor(255, 0, 0), QColor(0, 0, 255));
    const qreal scale = image.devicePixelRatio();
    // Expected to be 320 by 44 points; the opposite corners are checked against the end colours
    // within 5 units.
    EXPECT_EQ(image.size(), QSize(320, 44) * scale);
    const QRgb first = at(image, 0, 0);
    const QRgb last = at(image, image.width() - 1, image.height() - 1);
    EXPECT_GT(qRed(first), 250);
    EXPECT_LT(qBlue(first), 5);
    EXPECT_LT(qRed(last), 5);
    EXPECT_GT(qBlue(last), 250);
}
