#pragma once

#include <QObject>

namespace ui {

// Keeps the screen from dimming or locking through org.freedesktop.ScreenSaver Inhibit /
// UnInhibit on the session bus. Calls are asynchronous; without a bus or the service nothing
// happens.
class ScreenSaverInhibitor : public QObject {
    Q_OBJECT
public:
    explicit ScreenSaverInhibitor(QObject *parent = nullptr);
    ~ScreenSaverInhibitor() override;

    void setInhibited(bool inhibited);
    bool isInhibited() const { return m_wanted; }
    // True while the service holds our inhibition.
    bool isActive() const { return m_cookie != 0; }

signals:
    void activeChanged(bool active);

private:
    void sync();

    bool m_wanted = false;
    bool m_pending = false;
    uint m_cookie = 0;
};

} // namespace ui
