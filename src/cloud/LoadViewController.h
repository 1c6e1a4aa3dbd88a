#pragma once

#include "platform/ui/controls/SegmentedControl.h"
#include "platform/ui/navigation/ViewController.h"
#include "platform/ui/table/TableView.h"
#include "platform/ui/table/TableViewTypes.h"

#include <QByteArray>
#include <QLineEdit>
#include <QList>
#include <QPushButton>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace ubiquity {
class MetadataQuery;
}

// Supplies the bytes a save-as writes.
class LoadViewDelegate {
public:
    virtual ~LoadViewDelegate() = default;
    virtual QByteArray dataToSave() = 0;
};

// The PDF documents at the top of Documents ("Local") or in the container's Documents tree
// ("Cloud"), opened or (save-as) written under a typed name. A name that is taken is replaced
// only after the user answers Replace; a replacement is written beside the old file and
// renamed over it.
class LoadViewController : public ui::ViewController, public ui::TableViewDataSource, public ui::TableViewDelegate {
    Q_OBJECT
public:
    explicit LoadViewController(QObject *parent = nullptr);
    ~LoadViewController() override;

    bool isSaveAs() const { return m_isSaveAs; }
    void setIsSaveAs(bool saveAs) { m_isSaveAs = saveAs; } // before the view loads
    LoadViewDelegate *delegate() const { return m_delegate; }
    void setDelegate(LoadViewDelegate *delegate) { m_delegate = delegate; }

    bool isCloud() const { return m_isCloud; }
    // Rows: local file paths, or cloud file URLs.
    int rowCount() const { return m_isCloud ? int(m_cloudItems.size()) : int(m_localItems.size()); }
    QString rowName(int row) const;

    QLineEdit *textField() const { return m_textField; }
    QPushButton *saveButton() const { return m_saveButton; }
    ui::TableView *tableView() const { return m_tableView; }
    ui::SegmentedControl *sourceControl() const { return m_source; }

    // Actions.
    void handleSave();
    void handleCancel();
    void handleCloud(int segment);
    // A typed name and an optional existing path (a tapped row).
    void saveAsPath(const QString &name, const QString &existing = QString());
    void saveAsUrl(const QString &name, const QUrl &existing = QUrl());
    void openPath(const QString &path);
    void openURL(const QUrl &url);
    void startQuery();
    void updateQueryResult();

    static bool isCloudAvailable();

    // Table data source and delegate.
    int numberOfRowsInSection(ui::TableView *tableView, int section) override;
    ui::TableViewCell *cellForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    void commitEditingStyle(ui::TableView *tableView, ui::TableViewCellEditingStyle style,
                            const ui::IndexPath &indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    void scrollViewWillBeginDragging(ui::TableView *tableView) override;

    void setEditing(bool editing, bool animated) override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

signals:
    // A document was written (path or URL as a local path).
    void saved(const QString &path);
    // A document was chosen to open.
    void opened(const QString &path);

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    void nameChanged(const QString &text);
    void confirmReplace(const QString &title, const QString &name, std::function<void()> replace);
    void writeLocal(const QString &path, bool replacing);
    void writeCloud(const QUrl &url, bool replacing);
    void alert(const QString &title, const QString &message);
    void reloadLocal();
    void close();

    bool m_isSaveAs = false;
    LoadViewDelegate *m_delegate = nullptr;
    bool m_isCloud = false;
    QStringList m_localItems;
    QList<QUrl> m_cloudItems;
    ubiquity::MetadataQuery *m_query = nullptr;
    bool m_queryPaused = false;
    QPointer<QLineEdit> m_textField;
    QPointer<QPushButton> m_saveButton;
    QPointer<ui::TableView> m_tableView;
    QPointer<ui::SegmentedControl> m_source;
};
