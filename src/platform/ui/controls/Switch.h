#pragma once

#include <QAbstractButton>
#include <QColor>

namespace ui {

// An on/off switch (51 by 31 points): a rounded track, filled with the on-tint while on, and a
// white thumb. Clicking or Space toggles it and emits valueChanged (and clicked); setOn()
// changes it silently, as a program does.
class Switch : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kWidth = 51;
    static constexpr int kHeight = 31;

    explicit Switch(QWidget *parent = nullptr);

    bool isOn() const { return isChecked(); }
    void setOn(bool on, bool animated = false);

    // Track colour while on; border colour while off (the "tint").
    void setOnTintColor(const QColor &color);
    QColor onTintColor() const { return m_onTint; }
    void setTintColor(const QColor &color);
    QColor tintColor() const { return m_tint; }

    QSize sizeHint() const override { return {kWidth, kHeight}; }

signals:
    // The user changed the value.
    void valueChanged(bool on);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_onTint;
    QColor m_tint;
};

} // namespace ui
