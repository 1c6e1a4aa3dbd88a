/*
 * Loads bundle and file images at a point scale, caches name lookups per device family, tints
 * template images, and puts images on buttons and labels. Image::named resolves a name against the
 * added search paths and then ":/images". It caches the result, a null one included, under the
 * base name plus idiom until a search path changes. The setImage helpers store the Image as a
 * widget property. imageOf reads it back, so tint refreshes, content-mode changes and the
 * aspect-fit resize filter can render the same image again.
 */
#include "platform/ui/look/Image.h"

#include "platform/ui/look/Color.h"
#include "platform/ui/look/Screen.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QLabel>
#include <QPainter>

namespace ui {

namespace {
const char *const kImageProperty = "ui_image";
const char *const kAspectFitProperty = "ui_aspectFit";

// The picture at the largest size inside box that keeps its proportions.
QPixmap aspectFitted(const QPixmap &picture, const QSize &box, qreal dpr)
{
    if (picture.isNull() || box.isEmpty())
        return picture;
    // Worked example: a 50x50-point picture in a 200x100 box fits to 100x100 points. At dpr 2 it
    // is scaled to 200x200 pixels and marked dpr 2, so it still measures 100x100 points.
    const QSizeF fitted = picture.deviceIndependentSize().scaled(QSizeF(box), Qt::KeepAspectRatio);
    QPixmap scaled = picture.scaled((fitted * dpr).toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(dpr);
    return scaled;
}

// Function-local statics: one search list and one cache shared by the whole process.
QStringList &searchPaths()
{
    static QStringList paths;
    return paths;
}

QHash<QString, Image> &cache()
{
    static QHash<QString, Image> images;
    return images;
}

QString baseName(QString name)
{
    for (const char *suffix : {".png", ".svg", ".PNG", ".jpg"})
        if (name.endsWith(QLatin1String(suffix)))
            return name.chopped(int(qstrlen(suffix)));
    return name;
}

QPixmap readPixmap(const QString &path)
{
    QImageReader reader(path);
    const QImage image = reader.read();
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}
// Fits an aspect-fit label's image again when the label's size changes.
class AspectFitFollower : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            if (auto *label = qobject_cast<QLabel *>(watched))
                setImage(label, imageOf(label));
        return false;
    }
};
} // namespace

Image::Image(const QPixmap &pixmap, qreal scale)
    : m_pixmap(pixmap)
    , m_scale(scale > 0 ? scale : 1.0)
{
    // The scale becomes the device pixel ratio, so size() is in points: a 60x60-pixel picture at
    // scale 2 measures 30x30. A scale of zero or below becomes 1.
    m_pixmap.setDevicePixelRatio(m_scale);
}

Image Image::named(const QString &name)
{
    const QString base = baseName(name.trimmed());
    if (base.isEmpty())
        return Image();
    const bool pad = currentIdiom() == Idiom::Pad;
    // The idiom is part of the key because the tablet tries "~ipad" files first, so the same name
    // can resolve differently per idiom.
    const QString key = base + (pad ? QStringLiteral("|pad") : QStringLiteral("|phone"));
    auto found = cache().constFind(key);
    if (found != cache().constEnd()) {
        Image copy = *found;
        // Cached entries carry no name. Each returned copy gets the name exactly as asked,
        // untrimmed and with any suffix.
        copy.m_name = name;
        return copy;
    }

    QStringList dirs = searchPaths();
    dirs << QStringLiteral(":/images");
    QStringList stems;
    if (pad)
        stems << base + QStringLiteral("~ipad");
    stems << base;

    Image result;
    for (const QString &stem : std::as_const(stems)) {
        const struct {
            QString suffix;
            qreal scale;
        } variants[] = {
            {QStringLiteral(".png"), 1.0},
            {QStringLiteral("@2x.png"), 2.0},
            {QStringLiteral("@3x.png"), 3.0},
            {QStringLiteral(".svg"), 1.0},
        };
        for (const auto &variant : variants) {
            for (const QString &dir : std::as_const(dirs)) {
                const QString path = dir + QLatin1Char('/') + stem + variant.suffix;
                if (!QFileInfo::exists(path))
                    continue;
                const QPixmap pixmap = readPixmap(path);
                // An unreadable file is skipped and the search goes on.
                if (pixmap.isNull())
                    continue;
                result = Image(pixmap, variant.scale);
                result.m_path = path;
                break;
            }
            if (!result.isNull())
                break;
        }
        if (!result.isNull())
            break;
    }
    // A miss is cached too, so a missing name is not searched for again until the search paths
    // change.
    cache().insert(key, result);
    result.m_name = name;
    return result;
}

Image Image::fromFile(const QString &path)
{
    // Files read this way have scale 1. An unreadable file also leaves the path empty.
    Image image(readPixmap(path));
    if (!image.isNull())
        image.m_path = path;
    return image;
}

void Image::addSearchPath(const QString &dir)
{
    searchPaths().prepend(dir);
    // Cached results depend on the path list, so any change to it empties the cache.
    cache().clear();
}

void Image::removeSearchPath(const QString &dir)
{
    searchPaths().removeAll(dir);
    cache().clear();
}

QSizeF Image::size() const
{
    if (m_pixmap.isNull())
        return QSizeF();
    return m_pixmap.deviceIndependentSize();
}

Image Image::withRenderingMode(RenderingMode mode) const
{
    Image copy = *this;
    copy.m_mode = mode;
    return copy;
}

bool Image::isTemplate(bool contextDefault) const
{
    switch (m_mode) {
    case RenderingMode::AlwaysTemplate:
        return true;
    case RenderingMode::AlwaysOriginal:
        return false;
    case RenderingMode::Automatic:
        break;
    }
    // Automatic follows the caller's context default, which is false in every call made in this
    // file.
    return contextDefault;
}

QPixmap Image::pixmap(const QColor &tint, bool contextTemplateDefault) const
{
    if (m_pixmap.isNull() || !isTemplate(contextTemplateDefault))
        return m_pixmap;
    QImage mask = m_pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&mask);
    // SourceIn keeps each pixel's alpha and replaces its colour with the tint. An invalid tint
    // uses the accent.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(mask.rect(), tint.isValid() ? tint : Colors::accent());
    painter.end();
    QPixmap tinted = QPixmap::fromImage(mask);
    tinted.setDevicePixelRatio(m_scale);
    return tinted;
}

QIcon Image::icon(const QColor &tint, bool contextTemplateDefault) const
{
    if (isNull())
        return QIcon();
    QIcon icon;
    const QPixmap picture = pixmap(tint, contextTemplateDefault);
    icon.addPixmap(picture, QIcon::Normal);
    icon.addPixmap(picture, QIcon::Active);
    icon.addPixmap(picture, QIcon::Selected);
    // A disabled button shows its image faded, as the platform's buttons do.
    QPixmap faded(picture.size());
    faded.setDevicePixelRatio(picture.devicePixelRatio());
    faded.fill(Qt::transparent);
    {
        QPainter painter(&faded);
        painter.setOpacity(0.35);
        painter.drawPixmap(0, 0, picture);
    }
    icon.addPixmap(faded, QIcon::Disabled);
    return icon;
}

void setImage(QAbstractButton *button, const Image &image)
{
    if (!button)
        return;
    button->setProperty(kImageProperty, QVariant::fromValue(image));
    // The image is stored before drawing so that imageOf, refreshImages and later tint changes can
    // redraw it. The icon size is the image's size in points.
    button->setIcon(image.icon(tintColor(button)));
    if (!image.isNull())
        button->setIconSize(image.size().toSize());
}

void setImage(QLabel *label, const Image &image)
{
    if (!label)
        return;
    label->setProperty(kImageProperty, QVariant::fromValue(image));
    const QPixmap picture = image.pixmap(tintColor(label));
    // Aspect fit scales to the label's contents rectangle, inside its margins, at the label's own
    // device pixel ratio.
    if (label->property(kAspectFitProperty).toBool())
        label->setPixmap(aspectFitted(picture, label->contentsRect().size(), label->devicePixelRatioF()));
    else
        label->setPixmap(picture);
}

void setContentMode(QLabel *label, ContentMode mode)
{
    if (!label)
        return;
    const bool fit = mode == ContentMode::ScaleAspectFit;
    label->setScaledContents(mode == ContentMode::ScaleToFill);
    if (mode != ContentMode::ScaleToFill)
        label->setAlignment(Qt::AlignCenter);
    label->setProperty(kAspectFitProperty, fit);
    // At most one follower per label: findChild finds one installed earlier.
    if (fit && !label->findChild<AspectFitFollower *>(QString(), Qt::FindDirectChildrenOnly))
        label->installEventFilter(new AspectFitFollower(label));
    // Re-applies the stored image so the new mode shows at once.
    setImage(label, imageOf(label));
}

void setBackgroundImage(QAbstractButton *button, const Image &image)
{
    if (!button)
        return;
    // An image without a file path, such as one built from a pixmap or a null image, cannot go
    // into a style sheet and is set as the icon instead.
    if (image.path().isEmpty()) {
        setImage(button, image);
        return;
    }
    // This replaces the button's whole style sheet and does not store the image, so imageOf does
    // not return it.
    button->setStyleSheet(
        QStringLiteral("QAbstractButton { border: none; border-image: url(\"%1\"); }").arg(image.path()));
}

Image imageOf(const QWidget *widget)
{
    if (!widget)
        return Image();
    // A widget without the property yields a default, null Image.
    return widget->property(kImageProperty).value<Image>();
}

} // namespace ui
