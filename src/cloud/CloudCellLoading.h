#pragma once

#include "platform/ui/interface/InterfaceLoader.h"
#include "platform/ui/table/TableView.h" // TableViewCell.h needs it complete
#include "platform/ui/table/TableViewCell.h"

// Loads a cloud row's interface file into the cell's content view, filling it.
namespace cloudcell {
ui::InterfaceLoader load(ui::TableViewCell *cell, const QString &interfaceName);
} // namespace cloudcell
