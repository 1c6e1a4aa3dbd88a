#pragma once

#include <QColor>
#include <QFont>
#include <QStringList>
#include <QWidget>

#include <optional>

namespace ui {

// A row of segments, one of them selected. A click on a segment (or Left / Right while it has
// focus) selects it and emits valueChanged; setSelectedSegmentIndex changes it silently.
// Interface files can place it ("ui::SegmentedControl") with its titles in "segmentTitles".
class SegmentedControl : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QStringList segmentTitles READ segmentTitles WRITE setSegmentTitles)
    Q_PROPERTY(int selectedSegmentIndex READ selectedSegmentIndex WRITE setSelectedSegmentIndex)
public:
    explicit SegmentedControl(QWidget *parent = nullptr);

    QStringList segmentTitles() const { return m_titles; }
    void setSegmentTitles(const QStringList &titles);
    int numberOfSegments() const { return int(m_titles.size()); }
    QString titleForSegmentAtIndex(int index) const { return m_titles.value(index); }
    void setTitle(const QString &title, int index);

    // -1: none selected.
    int selectedSegmentIndex() const { return m_selected; }
    void setSelectedSegmentIndex(int index);

    // Title colour and font, for the normal and the selected state.
    struct TitleAttributes {
        QColor color;
        std::optional<QFont> font;
    };
    void setTitleTextAttributes(const TitleAttributes &attributes, bool selected);
    TitleAttributes titleTextAttributes(bool selected) const { return selected ? m_selectedAttr : m_normalAttr; }
    void setSelectedSegmentTintColor(const QColor &color);
    QColor selectedSegmentTintColor() const { return m_selectedTint; }
    void setBorderColor(const QColor &color);
    void setBorderWidth(qreal width);
    qreal borderWidth() const { return m_borderWidth; }

    // Where a segment is drawn, in the control's coordinates.
    QRect segmentRect(int index) const;

    QSize sizeHint() const override;

signals:
    // The user selected another segment.
    void valueChanged(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void userSelect(int index);

    QStringList m_titles;
    int m_selected = -1;
    int m_pressed = -1;
    TitleAttributes m_normalAttr;
    TitleAttributes m_selectedAttr;
    QColor m_selectedTint;
    QColor m_border;
    qreal m_borderWidth = 1;
};

} // namespace ui
