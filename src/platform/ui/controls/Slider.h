#pragma once

#include "platform/ui/look/Image.h"

#include <QColor>
#include <QWidget>

namespace ui {

// A horizontal slider over a float range: the track left of the thumb in the minimum track
// colour, right of it in the maximum track colour, and a thumb picture per state (a white
// disc without one). Pressing the track moves the thumb there; dragging moves it along; arrow
// keys move it by a hundredth of the range. Each user change emits valueChanged (while
// dragging too, when continuous); setValue() changes it silently, as a program does.
class Slider : public QWidget {
    Q_OBJECT
public:
    enum class State { Normal, Highlighted };

    // What every slider made from now on starts with (the application's slider appearance).
    struct Appearance {
        QColor minimumTrackTintColor;
        QColor maximumTrackTintColor;
    };
    static Appearance &appearance();

    explicit Slider(QWidget *parent = nullptr);

    float value() const { return m_value; }
    void setValue(float value);
    float minimumValue() const { return m_minimum; }
    float maximumValue() const { return m_maximum; }
    void setMinimumValue(float minimum);
    void setMaximumValue(float maximum);
    bool isContinuous() const { return m_continuous; }
    void setContinuous(bool continuous) { m_continuous = continuous; }
    // The thumb is held by the pointer.
    bool isTracking() const { return m_tracking; }

    QColor minimumTrackTintColor() const { return m_minimumTrack; }
    QColor maximumTrackTintColor() const { return m_maximumTrack; }
    void setMinimumTrackTintColor(const QColor &color);
    void setMaximumTrackTintColor(const QColor &color);
    Image thumbImage(State state) const;
    void setThumbImage(const Image &image, State state);

    // Where the thumb is drawn, and the x of a value, in widget coordinates.
    QRect thumbRect() const;
    int xForValue(float value) const;

    QSize sizeHint() const override { return {200, 31}; }

signals:
    void valueChanged(float value);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QSize thumbSize() const;
    float valueForX(double x) const;
    // A user change: stores the clamped value and tells.
    void userSet(float value, bool notify);

    float m_value = 0;
    float m_minimum = 0;
    float m_maximum = 1;
    bool m_continuous = true;
    bool m_tracking = false;
    double m_grabOffset = 0;
    float m_pressValue = 0;
    QColor m_minimumTrack;
    QColor m_maximumTrack;
    Image m_thumb;
    Image m_thumbHighlighted;
};

} // namespace ui
