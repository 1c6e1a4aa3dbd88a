/*
 * Declares a fixed-size spinning indicator widget whose spokes take a settable colour, white by
 * default.
 */
#pragma once

#include <QColor>
#include <QWidget>

class QTimer;

namespace ui {

// A spinning activity indicator (static while animations are off).
class ActivityIndicator : public QWidget {
    Q_OBJECT
public:
    // The diameter fixes both the widget's size and its sizeHint.
    explicit ActivityIndicator(QWidget *parent = nullptr, int diameter = 37);

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return m_animating; }
    void setColor(const QColor &color);
    QColor color() const { return m_color; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QTimer *m_timer;
    QColor m_color = Qt::white;
    int m_diameter;
    int m_step = 0;
    bool m_animating = false;
};

} // namespace ui
