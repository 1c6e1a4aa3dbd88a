#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointF>
#include <QPointer>

#include <functional>

class QWidget;

namespace ui {

// A mouse drag on a view as a pan gesture. A press arms it; the first move of at least
// hysteresis() points asks shouldBegin (the delegate's answer; none: begin) and either begins
// the pan or lets this press go. While it runs, every move reports Changed and the release
// Ended. The action signal comes on each state change and move, as the target's action does.
class PanGestureRecognizer : public QObject {
    Q_OBJECT
public:
    enum class State { Possible, Began, Changed, Ended, Cancelled, Failed };

    // Watches view's mouse events; view owns the recogniser.
    explicit PanGestureRecognizer(QWidget *view);

    QWidget *view() const { return m_view; }
    State state() const { return m_state; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled); // off cancels a pan under way

    // Movement since the pan began (or since the last setTranslation), in points.
    QPointF translation() const;
    void setTranslation(const QPointF &translation);
    // Points per second of the latest move.
    QPointF velocity() const { return m_velocity; }

    std::function<bool(PanGestureRecognizer *recognizer)> shouldBegin;

    static constexpr double hysteresis() { return 4.0; }

signals:
    void action(ui::PanGestureRecognizer *recognizer);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setState(State state);

    QPointer<QWidget> m_view;
    State m_state = State::Possible;
    bool m_enabled = true;
    bool m_pressed = false;
    QPointF m_origin;  // global point the translation is measured from
    QPointF m_current; // global point of the latest move
    QPointF m_velocity;
    QElapsedTimer m_moveClock;
};

} // namespace ui
