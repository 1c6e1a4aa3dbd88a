/*
 * Makes a round keypad key from a snapshot of a style and paints it as a half-pixel circle with
 * its centred number. Pressed and released toggle the highlight, which swaps in the selected
 * colours and repaints only when the value really changes.
 */
#include "passcode/PasscodeCircularButton.h"

#include <QApplication>
#include <QPainter>

// The number serves as caption, object-name suffix and tag; a caption that is not a number gets
// tag 0.
PasscodeCircularButton::PasscodeCircularButton(const QString &number, const QRect &frame,
                                               const PasscodeButtonStyle &style, QWidget *parent)
    : QAbstractButton(parent)
    , lineColor(style.lineColor)
    , titleColor(style.titleColor)
    , fillColor(style.fillColor)
    , selectedLineColor(style.selectedLineColor)
    , selectedFillColor(style.selectedFillColor)
    , selectedTitleColor(style.selectedTitleColor)
    , font_Custom(style.titleFont)
    , m_tag(number.toInt())
{
    setGeometry(frame);
    setText(number);
    setObjectName(QStringLiteral("passcodeKey") + number);
    setFocusPolicy(Qt::NoFocus);
    setFont(font_Custom ? *font_Custom : QApplication::font("QPushButton"));
    connect(this, &QAbstractButton::pressed, this, [this] { setHighlighted(true); });
    connect(this, &QAbstractButton::released, this, [this] { setHighlighted(false); });
}

void PasscodeCircularButton::setHighlighted(bool highlighted)
{
    if (m_highlighted == highlighted)
        return;
    m_highlighted = highlighted;
    update();
}

void PasscodeCircularButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A quarter-pixel inset, half the pen width, keeps the whole stroke inside the widget's rect.
    const QRectF circle = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    p.setPen(QPen(circleStrokeColor(), 0.5));
    p.setBrush(circleFillColor());
    p.drawEllipse(circle);
    p.setPen(currentTitleColor());
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
}
