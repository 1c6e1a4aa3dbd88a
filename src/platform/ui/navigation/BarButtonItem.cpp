/*
 * Holds the state of one navigation-bar button and shows it through a widget: either a custom view
 * given by the caller, or a QToolButton made on the first call to widget(). Setters store their
 * value and call updateWidget, which copies the name, text, icon, tint and style onto the tool
 * button. A click on the tool button calls trigger, which runs the handler and then emits
 * triggered().
 */
#include "platform/ui/navigation/BarButtonItem.h"

#include "platform/ui/look/Color.h"

#include <QToolButton>

namespace ui {

BarButtonItem::BarButtonItem(const QString &title, Style style, Handler handler, QObject *parent)
    : QObject(parent)
    , m_title(title)
    , m_style(style)
    , m_handler(std::move(handler))
{
    // Renaming the item renames its tool button too, because updateWidget derives the button's
    // name from objectName().
    connect(this, &QObject::objectNameChanged, this, &BarButtonItem::updateWidget);
}

BarButtonItem::BarButtonItem(const Image &image, Handler handler, QObject *parent)
    : QObject(parent)
    , m_image(image)
    , m_handler(std::move(handler))
{
    connect(this, &QObject::objectNameChanged, this, &BarButtonItem::updateWidget);
}

BarButtonItem::BarButtonItem(QWidget *customView, QObject *parent)
    : QObject(parent)
    , m_customView(customView)
{
    // The custom view becomes the shown widget at once, so widget() returns it and the destructor
    // deletes it.
    m_widget = customView;
}

BarButtonItem::~BarButtonItem()
{
    // Deletes whichever widget is held, made or custom. The QPointer is null if the widget was
    // already destroyed elsewhere.
    delete m_widget.data();
}

void BarButtonItem::setTitle(const QString &title)
{
    m_title = title;
    updateWidget();
    emit changed();
}

void BarButtonItem::setStyle(Style style)
{
    m_style = style;
    updateWidget();
}

void BarButtonItem::setImage(const Image &image)
{
    m_image = image;
    updateWidget();
    emit changed();
}

void BarButtonItem::setEnabled(bool enabled)
{
    m_enabled = enabled;
    // Before the widget exists, the flag alone is stored, and updateWidget applies it later.
    if (m_widget)
        m_widget->setEnabled(enabled);
}

void BarButtonItem::setHidden(bool hidden)
{
    if (m_hidden == hidden)
        return;
    m_hidden = hidden;
    // changed() is emitted only when the hidden state actually flips.
    emit changed();
}

void BarButtonItem::setTitleTextColor(const QColor &color)
{
    m_titleColor = color;
    updateWidget();
}

void BarButtonItem::setTintColor(const QColor &color)
{
    m_tint = color;
    updateWidget();
}

void BarButtonItem::trigger()
{
    // Disabled items ignore direct calls as well as clicks.
    if (!m_enabled)
        return;
    // The handler may delete this item, so triggered() is emitted only if the guard shows the item
    // is still alive.
    QPointer<BarButtonItem> self = this;
    if (m_handler) {
        // Runs a copy, so a handler that replaces m_handler does not destroy the function while it
        // is running.
        Handler handler = m_handler;
        handler();
    }
    if (self)
        emit triggered();
}

QWidget *BarButtonItem::widget()
{
    if (m_widget)
        return m_widget;
    if (m_customView)
        return m_customView;
    // Made only once and without a parent; the bar's layout gives it one when the widget is added.
    auto *button = new QToolButton;
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    connect(button, &QToolButton::clicked, this, &BarButtonItem::trigger);
    m_widget = button;
    updateWidget();
    return m_widget;
}

QAbstractButton *BarButtonItem::button() const
{
    return qobject_cast<QAbstractButton *>(m_widget.data());
}

void BarButtonItem::updateWidget()
{
    // Until the widget exists there is nothing to update.
    if (!m_widget)
        return;
    m_widget->setEnabled(m_enabled);
    // Custom views receive only the enabled state; their look is left to the caller.
    if (m_customView)
        return;
    auto *button = qobject_cast<QToolButton *>(m_widget.data());
    if (!button)
        return;
    // The item's tint goes on the button first, because the icon and the default title colour
    // below are read back from the button.
    ui::setTintColor(button, m_tint);
    // Found by tests through its object name: the item's, else its title, else its image's name.
    QString name = objectName();
    if (name.isEmpty())
        name = m_title;
    if (name.isEmpty() && !m_image.name().isEmpty()) {
        name = m_image.name();
        // For example, an image named "back.png" gives the name "back".
        if (name.endsWith(QLatin1String(".png")))
            name.chop(4);
    }
    button->setObjectName(name);
    button->setText(m_title);
    button->setAccessibleName(name);
    if (!m_image.isNull()) {
        // An image with no title shows the icon alone; with a title, the text sits beside the
        // icon.
        button->setToolButtonStyle(m_title.isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
        button->setIcon(m_image.icon(ui::tintColor(button), true));
        button->setIconSize(m_image.size().toSize());
    } else {
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setIcon(QIcon());
    }
    // Without its own title colour, the title takes the tint the button resolves.
    const QColor normal = m_titleColor.isValid() ? m_titleColor : ui::tintColor(button);
    button->setStyleSheet(QStringLiteral("QToolButton { color: %1; background: transparent; border: none;"
                                         " padding: 4px 6px; font-size: 17px; font-weight: %2; }"
                                         "QToolButton:disabled { color: rgba(255,255,255,90); }")
                              .arg(normal.name(QColor::HexArgb),
                                   m_style == Style::Done ? QStringLiteral("bold") : QStringLiteral("normal")));
}

} // namespace ui
