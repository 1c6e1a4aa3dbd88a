#pragma once

#include <QImage>
#include <QWidget>

namespace testsupport {

// How many pixels of a widget, as drawn, are exactly colour (a colour nothing else on it uses,
// so any such pixel comes from what is looked for).
inline int pixelsOf(QWidget *widget, QRgb colour)
{
    const QImage drawn = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            count += drawn.pixel(x, y) == colour ? 1 : 0;
    return count;
}

} // namespace testsupport
