/*
 * Lays out the three sort buttons and maps each one to a FolderListing key. A button's selected
 * state holds the sort direction: selected means ascending. A tap flips that state, stores the
 * combined key and direction as the "Sort" integer in user defaults, and asks the screen to
 * re-sort. applySortImages then shows a direction arrow on the active button only.
 * setDefaultSortingButton rebuilds the same state from the stored value with no sender, so nothing
 * is written back.
 */
#include "library/LibrarySortPanel.h"

#include "library/AudioDirectory.h"
#include "library/FolderListing.h"
#include "library/LibraryControls.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/look/Color.h"
#include "shared/SettingsKeys.h"

#include <QAbstractButton>

using namespace LibraryControls;

LibrarySortPanel::LibrarySortPanel(AudioDirectory &screen)
    : m_screen(screen)
{
}

void LibrarySortPanel::wire()
{
    const std::pair<const char *, void (LibrarySortPanel::*)(QAbstractButton *)> buttons[] = {
        {"btnNameSort", &LibrarySortPanel::sortByName},
        {"btnDateSort", &LibrarySortPanel::sortByDate},
        {"btnSizeSort", &LibrarySortPanel::sortBySize}};
    for (const auto &[name, action] : buttons) {
        auto *button = m_screen.outlet<QAbstractButton>(QString::fromLatin1(name));
        // Each action is captured by value and the button is passed to it as the sender, so a
        // click counts as a tap.
        connect(button, &QAbstractButton::clicked, this, [this, button, action = action] { (this->*action)(button); });
    }
}

void LibrarySortPanel::panelWillAppear()
{
    m_screen.outlet<QAbstractButton>(QStringLiteral("btnNameSort"))->setText(loc("Name"));
    m_screen.outlet<QAbstractButton>(QStringLiteral("btnDateSort"))->setText(loc("Date"));
    m_screen.outlet<QAbstractButton>(QStringLiteral("btnSizeSort"))->setText(loc("Size"));
    resizeViewsForSortContainerView();
    foundation::Dispatch::after(500, this, [this] { resizeViewsForSortContainerView(); });
}

void LibrarySortPanel::resizeViewsForSortContainerView()
{
    if (!m_screen.isViewLoaded())
        return;
    auto *container = m_screen.outlet<QWidget>(QStringLiteral("sortContanierView"));
    auto *header = m_screen.outlet<QWidget>(QStringLiteral("headerView"));
    const int width = m_screen.view()->width();
    container->setGeometry(0, 0, width, m_screen.view()->height());
    // The last button takes the rounding remainder. For example, a width of 100 gives buttons at
    // 0, 33 and 66 with widths 33, 33 and 34.
    const int third = width / 3;
    const int height = header->height();
    const char *names[] = {"btnNameSort", "btnDateSort", "btnSizeSort"};
    for (int i = 0; i < 3; ++i)
        m_screen.outlet<QWidget>(QString::fromLatin1(names[i]))
            ->setGeometry(i * third, 0, i < 2 ? third : width - 2 * third, height);
}

QAbstractButton *LibrarySortPanel::sortButton(const QString &key)
{
    if (key == FolderListing::kModDate)
        return m_screen.outlet<QAbstractButton>(QStringLiteral("btnDateSort"));
    if (key == FolderListing::kSize)
        return m_screen.outlet<QAbstractButton>(QStringLiteral("btnSizeSort"));
    // Any key other than date or size falls back to the name button.
    return m_screen.outlet<QAbstractButton>(QStringLiteral("btnNameSort"));
}

void LibrarySortPanel::setDefaultSortingButton()
{
    // Every button is reset to white before the stored order is applied.
    for (const QString &key : {FolderListing::kFileName, FolderListing::kModDate, FolderListing::kSize})
        ui::setTintColor(sortButton(key), Qt::white);
    const auto order = FolderListing::sortOrderForValue(
        foundation::UserDefaults::standard().integerForKey(SettingsKeys::Sort));
    // An inactive stored order marks no button and leaves the listing unsorted.
    if (!order.active)
        return;
    // A selected button sorts ascending.
    setSelected(sortButton(order.key), order.ascending);
    sortBy(order.key, nullptr);
}

void LibrarySortPanel::sortBy(const QString &key, QAbstractButton *sender)
{
    QAbstractButton *button = sortButton(key);
    if (sender) {
        // Each tap turns the direction round and stores it.
        const bool ascending = !isSelected(button);
        auto &defaults = foundation::UserDefaults::standard();
        defaults.setInteger(SettingsKeys::Sort, int(FolderListing::sortFor(key, ascending)));
        defaults.synchronize();
        setSelected(button, ascending);
    }
    // With a null sender, the direction comes from the button's state as it already stands.
    m_screen.excludeSortingFolders(key, isSelected(button));
    applySortImages(button);
}

void LibrarySortPanel::sortByName(QAbstractButton *sender)
{
    sortBy(FolderListing::kFileName, sender);
}

void LibrarySortPanel::sortByDate(QAbstractButton *sender)
{
    sortBy(FolderListing::kModDate, sender);
}

void LibrarySortPanel::sortBySize(QAbstractButton *sender)
{
    sortBy(FolderListing::kSize, sender);
}

void LibrarySortPanel::applySortImages(QAbstractButton *active)
{
    for (const char *name : {"btnNameSort", "btnDateSort", "btnSizeSort"}) {
        auto *button = m_screen.outlet<QAbstractButton>(QString::fromLatin1(name));
        if (button == active) {
            // The active button shows a down arrow when it is selected and an up arrow otherwise.
            // The other buttons lose both their image and their icon.
            setTemplateImage(button, isSelected(button) ? QStringLiteral("sorting_arrow_down.png")
                                                        : QStringLiteral("sorting_arrow_up.png"));
        } else {
            ui::setImage(button, ui::Image());
            button->setIcon(QIcon());
        }
    }
}
