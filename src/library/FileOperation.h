#pragma once

#include "shared/LibraryEntry.h"
#include "platform/ui/navigation/ViewController.h"
#include "platform/ui/table/TableViewTypes.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <memory>

class Spinner;
namespace ui {
class TableView;
}

// The copy/move destination chooser: the folders and files of pastePath, walking into folders,
// a new folder, and the paste. Paste posts "PASTEDATA" with pastePath; the presenting library
// screen does the work (off the main thread) and tells the chooser on top whether it succeeded;
// once it has ended, a successful paste posts "CHANGEVIEW" and closes the chooser, a failed one leaves it
// open. Cancel posts "CHANGEVIEW" and closes it. The chooser itself changes no file but the
// new folder.
class FileOperation : public ui::ViewController, public ui::TableViewDataSource, public ui::TableViewDelegate {
    Q_OBJECT
public:
    explicit FileOperation(QObject *parent = nullptr);
    ~FileOperation() override;

    QString pastePath() const { return m_pastePath; }
    void setPastePath(const QString &path) { m_pastePath = path; }

    QList<LibraryEntry> arrDictFolder;
    QList<LibraryEntry> arrDictFiles;

    ui::TableView *tblFilesAndFolder();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void getAlltheFilesAndFolderFromDirectory();
    // The paste control.
    void showAlert();
    void SaveTheCurrenPath();
    // What the library screen tells of the paste this chooser posted.
    void setPasteSucceeded(bool succeeded) { m_pasteSucceeded = succeeded; }
    bool isSuccuessFullyCopied() const { return m_pasteSucceeded; }
    // The new-folder control.
    void btnAddNewFolderClicked();
    void addNewFolderIn();
    // Cancel: "CHANGEVIEW", then the whole presented stack goes (the platform name clashes
    // with ViewController::dismissViewController).
    void dismissChooser();
    void backButtonpressed();

    // The chooser's title for a folder path.
    static QString titleForPath(const QString &path);

    // Table.
    int numberOfSections(ui::TableView *tableView) override;
    int numberOfRowsInSection(ui::TableView *tableView, int section) override;
    ui::TableViewCell *cellForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    bool canEditRowAtIndexPath(ui::TableView *, const ui::IndexPath &) override { return false; }
    int heightForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    void willDisplayCell(ui::TableView *tableView, ui::TableViewCell *cell, const ui::IndexPath &indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;

private:
    void finishPaste();
    void presentOk(const QString &title, const QString &message);

    QString m_pastePath;
    QPointer<ui::TableView> m_table;
    std::unique_ptr<Spinner> m_spinner;
    bool m_pasting = false;
    bool m_pasteSucceeded = false;
};
