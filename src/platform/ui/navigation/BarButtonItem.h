#pragma once

#include "platform/ui/look/Image.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QAbstractButton;
class QWidget;

namespace ui {

// A button of the navigation bar: a text (plain or done style), an image, or a custom widget.
// The bar makes a QToolButton for text and image items; its objectName is the item's
// objectName, else the title, so tests find it with ui::Testing::findButton.
class BarButtonItem : public QObject {
    Q_OBJECT
public:
    enum class Style { Plain, Done };
    using Handler = std::function<void()>;

    explicit BarButtonItem(const QString &title, Style style = Style::Plain, Handler handler = {},
                           QObject *parent = nullptr);
    explicit BarButtonItem(const Image &image, Handler handler = {}, QObject *parent = nullptr);
    // A custom widget (e.g. a QPushButton with a background image); the item owns it.
    // Its own signals stay as the caller wired them; triggered() is not emitted for it.
    explicit BarButtonItem(QWidget *customView, QObject *parent = nullptr);
    ~BarButtonItem() override;

    QString title() const { return m_title; }
    void setTitle(const QString &title);
    Style style() const { return m_style; }
    void setStyle(Style style);
    Image image() const { return m_image; }
    void setImage(const Image &image);
    QWidget *customView() const { return m_customView; }

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden);

    // Colour of the title in the normal state; highlighted and disabled keep their defaults.
    void setTitleTextColor(const QColor &color);
    QColor titleTextColor() const { return m_titleColor; }
    // Tint of the item (image and title when no title colour is set); invalid = the bar's.
    void setTintColor(const QColor &color);
    QColor tintColor() const { return m_tint; }

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    // Runs the handler and emits triggered() (what pressing the bar button does).
    void trigger();

    // The widget showing the item, made on first call; owned by the item.
    QWidget *widget();
    // The button of a text or image item (null for custom views until made / for non-buttons).
    QAbstractButton *button() const;

signals:
    void triggered();
    void changed();

private:
    friend class NavigationBar;
    void updateWidget();

    QString m_title;
    Style m_style = Style::Plain;
    Image m_image;
    QPointer<QWidget> m_customView;
    QPointer<QWidget> m_widget;
    Handler m_handler;
    QColor m_titleColor;
    QColor m_tint;
    bool m_enabled = true;
    bool m_hidden = false;
};

} // namespace ui
