/*
 * Fills in the file lengths a listing left pending by asking a media::AsyncDurationProbe for them.
 * listed() rebuilds the waiting paths from the screen's file records and arms a start, either on
 * the next paint of the table's viewport or after a single-shot timer of kNoFrameStartMs. start()
 * runs topUp(), which asks for visible rows first and then the rest in row order. It keeps at most
 * kInFlight probes outstanding and makes at most kAskedPerTurn asks per turn. Each probe answer
 * frees its in-flight slot, writes the length into the record and its cell label, and calls
 * topUp() again.
 */
#include "library/LibraryDurations.h"

#include "library/AudioDirectory.h"
#include "platform/foundation/Paths.h"
#include "platform/media/probe/DurationProbe.h"
#include "platform/ui/table/TableView.h"
#include "platform/ui/table/TableViewCell.h"

#include <QEvent>
#include <QLabel>

LibraryDurations::LibraryDurations(AudioDirectory &screen)
    : m_screen(screen)
    , m_probe(new media::AsyncDurationProbe(this))
{
    // The third argument is ignored. Every answer frees its in-flight slot before topUp refills
    // it.
    connect(m_probe, &media::AsyncDurationProbe::durationReady, this, [this](const QString &path, double seconds, bool) {
        m_inFlight.remove(path);
        found(path, seconds);
        topUp();
    });
    m_noFrame.setSingleShot(true);
    m_noFrame.setInterval(kNoFrameStartMs);
    connect(&m_noFrame, &QTimer::timeout, this, &LibraryDurations::start);
}

LibraryDurations::~LibraryDurations() = default;

void LibraryDurations::listed()
{
    // What an earlier listing asked for still comes in; it fills its row when there is one.
    m_order.clear();
    // Paths are built against the folder current at listing time. found compares them with
    // currentPath again to drop answers for a folder that is no longer shown.
    for (const LibraryEntry &entry : std::as_const(m_screen.arrDictFiles))
        if (entry.isDurationPending())
            m_order.append(foundation::Paths::appendingComponent(m_screen.currentPath(), entry.name()));
    m_next = 0;
    m_unasked = QSet<QString>(m_order.cbegin(), m_order.cend());
    m_rowByName.clear();
    m_started = false;
    // With nothing pending the timer is stopped and no start is armed.
    if (m_unasked.isEmpty()) {
        m_noFrame.stop();
        return;
    }
    // The filter is installed once per object, and later listings reuse it.
    if (ui::TableView *table = m_screen.table(); table && !m_filtering) {
        table->viewport()->installEventFilter(this);
        m_filtering = true;
    }
    m_noFrame.start();
}

bool LibraryDurations::eventFilter(QObject *watched, QEvent *event)
{
    // After the frame is drawn, not in its way.
    if (event->type() == QEvent::Paint && !m_started && !m_unasked.isEmpty())
        QTimer::singleShot(0, this, &LibraryDurations::start);
    // The event is passed on unchanged; the filter only schedules start after the paint.
    return QObject::eventFilter(watched, event);
}

void LibraryDurations::start()
{
    // Both the paint and the timer can lead here. Any call after the first does nothing until
    // listed clears m_started.
    if (m_started)
        return;
    m_started = true;
    m_noFrame.stop();
    topUp();
}

void LibraryDurations::topUp()
{
    // m_toppingUp refuses re-entry while a turn is running. Before start nothing is asked.
    if (!m_started || m_toppingUp)
        return;
    m_toppingUp = true;
    int asked = 0;
    auto room = [&] { return m_inFlight.size() < kInFlight && asked < kAskedPerTurn; };
    // The rows in view first.
    if (ui::TableView *table = m_screen.table()) {
        const int section = m_screen.fileSection();
        const QList<LibraryEntry> &files = m_screen.arrDictFiles;
        const QList<ui::IndexPath> rows = table->indexPathsForVisibleRows();
        for (const ui::IndexPath &ip : rows) {
            if (!room())
                break;
            // Skips rows outside the file section, rows out of range of the records, and records
            // no longer pending.
            if (ip.section != section || ip.row < 0 || ip.row >= files.size() || !files.at(ip.row).isDurationPending())
                continue;
            const QString path = foundation::Paths::appendingComponent(m_screen.currentPath(), files.at(ip.row).name());
            if (m_unasked.contains(path) && ask(path))
                ++asked;
        }
    }
    // m_next only advances, so each listed path is visited once in order. Paths already asked from
    // the visible rows fail the m_unasked check.
    while (room() && m_next < m_order.size()) {
        const QString &path = m_order.at(m_next++);
        if (m_unasked.contains(path) && ask(path))
            ++asked;
    }
    m_toppingUp = false;
    // Answers from the cache used up this turn: the rest on the next one.
    if (!room() && m_inFlight.size() < kInFlight && !m_unasked.isEmpty())
        QTimer::singleShot(0, this, &LibraryDurations::topUp);
}

bool LibraryDurations::ask(const QString &path)
{
    // The path leaves m_unasked before the in-flight check, so a path already being probed is
    // neither asked again nor counted.
    m_unasked.remove(path);
    if (m_inFlight.contains(path))
        return false;
    emit asked(path);
    // A cached length is applied at once. Otherwise the path waits in m_inFlight for
    // durationReady. Either way the ask counts toward kAskedPerTurn.
    if (const auto known = m_probe->request(path))
        found(path, known->seconds);
    else
        m_inFlight.insert(path);
    return true;
}

void LibraryDurations::found(const QString &path, double seconds)
{
    const QString name = foundation::Paths::lastComponent(path);
    if (path != foundation::Paths::appendingComponent(m_screen.currentPath(), name))
        return; // a file of a folder shown before
    const int row = fileRowNamed(name);
    if (row < 0)
        return; // gone from the list meanwhile
    LibraryEntry &entry = m_screen.arrDictFiles[row];
    // Records that are already filled are left alone, so a late answer for the same path changes
    // nothing.
    if (!entry.isDurationPending())
        return;
    entry.setDurationSeconds(seconds);
    // Only the row's length changes: the table (and a selection in edit mode) stays as it is.
    if (ui::TableView *table = m_screen.table())
        if (ui::TableViewCell *cell = table->cellForRowAtIndexPath(ui::IndexPath(m_screen.fileSection(), row)))
            if (auto *label = cell->findChild<QLabel *>(QStringLiteral("durationLabel")))
                label->setText(entry.durationText());
}

int LibraryDurations::fileRowNamed(const QString &name)
{
    const QList<LibraryEntry> &files = m_screen.arrDictFiles;
    auto holds = [&](int row) { return row >= 0 && row < files.size() && files.at(row).name() == name; };
    // The cached row is used only while it still holds that name; otherwise the whole index is
    // rebuilt once. With duplicate names the last row wins, because insert overwrites.
    if (const int row = m_rowByName.value(name, -1); holds(row))
        return row;
    // Sorted, shortened or read again since the index was made.
    m_rowByName.clear();
    m_rowByName.reserve(files.size());
    for (int row = 0; row < files.size(); ++row)
        m_rowByName.insert(files.at(row).name(), row);
    const int row = m_rowByName.value(name, -1);
    return holds(row) ? row : -1;
}
