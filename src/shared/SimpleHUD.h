#pragma once

#include <QPointer>
#include <QWidget>

class QTimer;

// A spinner box over the whole window, above alerts, for short waits. At most one is shown.
// It covers the window at once (taking touches) but shows its box only 0.2 s later, so a wait
// shorter than that shows nothing.
class SimpleHUD : public QWidget {
    Q_OBJECT
public:
    // Shows the HUD unless one is shown.
    static void show();
    // Hides and drops the shown HUD; a pending box never appears.
    static void dismiss();
    // The shown HUD, null when none.
    static SimpleHUD *current();

    // Adds the box: 100 x 100, centred, black at 0.6, with a large white spinner.
    void start();
    QWidget *box() const { return m_box; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    explicit SimpleHUD(QWidget *parent);
    void centreBox();

    QTimer *m_startTimer = nullptr;
    QWidget *m_box = nullptr;
};
