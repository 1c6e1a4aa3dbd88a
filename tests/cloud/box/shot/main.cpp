// Shows the Box browser over an empty screen, for pictures taken under Xvfb (scripts/box-shot):
// a fake Box with a few folders, recordings and a web link, a signed-in user, and the browser
// of the root with a download's banner. Not a test.
// Usage: murmelo_box_shot [--item-cells] [--dark]
// --item-cells: the root's items as Box item cells (with a picture's thumbnail) in a table of
// the browsers' look, in place of the browser. --dark: the application under a dark desktop
// palette, as a dark desktop theme gives it.
#include "../../common/BrowserShot.h"

#include "cloud/CloudBrowsers.h"
#include "cloud/box/BOXSampleFolderViewController.h"
#include "cloud/box/BOXSampleItemCell.h"
#include "cloud/box/BOXSampleProgressView.h"
#include "platform/services/BoxClient.h"
#include "platform/services/ServiceConfiguration.h"
#include "platform/services/fake/FakeBox.h"
#include "platform/ui/table/TableView.h"

#include <QBuffer>
#include <QImage>
#include <QPalette>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The items as Box item cells, one row each.
class ItemCells : public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    // Keeps the files pointer without owning it, plus its own list of the items.
    ItemCells(services::BoxFiles *files, QList<services::BoxItem> items)
        : m_files(files)
        , m_items(std::move(items))
    {
    }
    int numberOfRowsInSection(ui::TableView *, int) override { return int(m_items.size()); }
    // Each call builds a new cell and gives it the client and the row's item; value() gives a
    // default item for a row past the end.
    ui::TableViewCell *cellForRowAtIndexPath(ui::TableView *, const ui::IndexPath &ip) override
    {
        auto *cell = new BOXSampleItemCell;
        cell->setClient(m_files);
        cell->setItem(m_items.value(ip.row));
        return cell;
    }
    // Every row has the same fixed height.
    int heightForRowAtIndexPath(ui::TableView *, const ui::IndexPath &) override { return 64; }

private:
    services::BoxFiles *m_files;
    QList<services::BoxItem> m_items;
};

// A 64×64 square of one colour, encoded as PNG in memory; setThumbnail serves it for the picture's
// file.
QByteArray pictureThumbnail()
{
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(QColor(0x3d, 0x8b, 0xd9));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// Applied with --dark in place of the desktop's own palette, so the pictures do not depend on the
// machine's theme.
QPalette darkDesktopPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
    p.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    p.setColor(QPalette::Base, QColor(0x2a, 0x2a, 0x2a));
    p.setColor(QPalette::AlternateBase, QColor(0x42, 0x42, 0x42));
    p.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
    p.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    p.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
    p.setColor(QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
    p.setColor(QPalette::HighlightedText, Qt::white);
    return p;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    browsershot::setUpApplication();
    // Both flags are read from the application's arguments once, before anything is built.
    const QStringList args = QApplication::arguments();
    const bool itemCells = args.contains(QStringLiteral("--item-cells"));
    if (args.contains(QStringLiteral("--dark")))
        QApplication::setPalette(darkDesktopPalette());

    services::fake::FakeBox box;
    // If the fake cannot start, the program exits with 1 before any window is shown.
    if (!browsershot::start(box))
        return 1;
    QList<services::BoxItem> items;
    // add records the id the fake returned, with the item's kind and name, so the item-cell table
    // shows the same entries the fake lists under parent "0".
    auto add = [&](services::BoxItem::Kind kind, const QString &id, const QString &name) {
        services::BoxItem item;
        item.kind = kind;
        item.id = id;
        item.name = name;
        items << item;
    };
    using Kind = services::BoxItem::Kind;
    add(Kind::Folder, box.addFolder(QStringLiteral("0"), QStringLiteral("Interviews")), QStringLiteral("Interviews"));
    add(Kind::Folder, box.addFolder(QStringLiteral("0"), QStringLiteral("Lectures 2026")),
        QStringLiteral("Lectures 2026"));
    // 3 × 1048576 + 400000 bytes, so its size shows in megabytes; the other files are under
    // 1048576 bytes and show in kilobytes.
    add(Kind::File,
        box.addFile(QStringLiteral("0"), QStringLiteral("Meeting notes.m4a"), QByteArray(3 * 1048576 + 400000, 'm')),
        QStringLiteral("Meeting notes.m4a"));
    add(Kind::File, box.addFile(QStringLiteral("0"), QStringLiteral("Voice memo 14.mp3"), QByteArray(812345, 'v')),
        QStringLiteral("Voice memo 14.mp3"));
    add(Kind::File, box.addFile(QStringLiteral("0"), QStringLiteral("Transcript.pdf"), QByteArray(91234, 'p')),
        QStringLiteral("Transcript.pdf"));
    add(Kind::WebLink, box.addWebLink(QStringLiteral("0"), QStringLiteral("Project site")),
        QStringLiteral("Project site"));
    // Only the item-cell view adds the picture and its thumbnail.
    if (itemCells) {
        const QString photo = box.addFile(QStringLiteral("0"), QStringLiteral("Whiteboard.png"), QByteArray(5000, 'p'));
        box.setThumbnail(photo, pictureThumbnail());
        add(Kind::File, photo, QStringLiteral("Whiteboard.png"));
    }

    // The fake's access and refresh tokens are stored as the signed-in account, so the client
    // starts out signed in.
    const auto grant = box.auth().grant();
    browsershot::storeAccount(QStringLiteral("box"), box.userId, box.userName,
                              {{"access_token", grant.accessToken}, {"refresh_token", grant.refreshToken}});
    // The client id, the secret and both base URLs point at the fake; the configuration goes into
    // the current environment before the client is built.
    auto config = std::make_shared<services::MapServiceConfiguration>();
    config->set(services::config::BoxClientId, box.auth().clientId);
    config->set(services::config::BoxClientSecret, box.auth().clientSecret);
    config->set(services::config::BoxApiBase, box.baseUrl().toString());
    config->set(services::config::BoxUploadBase, box.uploadBaseUrl().toString());
    foundation::Environment::current().set<services::ServiceConfiguration>(config);

    ui::Window window;
    window.setBackgroundColor(ui::colorFromHex(QStringLiteral("080808")));
    auto *root = new ui::ViewController;
    window.setRootViewController(root);
    window.makeKeyAndVisible();
    // The folder that downloads go to; it is removed when main returns.
    QTemporaryDir local;
    services::BoxClient client;
    std::unique_ptr<ItemCells> cells;
    // The screen is built only after the users have loaded; the result itself is not checked.
    client.loadUsers([&](const services::SessionResult &) {
        if (itemCells) {
            // The table fills the root view with no margins. cells lives in main's unique_ptr, so
            // the data source outlives this callback.
            auto *table = new ui::TableView(root->view());
            cells = std::make_unique<ItemCells>(client.files(box.userId), items);
            table->setDataSource(cells.get());
            table->setDelegate(cells.get());
            auto *layout = new QVBoxLayout(root->view());
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(table);
            table->reloadData();
            return;
        }
        // A browser with no upload paths, a false flag and an empty logout callback, presented
        // from the root.
        ui::ViewController *stack = CloudBrowsers::makeBoxBrowser(client.files(box.userId), local.path(), {}, false,
                                                                  [] {});
        root->presentViewController(stack, true);
        // The banner a download shows above the rows.
        QTimer::singleShot(800, stack, [stack] {
            for (auto *browser : stack->findChildren<BOXSampleFolderViewController *>())
                browser->tableView()->setTableHeaderView(
                    new BOXSampleProgressView(QRect(0, 0, browser->tableView()->width(), 50)));
        });
    });
    // Runs until the application quits; nothing in main stops it.
    return QApplication::exec();
}
