#pragma once

#include "passcode/PasscodeButtonStyle.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>

#include <optional>

// A round digit key drawn as a thin circle. The style's colours and font are copied when the
// key is made; later changes of the style do not reach it.
class PasscodeCircularButton : public QAbstractButton {
    Q_OBJECT
public:
    PasscodeCircularButton(const QString &number, const QRect &frame, const PasscodeButtonStyle &style,
                           QWidget *parent = nullptr);

    int tag() const { return m_tag; }

    // Pressed: the selected colours; released: the normal ones.
    void setHighlighted(bool highlighted);
    bool isHighlighted() const { return m_highlighted; }

    // What the key draws now.
    QColor circleStrokeColor() const { return m_highlighted ? selectedLineColor : lineColor; }
    QColor circleFillColor() const { return m_highlighted ? selectedFillColor : fillColor; }
    QColor currentTitleColor() const { return m_highlighted ? selectedTitleColor : titleColor; }

    QColor lineColor;
    QColor titleColor;
    QColor fillColor;
    QColor selectedLineColor;
    QColor selectedFillColor;
    QColor selectedTitleColor;
    std::optional<QFont> font_Custom;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_tag = 0;
    bool m_highlighted = false;
};
