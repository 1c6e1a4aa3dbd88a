#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

class AudioDirectory;
namespace media {
class AsyncDurationProbe;
}

// The lengths a library screen's listing did not find cached: probed off the main thread once
// the listing's first frame is drawn, a few files at a time and the rows in view first; each
// answer fills in its row, found by name in constant time.
class LibraryDurations : public QObject {
    Q_OBJECT
public:
    explicit LibraryDurations(AudioDirectory &screen);
    ~LibraryDurations() override;

    // The screen read its folder again: its rows whose length is pending wait, in row order.
    // Probing starts after the next frame of the table (or shortly, when none is drawn).
    void listed();
    // Lengths still to come: waiting, or being probed.
    int pending() const { return int(m_unasked.size() + m_inFlight.size()); }

    // Files probed at once; the rest wait here, so the rows in view can go first.
    static constexpr int kInFlight = 16;
    // Paths asked per turn of the event loop at most (answers from the cache come at once).
    static constexpr int kAskedPerTurn = 64;
    // Without a frame (a screen out of view), probing starts after this.
    static constexpr int kNoFrameStartMs = 100;

signals:
    // A path was handed to the probe (tests follow the order).
    void asked(const QString &path);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void start();
    void topUp();
    bool ask(const QString &path);
    void found(const QString &path, double seconds);
    // The row of the file named name in the screen's list, -1 when there is none.
    int fileRowNamed(const QString &name);

    AudioDirectory &m_screen;
    media::AsyncDurationProbe *m_probe;
    QStringList m_order;      // the listing's waiting paths, in row order
    qsizetype m_next = 0;     // m_order before this was asked (or skipped)
    QSet<QString> m_unasked;  // waiting, not asked yet
    QSet<QString> m_inFlight; // asked, answer not in yet
    bool m_started = false;
    bool m_toppingUp = false;
    bool m_filtering = false;
    QTimer m_noFrame;
    QHash<QString, int> m_rowByName; // checked on use; rebuilt when the list changed
};
