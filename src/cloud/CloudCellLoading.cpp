/*
 * Makes a table cell into a cloud row: a near-black background, no selection highlight and the
 * named interface loaded to fill its content view.
 */
#include "cloud/CloudCellLoading.h"

#include "shared/LibraryLook.h"

#include <QVBoxLayout>

namespace cloudcell {

ui::InterfaceLoader load(ui::TableViewCell *cell, const QString &interfaceName)
{
    cell->setBackgroundColor(QColor(0x08, 0x08, 0x08));
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    ui::InterfaceLoader loader(interfaceName);
    QWidget *root = loader.load(cell->contentView());
    // A margin-free layout makes the loaded root fill the content view and resize with it.
    auto *layout = new QVBoxLayout(cell->contentView());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(root);
    // The loader is returned so the caller can reach the loaded widgets.
    return loader;
}

} // namespace cloudcell
