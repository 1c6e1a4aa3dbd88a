#pragma once

#include "platform/ui/navigation/ViewController.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <QUrl>

#include <functional>

class QListWidget;

// A grid of photo-library assets to pick for upload. Selected cells get a blue border; Upload
// hands back the local copies of the selected assets, in selection order, and leaves. The
// desktop gives the grid no photo library: nothing fills it, so it shows empty and Upload
// hands back nothing.
class BOXSampleLibraryAssetViewController : public ui::ViewController {
    Q_OBJECT
public:
    enum class ScrollDirection { Vertical, Horizontal };
    explicit BOXSampleLibraryAssetViewController(ScrollDirection layout = ScrollDirection::Vertical,
                                                 QObject *parent = nullptr);
    static BOXSampleLibraryAssetViewController *initWithCollectionViewLayout(ScrollDirection layout)
    {
        return new BOXSampleLibraryAssetViewController(layout);
    }

    QStringList assetsFetchResults;      // the assets shown, by identifier
    QStringList selectedAssets;          // in selection order
    QHash<QString, QUrl> assetLocations; // asset -> its local copy
    std::function<void(const QList<QUrl> &)> assetSelectionCompletionBlock;

    QListWidget *collectionView();
    int numberOfItemsInSection(int section) const;
    // A cell's border width (2 while selected, else 0).
    int borderWidthOfItem(int item);

    void reloadData();
    void fetchAssetsFromLibrary() { }
    void uploadAction();

    static constexpr int kBorderWidth = 2;

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    void selectionChanged();

    ScrollDirection m_direction;
    QListWidget *m_grid = nullptr;
};
