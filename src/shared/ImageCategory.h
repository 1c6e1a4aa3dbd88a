#pragma once

#include <QColor>
#include <QImage>

// Image helpers of the app's look. Images are ARGB32 premultiplied at the screen's scale
// (devicePixelRatio), sizes in points.
class ImageCategory {
public:
    // One point of the accent colour (ui::Colors::accent()); the colour given is not used.
    static QImage imageWithColor(const QColor &unused = QColor());
    // The colour through the image as a mask, then the image multiplied over it.
    static QImage tintImage(const QImage &image, const QColor &color);
    // No colour: the image itself. Otherwise the colour in the image's shape (destination-in),
    // and for a fraction above 0 the image once more over it (source-atop) at that opacity.
    static QImage imageTintedWithColor(const QImage &image, const QColor &color, double fraction = 0.0);
    // 320 x 44 points, a linear gradient from start at (0, 0) to end at (320, 44), padded.
    static QImage imageWithMusicGradient(const QColor &start, const QColor &end);

    // The scale images are made at: the primary screen's, 1 without a screen.
    static qreal screenScale();
};
