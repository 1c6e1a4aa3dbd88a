#pragma once

#include <QString>

#include <functional>

namespace ui {

// One button of an alert: a title, a style and what it does after the alert went away.
class AlertAction {
public:
    enum class Style { Default, Cancel, Destructive };
    using Handler = std::function<void()>;

    AlertAction() = default;
    AlertAction(const QString &title, Style style = Style::Default, Handler handler = {})
        : m_title(title)
        , m_style(style)
        , m_handler(std::move(handler))
    {
    }

    QString title() const { return m_title; }
    Style style() const { return m_style; }
    const Handler &handler() const { return m_handler; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }

private:
    QString m_title;
    Style m_style = Style::Default;
    Handler m_handler;
    bool m_enabled = true;
};

} // namespace ui
