/*
 * Declares one entry dot. Its public colours are read at each paint, so changes appear after the
 * next update().
 */
#pragma once

#include <QColor>
#include <QWidget>

// One entry dot: a thin circle, empty or filled.
class PasscodeCircularView : public QWidget {
    Q_OBJECT
public:
    PasscodeCircularView(const QRect &frame, const QColor &lineColor, const QColor &fillColor, QWidget *parent = nullptr);

    void fill();
    void clear();
    bool isFilled() const { return m_filled; }

    QColor lineColor;
    QColor fillColor;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_filled = false;
};
