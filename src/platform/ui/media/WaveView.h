#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QWidget>

namespace ui {

// A level meter that plots a stream of values as narrow strips from left to right and starts
// again at the left, cleared, once the strips pass the right edge. Mirror type: a bar per
// value, symmetric about the middle line; default type: a line graph, optionally filled.
// Each value repaints only its own strip; the strips drawn before stay (kept in an image, so
// they also survive the window being covered). A resize redraws the whole view: cleared,
// with the current strip.
// The view is see-through, yet a strip repaints only the view itself: while values come, it
// draws what lies behind it from a picture taken at the first value, and takes that picture
// again whenever the view clears, moves, is resized, hidden or restyled.
class WaveView : public QWidget {
    Q_OBJECT
public:
    enum WaveType { Default = 0, Mirror = 1 }; // any other type draws nothing

    explicit WaveView(QWidget *parent = nullptr);
    // Created and configured at once.
    WaveView(int waveType, const QRect &frame, double maxValue, double minValue, QWidget *parent = nullptr);

    // Sets every field to its starting value for this type and range, from the current height,
    // and clears what was drawn.
    void setWaveType(int waveType, double maxValue, double minValue);
    // Adds one value: the next strip.
    void startWavingWithValue(double value);

    void setWaveRange(double range) { m_waveRange = range; }
    void setWaveLineWidth(double width) { m_lineWidth = width; }
    void setWaveLineColor(const QColor &color) { m_lineColor = color; }
    void setFilling(bool filling) { m_isFilling = filling; }
    void setFillingColor(const QColor &color) { m_fillingColor = color; }
    void setZeroPointValue(double value) { m_zeroPointValue = value; }
    void setZeroPointLineWidth(double width) { m_zeroPointLineWidth = width; }
    // Takes effect only once the view is configured (the interval is not 0).
    void setXInterval(double interval);
    // The default type's reference height; the drawing range becomes twice the larger part.
    void setBanchmarkHeight(double height);

    int waveType() const { return m_waveType; }
    double maxValue() const { return m_maxValue; }
    double minValue() const { return m_minValue; }
    double xInterval() const { return m_xInterval; }
    double waveRange() const { return m_waveRange; }
    double lineWidth() const { return m_lineWidth; }
    QColor lineColor() const { return m_lineColor; }
    bool isFilling() const { return m_isFilling; }
    QColor fillingColor() const { return m_fillingColor; }
    double zeroPointValue() const { return m_zeroPointValue; }
    double zeroPointLineWidth() const { return m_zeroPointLineWidth; }
    double banchmark() const { return m_banchmark; }
    QPointF lastPoint() const { return {m_lastPointX, m_lastPointY}; }
    QPointF newPoint() const { return {m_newPointX, m_newPointY}; }
    // The area the last value marked for repainting.
    QRectF markedRect() const { return m_marked; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // Clears the area in the image and draws the current strip inside it.
    void drawInto(const QRectF &area);
    void drawMirrorWave(QPainter &painter);
    void drawDefaultWave(QPainter &painter);
    // The picture of what lies behind the view: taken (shown and inside a window only) or
    // dropped; without one the view is painted over its background as any see-through widget.
    void takeBackground();
    void dropBackground();

    int m_waveType = Default;
    double m_maxValue = 0, m_minValue = 0;
    double m_lastPointX = 0, m_lastPointY = 0;
    double m_newPointX = 0, m_newPointY = 0;
    double m_xInterval = 0;
    double m_lineWidth = 0;
    QColor m_lineColor;
    bool m_isFilling = false;
    QColor m_fillingColor;
    double m_zeroPointValue = 0;
    double m_zeroPointLineWidth = 0;
    double m_waveRange = 0;
    double m_banchmark = 0;
    QRectF m_marked;
    QImage m_canvas;
    QImage m_background;
    QPoint m_backgroundAt; // where in the window it was taken
    bool m_takingBackground = false;
};

} // namespace ui
