#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QLabel;

namespace ui {

class NavigationItem;

// The look of a navigation bar (opaque background and title colour).
struct NavigationBarAppearance {
    bool opaque = true;
    QColor backgroundColor; // invalid: the bar's tint colour, else black
    QColor titleColor;      // invalid: white
};

// The bar at the top of a navigation stack: left items, the centred title, right items.
class NavigationBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 44;

    explicit NavigationBar(QWidget *parent = nullptr);

    // Background colour (the platform's "bar tint").
    void setBarTintColor(const QColor &color);
    QColor barTintColor() const { return m_barTint; }
    // Colour of the bar's buttons.
    void setTintColor(const QColor &color);
    QColor tintColor() const;
    // Title colour; when set it wins over the appearance's.
    void setTitleTextColor(const QColor &color);
    QColor titleTextColor() const { return m_titleColor; }

    void setStandardAppearance(const NavigationBarAppearance &appearance);
    NavigationBarAppearance standardAppearance() const;
    // Appearance of every bar that sets none of its own.
    static void setDefaultAppearance(const std::optional<NavigationBarAppearance> &appearance);
    static std::optional<NavigationBarAppearance> defaultAppearance();

    // Colours in effect.
    QColor effectiveBackgroundColor() const;
    QColor effectiveTitleColor() const;

    // Shows the item (or nothing when null).
    void setItem(NavigationItem *item);
    NavigationItem *item() const;
    QString displayedTitle() const;
    QLabel *titleLabel() const { return m_titleLabel; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    // A bar item that changes size (a custom view's new text) lays the bar out again.
    bool event(QEvent *event) override;

private:
    void rebuild();
    void applyColors();
    void layoutTitle();

    QPointer<NavigationItem> m_item;
    QHBoxLayout *m_left = nullptr;
    QHBoxLayout *m_right = nullptr;
    QWidget *m_leftBox = nullptr;
    QWidget *m_rightBox = nullptr;
    QLabel *m_titleLabel = nullptr;
    QPointer<QWidget> m_titleView;
    QList<QPointer<QWidget>> m_shown;
    QColor m_barTint;
    QColor m_tint;
    QColor m_titleColor;
    std::optional<NavigationBarAppearance> m_appearance;
};

} // namespace ui
