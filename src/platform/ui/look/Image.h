#pragma once

#include <QColor>
#include <QIcon>
#include <QMetaType>
#include <QPixmap>
#include <QSizeF>
#include <QString>
#include <QStringList>

class QAbstractButton;
class QLabel;

namespace ui {

// A bundle image. Looked up by name in ":/images" ("<name>.png" or "<name>.svg"; a ".png"
// suffix in the name is optional; "<name>~ipad" is preferred on the tablet, "<name>@2x"
// is read at scale 2). Template images draw their alpha mask in a tint colour.
class Image {
public:
    enum class RenderingMode { Automatic, AlwaysOriginal, AlwaysTemplate };

    Image() = default;
    explicit Image(const QPixmap &pixmap, qreal scale = 1.0);

    // Null image when nothing of that name exists.
    static Image named(const QString &name);
    static Image fromFile(const QString &path);

    // Extra folders searched before the bundle, newest first (tests).
    static void addSearchPath(const QString &dir);
    static void removeSearchPath(const QString &dir);

    bool isNull() const { return m_pixmap.isNull(); }
    QString name() const { return m_name; } // the name asked for; empty when not by name
    QString path() const { return m_path; } // file actually found
    QSizeF size() const;                    // in points
    qreal scale() const { return m_scale; }

    RenderingMode renderingMode() const { return m_mode; }
    Image withRenderingMode(RenderingMode mode) const;
    // True when drawn as a template given the default for its context.
    bool isTemplate(bool contextDefault = false) const;

    // The picture; a template image is filled with tint (ignored for originals).
    QPixmap pixmap(const QColor &tint = QColor(), bool contextTemplateDefault = false) const;
    QIcon icon(const QColor &tint = QColor(), bool contextTemplateDefault = false) const;

private:
    QPixmap m_pixmap;
    qreal m_scale = 1.0;
    RenderingMode m_mode = RenderingMode::Automatic;
    QString m_name;
    QString m_path;
};

// Show an image on a button (as its icon, at the image's point size) or a label. Template
// images take ui::tintColor(widget) and follow later ui::setTintColor calls.
void setImage(QAbstractButton *button, const Image &image);
void setImage(QLabel *label, const Image &image);
// The button's background image: drawn to fill the button, under its title.
void setBackgroundImage(QAbstractButton *button, const Image &image);
// The image last set on a widget through these helpers (null when none).
Image imageOf(const QWidget *widget);

// How a label shows its image: at its own size (QLabel's default, cut when larger), stretched
// to fill the label (scaled contents), or whole at the largest size that keeps its proportions,
// centred (aspect fit; follows the label's size).
enum class ContentMode { Center, ScaleToFill, ScaleAspectFit };
void setContentMode(QLabel *label, ContentMode mode);

} // namespace ui

Q_DECLARE_METATYPE(ui::Image)
