#pragma once

#include "platform/services/BoxFiles.h"
#include "platform/ui/navigation/ViewController.h"
#include "platform/ui/table/TableViewTypes.h"

#include <QPointer>
#include <QString>

#include <optional>

class QProgressBar;
namespace ui {
class TableView;
}

// The details of one Box file or web link: general information, the owner, and for a file a
// download row that fetches it into the Documents root (under a free name, never over a file).
class BOXSampleFileDetailsController : public ui::ViewController,
                                       public ui::TableViewDataSource,
                                       public ui::TableViewDelegate {
    Q_OBJECT
public:
    BOXSampleFileDetailsController(services::BoxFiles *client, const QString &itemID, const QString &itemType,
                                   QObject *parent = nullptr);
    ~BOXSampleFileDetailsController() override;

    QString itemID() const { return m_itemID; }
    QString itemType() const { return m_itemType; }
    const std::optional<services::BoxItemDetails> &item() const { return m_item; }
    ui::TableView *tableView();

    // The file into the Documents root; a bar above the table while it runs.
    void downloadCurrentItem();
    // "%ld KB" of a size in bytes (whole KB, rounded down).
    static QString sizeText(qint64 bytes);

    int numberOfSections(ui::TableView *tableView) override;
    int numberOfRowsInSection(ui::TableView *tableView, int section) override;
    ui::TableViewCell *cellForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    int heightForHeaderInSection(ui::TableView *tableView, int section) override;
    QWidget *viewForHeaderInSection(ui::TableView *tableView, int section) override;
    void didSelectRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;

signals:
    void itemLoaded();
    // The downloaded file's path, or an empty path and the reason.
    void downloadFinished(const QString &path, const QString &error);

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    bool isFile() const { return m_itemType == QLatin1String("file"); }

    QPointer<services::BoxFiles> m_client;
    QString m_itemID;
    QString m_itemType;
    std::optional<services::BoxItemDetails> m_item;
    ui::TableView *m_table = nullptr;
    QPointer<QProgressBar> m_bar;
    bool m_downloading = false;
};
