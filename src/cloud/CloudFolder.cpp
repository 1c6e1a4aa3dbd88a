/*
 * Builds a cloud browser's folder row from its interface file, keeping the title and subtitle
 * labels and giving the folder icon a white-tinted template image.
 */
#include "cloud/CloudFolder.h"

#include "cloud/CloudCellLoading.h"
#include "platform/ui/look/Color.h"
#include "platform/ui/look/Image.h"

#include <QLabel>

CloudFolder::CloudFolder(QWidget *parent)
    : ui::SwipeTableCell(ui::TableViewCellStyle::Default, QStringLiteral("CloudFolder"), parent)
{
    const ui::InterfaceLoader loader = cloudcell::load(this, QStringLiteral("CloudFolder"));
    m_title = loader.outlet<QLabel>(QStringLiteral("title"));
    m_subtitle = loader.outlet<QLabel>(QStringLiteral("subtitle"));
    auto *folderIcon = loader.outlet<QLabel>(QStringLiteral("folderIcon"));
    ui::setTintColor(folderIcon, Qt::white);
    // AlwaysTemplate makes the image draw in the white tint set just above, not in its own
    // colours.
    ui::setImage(
        folderIcon,
        ui::Image::named(QStringLiteral("folder_icn.png")).withRenderingMode(ui::Image::RenderingMode::AlwaysTemplate));
}
