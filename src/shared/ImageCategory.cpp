/*
 * Draws small images for the app's look with QPainter on transparent ARGB32 premultiplied canvases
 * from blank, which turns a size in points and a scale into whole pixels. Tinted images keep the
 * source's size in points. tintImage also keeps the source's scale, while imageTintedWithColor and
 * the other makers use screenScale.
 */
#include "shared/ImageCategory.h"

#include "platform/ui/look/Color.h"
#include "shared/Utility.h"

#include <QGuiApplication>
#include <QLinearGradient>

#include <algorithm>
#include <QPainter>
#include <QScreen>

#include <cmath>

namespace {

QImage blank(const QSizeF &points, qreal scale)
{
    // Rounds up and never goes below 1 pixel: 10.5 points at scale 2 give 21 pixels, and 0.2
    // points at scale 1 give 1.
    const QSize pixels(std::max(1, int(std::ceil(points.width() * scale))),
                       std::max(1, int(std::ceil(points.height() * scale))));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    return image;
}

QSizeF pointSize(const QImage &image)
{
    // A 60 x 60 pixel image at ratio 2 measures 30 x 30 points, the size the painting rectangles
    // use.
    return QSizeF(image.size()) / image.devicePixelRatio();
}

} // namespace

qreal ImageCategory::screenScale()
{
    // When the application object is not a QGuiApplication, primaryScreen is not asked and the
    // scale falls back to 1.0.
    const QScreen *screen = qobject_cast<QGuiApplication *>(QCoreApplication::instance())
                                ? QGuiApplication::primaryScreen()
                                : nullptr;
    return screen ? screen->devicePixelRatio() : 1.0;
}

QImage ImageCategory::imageWithColor(const QColor &)
{
    QImage image = blank(QSizeF(1, 1), screenScale());
    image.fill(ui::Colors::accent());
    return image;
}

QImage ImageCategory::tintImage(const QImage &image, const QColor &color)
{
    if (image.isNull())
        return image;
    QImage out = blank(pointSize(image), image.devicePixelRatio());
    const QRectF rect(QPointF(0, 0), pointSize(image));
    QPainter painter(&out);
    painter.drawImage(rect, image);
    // SourceIn keeps the colour only where the drawn image has alpha. Multiply then lays the
    // image's shading back over that colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(rect, color);
    painter.setCompositionMode(QPainter::CompositionMode_Multiply);
    painter.drawImage(rect, image);
    return out;
}

QImage ImageCategory::imageTintedWithColor(const QImage &image, const QColor &color, double fraction)
{
    if (!color.isValid() || image.isNull())
        return image;
    QImage out = blank(pointSize(image), screenScale());
    const QRectF rect(QPointF(0, 0), pointSize(image));
    QPainter painter(&out);
    painter.fillRect(rect, color);
    // DestinationIn cuts the filled colour down to the image's alpha. SourceAtop then draws the
    // image only inside that shape, with the opacity capped at 1.
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.drawImage(rect, image);
    if (fraction > 0.0) {
        painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        painter.setOpacity(std::min(1.0, fraction));
        painter.drawImage(rect, image);
    }
    return out;
}

QImage ImageCategory::imageWithMusicGradient(const QColor &start, const QColor &end)
{
    QImage out = blank(QSizeF(320, 44), screenScale());
    QLinearGradient gradient(QPointF(0, 0), QPointF(320, 44));
    gradient.setColorAt(0, start);
    gradient.setColorAt(1, end);
    gradient.setSpread(QGradient::PadSpread);
    QPainter painter(&out);
    painter.fillRect(QRectF(0, 0, 320, 44), gradient);
    return out;
}
