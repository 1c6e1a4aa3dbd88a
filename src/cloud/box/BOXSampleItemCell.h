#pragma once

#include "platform/services/BoxFiles.h"
#include "platform/ui/look/Image.h"
#include "platform/ui/table/TableView.h" // TableViewCell.h needs it complete
#include "platform/ui/table/TableViewCell.h"

#include <QPointer>

#include <optional>

// A Box item as a row: its name, and a folder picture, the item's thumbnail (from
// BOXSampleThumbnailsHelper, else asked of Box at 64 pixels for pictures and videos), or the
// icon of its extension. A thumbnail that arrives fades in; a cell going away cancels its request.
class BOXSampleItemCell : public ui::TableViewCell {
    Q_OBJECT
public:
    explicit BOXSampleItemCell(QWidget *parent = nullptr);
    ~BOXSampleItemCell() override;

    static constexpr int kThumbnailSize = 64;
    static constexpr int kFadeMs = 300;

    // The client whose user owns the item (set before the item).
    void setClient(services::BoxFiles *client) { m_client = client; }
    services::BoxFiles *client() const { return m_client; }
    // Keeps the item, shows its name and its picture; none changes nothing.
    void setItem(const std::optional<services::BoxItem> &item);
    const std::optional<services::BoxItem> &item() const { return m_item; }
    // The thumbnail request in flight (0: none).
    services::BoxFiles::Id request() const { return m_request; }

    void updateThumbnail();
    // The icon of a name's extension.
    static ui::Image getTheImage(const QString &name);
    void prepareForReuse();

signals:
    // A thumbnail arrived and is shown.
    void thumbnailShown();
    // The request ended without a picture (kind NoThumbnail when Box makes none).
    void thumbnailFailed(const services::BoxError &error);

private:
    void cancelRequest();
    void showThumbnail(const QImage &image, bool fade);

    QPointer<services::BoxFiles> m_client;
    std::optional<services::BoxItem> m_item;
    services::BoxFiles::Id m_request = 0;
};
