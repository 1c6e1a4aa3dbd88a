/*
 * A photo-library picker shown as a wrapping grid of QListWidget icons. assetsFetchResults lists
 * the asset keys in grid order, selectedAssets keeps the chosen keys in the order they were
 * chosen, and assetLocations maps keys to file URLs. reloadData builds one empty bordered cell per
 * asset; selectionChanged keeps selectedAssets and the borders in step with the list's selection.
 * Upload hands the URLs of the chosen assets to assetSelectionCompletionBlock and pops the grid.
 */
#include "cloud/box/BOXSampleLibraryAssetViewController.h"

#include "platform/foundation/Localization.h"
#include "platform/ui/navigation/BarButtonItem.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/navigation/NavigationItem.h"

#include <QListWidget>
#include <QVBoxLayout>

namespace {
// 78-pixel cells in an 80-pixel grid leave a 2-pixel gap.
constexpr int kCellSize = 78;
const QString kCell = QStringLiteral("Cell");

// The selection border; width 0 draws none.
QString borderStyle(int width)
{
    return QStringLiteral("#Cell { background: #dcdcdc; border: %1px solid #007aff; }").arg(width);
}
} // namespace

BOXSampleLibraryAssetViewController::BOXSampleLibraryAssetViewController(ScrollDirection layout, QObject *parent)
    : ui::ViewController(parent)
    , m_direction(layout)
{
}

QListWidget *BOXSampleLibraryAssetViewController::collectionView()
{
    // m_grid is set only in loadView, so view() is called first.
    view();
    return m_grid;
}

void BOXSampleLibraryAssetViewController::loadView()
{
    auto *root = new QWidget;
    auto *layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    m_grid = new QListWidget(root);
    m_grid->setObjectName(QStringLiteral("collectionView"));
    m_grid->setViewMode(QListView::IconMode);
    // Vertical scrolling lays cells out left to right, wrapping into rows; horizontal lays them
    // top to bottom, wrapping into columns.
    m_grid->setFlow(m_direction == ScrollDirection::Vertical ? QListView::LeftToRight : QListView::TopToBottom);
    m_grid->setWrapping(true);
    m_grid->setResizeMode(QListView::Adjust);
    m_grid->setMovement(QListView::Static);
    m_grid->setGridSize(QSize(kCellSize + 2, kCellSize + 2));
    m_grid->setFrameShape(QFrame::NoFrame);
    layout->addWidget(m_grid);
    setView(root);
}

void BOXSampleLibraryAssetViewController::viewDidLoad()
{
    auto *upload = new ui::BarButtonItem(
        foundation::localized("Upload"), ui::BarButtonItem::Style::Plain, [this] { uploadAction(); }, this);
    upload->setObjectName(QStringLiteral("uploadAssets"));
    navigationItem()->setRightBarButtonItem(upload);
    // MultiSelection makes each click toggle one cell without clearing the others.
    m_grid->setSelectionMode(QAbstractItemView::MultiSelection);
    m_grid->setAutoFillBackground(true);
    m_grid->setStyleSheet(QStringLiteral("QListWidget { background: rgb(252, 252, 252); }"
                                         "QListWidget::item:selected { background: transparent; }"));
    connect(m_grid, &QListWidget::itemSelectionChanged, this, &BOXSampleLibraryAssetViewController::selectionChanged);
    fetchAssetsFromLibrary();
    reloadData();
}

int BOXSampleLibraryAssetViewController::numberOfItemsInSection(int) const
{
    return int(assetsFetchResults.size());
}

void BOXSampleLibraryAssetViewController::reloadData()
{
    if (!m_grid)
        return;
    // Signals are blocked so clear() and setSelected() do not run selectionChanged while the grid
    // is half built, which would drop entries from selectedAssets.
    const QSignalBlocker blocker(m_grid);
    m_grid->clear();
    for (int i = 0; i < numberOfItemsInSection(0); ++i) {
        // A cell shows nothing of its asset.
        auto *item = new QListWidgetItem(m_grid);
        item->setSizeHint(QSize(kCellSize, kCellSize));
        auto *cell = new QWidget;
        cell->setObjectName(kCell);
        cell->setAttribute(Qt::WA_StyledBackground, true);
        cell->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        const bool selected = selectedAssets.contains(assetsFetchResults.at(i));
        // The property mirrors the style sheet's border width so borderWidthOfItem can read it
        // back.
        cell->setProperty("borderWidth", selected ? kBorderWidth : 0);
        cell->setStyleSheet(borderStyle(selected ? kBorderWidth : 0));
        m_grid->setItemWidget(item, cell);
        item->setSelected(selected);
    }
}

int BOXSampleLibraryAssetViewController::borderWidthOfItem(int item)
{
    QListWidget *grid = collectionView();
    // Out-of-range items or items without a cell report 0.
    QWidget *cell = item >= 0 && item < grid->count() ? grid->itemWidget(grid->item(item)) : nullptr;
    return cell ? cell->property("borderWidth").toInt() : 0;
}

void BOXSampleLibraryAssetViewController::selectionChanged()
{
    // Bounded by both counts in case the grid and the asset list differ. New selections are
    // appended, so selectedAssets keeps the order of choosing.
    for (int i = 0; i < m_grid->count() && i < assetsFetchResults.size(); ++i) {
        const QString &asset = assetsFetchResults.at(i);
        const bool selected = m_grid->item(i)->isSelected();
        if (selected && !selectedAssets.contains(asset))
            selectedAssets.append(asset);
        else if (!selected)
            selectedAssets.removeAll(asset);
        if (QWidget *cell = m_grid->itemWidget(m_grid->item(i))) {
            cell->setProperty("borderWidth", selected ? kBorderWidth : 0);
            cell->setStyleSheet(borderStyle(selected ? kBorderWidth : 0));
        }
    }
}

void BOXSampleLibraryAssetViewController::uploadAction()
{
    QList<QUrl> locations;
    // Assets with no known location are skipped; the URLs follow the order of choosing.
    for (const QString &asset : std::as_const(selectedAssets))
        if (assetLocations.contains(asset))
            locations.append(assetLocations.value(asset));
    // The completion may end this screen's owner; keep it for the call.
    const auto completion = assetSelectionCompletionBlock;
    QPointer<BOXSampleLibraryAssetViewController> self(this);
    // An empty completion is skipped, but the grid is still popped if it survived and has a
    // navigation stack.
    if (completion)
        completion(locations);
    if (self && self->navigationController())
        self->navigationController()->popViewController(true);
}
