/*
 * Shows one Box item as a table row and loads its picture. setItem cancels any earlier request,
 * keeps the item and calls updateThumbnail, which picks a folder image, a thumbnail from the
 * shared BOXSampleThumbnailsHelper cache (keyed by item id and the client's user id), or the
 * extension icon plus a thumbnail request to the client. m_request holds the one request in
 * flight; it is cancelled when the item changes, the cell is reused or destroyed. A downloaded PNG
 * is size-checked, decoded, stored in the cache, and shown with a fade only if the cell still
 * holds that item.
 */
#include "cloud/box/BOXSampleItemCell.h"

#include "cloud/CloudUtility.h"
#include "cloud/box/BOXSampleThumbnailsHelper.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/VisibleName.h"
#include "platform/ui/look/Animations.h"

#include <QBuffer>
#include <QGraphicsOpacityEffect>
#include <QImageReader>
#include <QLabel>
#include <QPropertyAnimation>

namespace {

// A thumbnail from outside: PNG only, and no larger than a thumbnail can be.
QImage decodeThumbnail(const QByteArray &png)
{
    // reader.size() reads the size from the PNG header without decoding the pixels, so a picture
    // larger than 2048 on either side, or data that is not PNG, is refused before any decoding.
    QBuffer buffer;
    buffer.setData(png);
    QImageReader reader(&buffer, "png");
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > 2048 || size.height() > 2048)
        return QImage();
    return reader.read();
}

} // namespace

BOXSampleItemCell::BOXSampleItemCell(QWidget *parent)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, QStringLiteral("BOXSampleItemCell"), parent)
{
    // Plain text, so a name containing markup is shown as it is.
    textLabel()->setTextFormat(Qt::PlainText);
}

BOXSampleItemCell::~BOXSampleItemCell()
{
    cancelRequest();
}

ui::Image BOXSampleItemCell::getTheImage(const QString &name)
{
    return CloudUtility::getTheImage(foundation::Paths::pathExtension(name));
}

void BOXSampleItemCell::setItem(const std::optional<services::BoxItem> &item)
{
    // An empty optional leaves the current item and any running request alone.
    if (!item)
        return;
    cancelRequest();
    m_item = item;
    textLabel()->setText(foundation::visibleName(item->name));
    updateThumbnail();
}

void BOXSampleItemCell::updateThumbnail()
{
    if (!m_item)
        return;
    if (m_item->kind == services::BoxItem::Kind::Folder) {
        ui::setImage(imageView(), ui::Image::named(QStringLiteral("Folder_cloud")));
        return;
    }
    BOXSampleThumbnailsHelper &thumbnails = BOXSampleThumbnailsHelper::sharedInstance();
    // Without a client, an empty user id is the cache key.
    const QString userId = m_client ? m_client->userId() : QString();
    const QImage cached = thumbnails.thumbnailForItemWithID(m_item->id, userId);
    if (!cached.isNull()) {
        showThumbnail(cached, false);
        return;
    }
    ui::setImage(imageView(), getTheImage(m_item->name));
    // No request without a client, for names the helper turns down, or while one is already
    // running.
    if (!m_client || !thumbnails.shouldDownloadThumbnailForItemWithName(m_item->name) || m_request)
        return;
    QPointer<BOXSampleItemCell> self(this);
    const QString itemId = m_item->id;
    m_request = m_client->thumbnail(
        itemId, kThumbnailSize, [self, itemId, userId](const QByteArray &png, const services::BoxError &error) {
            if (!self)
                return;
            // Cleared first, so a later updateThumbnail can start a new request.
            self->m_request = 0;
            const QImage image = error.ok() ? decodeThumbnail(png) : QImage();
            if (image.isNull()) {
                // The extension's icon stays.
                services::BoxError failure = error;
                // A reply that was fine but not decodable still reports a non-ok error, so
                // thumbnailFailed never carries a success.
                if (failure.ok()) {
                    failure.kind = services::BoxError::Kind::Http;
                    failure.message = QStringLiteral("the thumbnail is no PNG picture");
                }
                emit self->thumbnailFailed(failure);
                return;
            }
            // Cached even when the cell now shows another item, so the next cell for this item
            // finds it.
            BOXSampleThumbnailsHelper::sharedInstance().storeThumbnailForItemWithID(itemId, userId, image);
            if (self->m_item && self->m_item->id == itemId)
                self->showThumbnail(image, true);
        });
}

void BOXSampleItemCell::showThumbnail(const QImage &image, bool fade)
{
    // Scaled to fit the image view keeping aspect, or to 64 by 64 when the view has no size yet.
    imageView()->setPixmap(QPixmap::fromImage(image).scaled(
        imageView()->size().isEmpty() ? QSize(kThumbnailSize, kThumbnailSize) : imageView()->size(),
        Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // Only freshly downloaded thumbnails fade in, and only when animations are on; the opacity
    // effect is removed when the fade ends.
    if (fade && ui::Animations::enabled()) {
        auto *effect = new QGraphicsOpacityEffect(imageView());
        imageView()->setGraphicsEffect(effect);
        auto *animation = new QPropertyAnimation(effect, "opacity");
        animation->setDuration(kFadeMs);
        animation->setStartValue(0.0);
        animation->setEndValue(1.0);
        animation->setEasingCurve(QEasingCurve::InOutQuad);
        QPointer<QLabel> view(imageView());
        QObject::connect(animation, &QAbstractAnimation::finished, imageView(), [view] {
            if (view)
                view->setGraphicsEffect(nullptr);
        });
        ui::Animations::start(animation);
    }
    // Emitted for cached thumbnails too.
    emit thumbnailShown();
}

void BOXSampleItemCell::prepareForReuse()
{
    cancelRequest();
}

void BOXSampleItemCell::cancelRequest()
{
    // The id is reset even when no client is left to cancel it.
    if (m_request && m_client)
        m_client->cancel(m_request);
    m_request = 0;
}
