#pragma once

#include <QPointF>
#include <QWidget>

class QLabel;

// A slider with two thumbs choosing a range between minimumValue and maximumValue; the two
// selected values never come closer than minimumRange. Dragged with the mouse (press on a
// thumb, move, release; of two thumbs under the press, the one that can move the drag's way);
// valueChanged is sent while a thumb moves. Setting a value only
// stores it: layoutSubviews() (or the next resize) moves the thumbs.
class RangeSlider : public QWidget {
    Q_OBJECT
public:
    explicit RangeSlider(const QRect &frame, QWidget *parent = nullptr);

    float minimumValue = 0;
    float maximumValue = 1;
    float minimumRange = 0;
    float selectedMinimumValue = 0;
    float selectedMaximumValue = 1;

    // Thumb centre x for a value and back. A range of no width (maximum equal to minimum, or
    // a slider no wider than its padding on both sides) maps every value to the left padding
    // and every x to minimumValue.
    float xForValue(float value) const;
    float valueForX(float x) const;

    // Touch tracking in the slider's coordinates (the mouse handlers call these).
    bool beginTrackingWithTouch(const QPointF &point);
    bool continueTrackingWithTouch(const QPointF &point);
    void endTrackingWithTouch(const QPointF &point);

    void layoutSubviews();
    void updateTrackHighlight();
    // "mm:ss" of the whole seconds of a value.
    static QString updateCurrentTime(float seconds);

    bool isMinThumbOn() const { return _minThumbOn; }
    bool isMaxThumbOn() const { return _maxThumbOn; }
    QLabel *minThumb() const { return _minThumb; }
    QLabel *maxThumb() const { return _maxThumb; }
    QLabel *track() const { return _track; }
    QLabel *minValueLabel() const { return lblMinValue; }
    QLabel *maxValueLabel() const { return lblMaxVal; }

signals:
    void valueChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    float centreY() const { return height() / 2.0f; }
    void placeTrackBackground();
    static void moveCentre(QWidget *w, float x, float y);
    void grabThumb(QLabel *thumb, const QPointF &point);
    void chooseThumbForDirection(float dx);
    void separateValueLabels();

    float distanceFromCenter = 0;
    float _padding = 20;
    bool _minThumbOn = false;
    bool _maxThumbOn = false;
    bool _bothUnderPress = false; // until the drag's first move says which thumb goes
    QPointF _pressPoint;
    QLabel *_trackBackground;
    QLabel *_track;
    QLabel *_minThumb;
    QLabel *_maxThumb;
    QLabel *lblMinValue;
    QLabel *lblMaxVal;
};
