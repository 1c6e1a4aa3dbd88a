#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;

namespace ui {
class ActivityIndicator;
}

// A "Loading..." overlay to put over any view: a clear view the size of the screen holding a
// black rounded box with a large white spinner and the text.
class Spinner {
public:
    Spinner();
    ~Spinner();
    Spinner(const Spinner &) = delete;
    Spinner &operator=(const Spinner &) = delete;

    // Puts the overlay over view (screen-sized, the box just above its centre) and spins.
    void startActivityIndicator(QWidget *view);
    // Takes the overlay away and stops the spinner.
    void stopActivityIndicator();

    QWidget *indicatorView() const { return m_indicatorView; }
    QWidget *loadingView() const { return m_loadingView; }
    ui::ActivityIndicator *activityView() const { return m_activityView; }
    QLabel *loadingLabel = nullptr;

private:
    QPointer<QWidget> m_indicatorView;
    QWidget *m_loadingView = nullptr;
    ui::ActivityIndicator *m_activityView = nullptr;
};
