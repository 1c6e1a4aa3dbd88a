/*
 * Turns hex text into colours, finds a widget's tint by walking up its parent chain, and redraws
 * stored template images when a tint changes. setTintColor stores the colour as a dynamic
 * property, which tintColor reads back. refreshImages then re-applies the stored image of each
 * descendant button or label, so its template pixels take the new tint.
 */
#include "platform/ui/look/Color.h"

#include "platform/ui/look/Image.h"

#include <QAbstractButton>
#include <QLabel>
#include <QVariant>
#include <QWidget>

namespace ui {

namespace {
const char *const kTintProperty = "ui_tintColor";

int hexPair(const QString &hex, int at)
{
    bool ok = false;
    int value = hex.mid(at, 2).toInt(&ok, 16);
    // A pair that is missing or not hex fails the parse. One like "-1" parses as negative. Both
    // read as 0.
    return ok && value >= 0 ? value : 0;
}

void refreshImages(QWidget *widget)
{
    const Image image = imageOf(widget);
    if (!image.isNull()) {
        if (auto *button = qobject_cast<QAbstractButton *>(widget))
            setImage(button, image);
        else if (auto *label = qobject_cast<QLabel *>(widget))
            setImage(label, image);
    }
    // Recurses, so every descendant widget is reached, not only direct children.
    for (QObject *child : widget->children())
        if (child->isWidgetType())
            refreshImages(static_cast<QWidget *>(child));
}
} // namespace

QColor colorFromHex(const QString &text)
{
    QString hex = text.trimmed();
    if (hex.startsWith(QLatin1Char('#')))
        hex.remove(0, 1);
    // After trimming and dropping '#', pairs are read at 0, 2 and 4, so "#0a0b0c" gives (10, 11,
    // 12). Anything past six digits is ignored.
    return QColor(hexPair(hex, 0), hexPair(hex, 2), hexPair(hex, 4));
}

QColor tintColor(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        const QVariant own = w->property(kTintProperty);
        if (own.isValid() && own.value<QColor>().isValid())
            return own.value<QColor>();
    }
    return Colors::accent();
}

void setTintColor(QWidget *widget, const QColor &color)
{
    if (!widget)
        return;
    // An empty QVariant removes the property, so tintColor falls back to the nearest ancestor
    // again.
    widget->setProperty(kTintProperty, color.isValid() ? QVariant::fromValue(color) : QVariant());
    refreshImages(widget);
}

namespace Colors {
QColor accent()
{
    return colorFromHex(QStringLiteral("ea3542"));
}
QColor background()
{
    return colorFromHex(QStringLiteral("080808"));
}
QColor clear()
{
    return QColor(Qt::transparent);
}

QByteArray withNamedColors(QByteArray interfaceFile)
{
    // replace rewrites every occurrence. name() yields the "#rrggbb" form.
    return interfaceFile.replace("@accent", accent().name().toLatin1());
}

QString withNamedColors(QString styleSheet)
{
    return styleSheet.replace(QLatin1String("@accent"), accent().name());
}
} // namespace Colors

} // namespace ui
