/*
 * Builds a cloud browser's file row from its interface file and picks out its title, subtitle and
 * icon labels. It also lets the browser switch the row between normal and inert.
 */
#include "cloud/CloudFile.h"

#include "cloud/CloudCellLoading.h"
#include "platform/ui/look/Color.h"
#include "platform/ui/look/Image.h"

#include <QLabel>

CloudFile::CloudFile(QWidget *parent)
    : ui::SwipeTableCell(ui::TableViewCellStyle::Default, QStringLiteral("CloudFile"), parent)
{
    // The labels are looked up by object name in what this load built, so the load has to come
    // before them.
    const ui::InterfaceLoader loader = cloudcell::load(this, QStringLiteral("CloudFile"));
    m_title = loader.outlet<QLabel>(QStringLiteral("title"));
    m_subtitle = loader.outlet<QLabel>(QStringLiteral("subtitle"));
    m_icon = loader.outlet<QLabel>(QStringLiteral("icon"));
    ui::setTintColor(m_icon, Qt::white);
}

void CloudFile::setInert(bool inert)
{
    // A disabled cell takes no tap in the table; its labels are drawn disabled.
    setEnabled(!inert);
    // While inert, presses on the icon pass through to the row beneath it.
    m_icon->setAttribute(Qt::WA_TransparentForMouseEvents, inert);
    // The icon is tinted with a fixed colour while inert and goes back to white otherwise.
    ui::setTintColor(m_icon, inert ? QColor(0x4a, 0x4a, 0x4a) : QColor(Qt::white));
}
