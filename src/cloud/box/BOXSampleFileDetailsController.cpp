/*
 * Fetches one Box item's details, shows them in a three-section table (item facts, owner,
 * download), and downloads a file into Documents under a free name. viewDidLoad requests details
 * only for "file" and "web_link" items; until the answer arrives m_item is empty and the table has
 * no sections, which keeps cellForRowAtIndexPath from reading an empty item. The download row is
 * enabled only for files; downloadCurrentItem shows a progress bar as the table header, moves the
 * finished temporary file to the first free name through FreeName::place, and reports through
 * downloadFinished, adding an alert on failure.
 */
#include "cloud/box/BOXSampleFileDetailsController.h"

#include "cloud/CloudBrowsing.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Paths.h"
#include "platform/ui/presentation/AlertController.h"
#include "platform/ui/table/TableView.h"
#include "platform/ui/table/TableViewCell.h"
#include "shared/FreeName.h"

#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QVBoxLayout>

#include <cerrno>

#include <algorithm>

namespace {
QString text(const char *id)
{
    return foundation::localized(id);
}
QString dateText(const QDateTime &date)
{
    // An invalid date gives an empty string, so the row reads "Created at: " with nothing after
    // it.
    return date.isValid() ? date.toLocalTime().toString(Qt::TextDate) : QString();
}
} // namespace

BOXSampleFileDetailsController::BOXSampleFileDetailsController(services::BoxFiles *client, const QString &itemID,
                                                               const QString &itemType, QObject *parent)
    : ui::ViewController(parent)
    , m_client(client)
    , m_itemID(itemID)
    , m_itemType(itemType)
{
}

BOXSampleFileDetailsController::~BOXSampleFileDetailsController() = default;

QString BOXSampleFileDetailsController::sizeText(qint64 bytes)
{
    // Integer division truncates: 1023 bytes show as "0 KB" and 1536 as "1 KB"; a negative size
    // shows as "0 KB".
    return QStringLiteral("%1 KB").arg(std::max<qint64>(0, bytes) / 1024);
}

ui::TableView *BOXSampleFileDetailsController::tableView()
{
    // view() forces loadView first, so the table exists before this returns.
    view();
    return m_table;
}

void BOXSampleFileDetailsController::loadView()
{
    auto *root = new QWidget;
    auto *layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    m_table = new ui::TableView(root);
    m_table->setObjectName(QStringLiteral("detailsTable"));
    m_table->setBackgroundColor(QColor(239, 239, 244)); // grouped
    layout->addWidget(m_table);
    setView(root);
}

void BOXSampleFileDetailsController::viewDidLoad()
{
    // Set before the early returns, so the table has a source even with no client or an
    // unsupported type.
    m_table->setDataSource(this);
    m_table->setDelegate(this);
    if (!m_client)
        return;
    services::BoxItem::Kind kind = services::BoxItem::Kind::Other;
    // Any other type, such as a folder, returns without a request and leaves the table empty.
    if (m_itemType == QLatin1String("file"))
        kind = services::BoxItem::Kind::File;
    else if (m_itemType == QLatin1String("web_link"))
        kind = services::BoxItem::Kind::WebLink;
    else
        return;
    QPointer<BOXSampleFileDetailsController> self(this);
    m_client->itemDetails(kind, m_itemID,
                          [self](const services::BoxItemDetails &details, const services::BoxError &error) {
                              // On error nothing is shown; m_item stays empty and the table keeps
                              // no sections.
                              if (!self || !error.ok())
                                  return;
                              self->m_item = details;
                              self->m_table->reloadData();
                              emit self->itemLoaded();
                          });
}

int BOXSampleFileDetailsController::numberOfSections(ui::TableView *)
{
    return m_item ? 3 : 0;
}

int BOXSampleFileDetailsController::numberOfRowsInSection(ui::TableView *, int section)
{
    if (!m_item)
        return 0;
    // Six item rows, two owner rows, one download row; the switch in cellForRowAtIndexPath must
    // keep these counts, with its default case being item row 5.
    return section == 0 ? 6 : section == 1 ? 2 : 1;
}

ui::TableViewCell *BOXSampleFileDetailsController::cellForRowAtIndexPath(ui::TableView *, const ui::IndexPath &indexPath)
{
    auto *cell = new ui::TableViewCell(ui::TableViewCellStyle::Default, QStringLiteral("UserTableViewCellIdentifier"));
    // Safe to dereference only because every count is zero until m_item is set.
    const services::BoxItemDetails &d = *m_item;
    QString line;
    if (indexPath.section == 0) {
        switch (indexPath.row) {
        case 0:
            line = QStringLiteral("Name: %1").arg(d.name);
            break;
        case 1:
            line = QStringLiteral("Description: %1").arg(d.description);
            break;
        case 2:
            line = QStringLiteral("Created at: %1").arg(dateText(d.createdAt));
            break;
        case 3:
            line = QStringLiteral("Modified at: %1").arg(dateText(d.modifiedAt));
            break;
        case 4:
            line = sizeText(d.size);
            break;
        default:
            line = QStringLiteral("%1 comment(s)").arg(d.commentCount);
            break;
        }
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    } else if (indexPath.section == 1) {
        line = indexPath.row == 0 ? QStringLiteral("Name: %1").arg(d.ownerName)
                                  : QStringLiteral("Login: %1").arg(d.ownerLogin);
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    } else {
        line = text("alert_download_title");
        // For a web link the row is greyed, not selectable and disabled.
        cell->textLabel()->setStyleSheet(isFile() ? QStringLiteral("color: black;") : QStringLiteral("color: #aaaaaa;"));
        cell->setSelectionStyle(isFile() ? ui::TableViewCellSelectionStyle::Default
                                         : ui::TableViewCellSelectionStyle::None);
        cell->setEnabled(isFile());
    }
    cell->textLabel()->setText(line);
    cell->textLabel()->setTextFormat(Qt::PlainText);
    return cell;
}

int BOXSampleFileDetailsController::heightForHeaderInSection(ui::TableView *, int section)
{
    // Sections 0 and 1 get a 36-point header with a label; the download section gets 18 points of
    // space and no header view.
    return section < 2 ? 36 : 18;
}

QWidget *BOXSampleFileDetailsController::viewForHeaderInSection(ui::TableView *, int section)
{
    if (section >= 2)
        return nullptr;
    auto *label = new QLabel(text(section == 0 ? "General_Informations" : "Owner"));
    label->setObjectName(QStringLiteral("sectionHeader%1").arg(section));
    label->setContentsMargins(16, 12, 16, 4);
    label->setStyleSheet(QStringLiteral("color: #6d6d72;"));
    return label;
}

void BOXSampleFileDetailsController::didSelectRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath)
{
    // Only the download row of a file starts a download; the row is deselected in every case.
    if (indexPath.section == 2 && isFile())
        downloadCurrentItem();
    tableView->deselectRowAtIndexPath(indexPath, true);
}

void BOXSampleFileDetailsController::downloadCurrentItem()
{
    // m_downloading stops a second download while one runs; it is cleared in the completion
    // callback.
    if (!m_client || !m_item || !isFile() || m_downloading)
        return;
    m_downloading = true;
    auto *bar = new QProgressBar;
    bar->setObjectName(QStringLiteral("downloadProgress"));
    // A range of 0 to 1000 gives tenth-of-a-percent steps; the progress callback scales to it.
    bar->setRange(0, 1000);
    bar->setTextVisible(false);
    bar->setFixedHeight(50);
    m_bar = bar;
    m_table->setTableHeaderView(bar);
    const QString documents = foundation::Paths::documentsDirectory();
    const QString name = m_item->name;
    // The whole file is put in place under the first free name; nothing is replaced.
    auto place = [documents, name](const QString &temporary, QString *error) {
        const auto &fm = foundation::FileManager::defaultManager();
        foundation::FileError failure;
        const QString path = FreeName::place(documents, name, QStringLiteral(" "), 0, [&](const QString &candidate) {
            if (fm.moveItem(temporary, candidate, &failure))
                return FreeName::Attempt::Placed;
            // Placed ends the search; EEXIST means that name is taken and the next candidate is
            // tried; any other failure stops.
            return failure.code == EEXIST ? FreeName::Attempt::Taken : FreeName::Attempt::Failed;
        });
        // An empty path means nothing was placed; the message is the last move error, or "No free
        // name" when no move reported one.
        if (path.isEmpty() && error)
            *error = failure.message.isEmpty() ? QStringLiteral("No free name for “%1”.").arg(name) : failure.message;
        return path;
    };
    QPointer<BOXSampleFileDetailsController> self(this);
    m_client->downloadFile(
        m_itemID, m_item->size, documents, name, place,
        [self, name](const QString &path, const services::BoxError &error) {
            if (!self)
                return;
            self->m_downloading = false;
            if (error.ok()) {
                // Success removes the progress bar and emits the placed path with an empty error.
                self->m_table->setTableHeaderView(nullptr);
                emit self->downloadFinished(path, QString());
                return;
            }
            // The bar stays; the reason is said, in words where the user must know it.
            const QString said = CloudBrowsing::failureText(CloudBrowsing::causeOf(error.kind), name);
            auto *alert = ui::AlertController::create(text("Download_Failed").arg(name),
                                                      said.isEmpty() ? error.message : said);
            alert->addAction(ui::AlertAction(text("Ok")));
            self->presentViewController(alert, true);
            // On failure the signal carries an empty path and the client's message.
            emit self->downloadFinished(QString(), error.message);
        },
        [self](qint64 done, qint64 total) {
            // Example: 512 of 2048 bytes gives 0.25 × 1000 = 250; an unknown or zero total leaves
            // the bar as it is.
            if (self && self->m_bar && total > 0)
                self->m_bar->setValue(int(float(done) / float(total) * 1000.0f));
        });
}
