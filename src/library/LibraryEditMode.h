#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class AudioDirectory;
class QAbstractButton;

// Edit mode of a library screen: the edit panel that slides in over the record panel, the
// selection of rows and the panel buttons that follow it, both select-all toggles, and the
// new-folder prompt.
class LibraryEditMode : public QObject {
    Q_OBJECT
public:
    explicit LibraryEditMode(AudioDirectory &screen);

    // Names of the selected rows, in the order they were selected.
    QStringList arrTemp;
    QStringList selectedrowArr;

    // The panel's texts and pictures, as the screen loads and appears.
    void panelDidLoad();
    void panelWillAppear();

    // The edit button and the panel's close: into edit mode with the panel, or out of it.
    void btnEditClicked();
    void Editing();
    void showEditView();
    void hideEditView();
    // Enables the panel's buttons for selection (the e-mail and upload ones for files alone).
    void setTheFilemanagesButtons(const QStringList &selection);
    void btnSelectAllClick(QAbstractButton *sender);

    // A row tapped or untapped in edit mode.
    void rowSelected(const QString &name);
    void rowDeselected(const QString &name);
    // After the table reloads: names still listed are ticked again, the others leave the selection.
    void restoreSelection();
    void clearSelection();

    // The older select-all toggle over every folder and file row.
    void btnSelectAll(QAbstractButton *sender);
    bool selecetedAll() const { return m_selecetedAll; }
    // Ends the table's edit mode.
    void reloadTableViewDataSource();
    // Empties the selection and leaves edit mode.
    void doneLoadingTableViewData();

    // The new-folder prompt; OK makes the folder typed (trimmed) in the shown folder.
    void addNewFolderIn();
    void createFolder(const QString &typedName);

private:
    void toggleSelectAll(QAbstractButton *sender);
    void enableOperationButtons(const QStringList &selection);
    void setPanelButtonsEnabled(const QStringList &objectNames, bool enabled);
    // Selects every folder and file row whose full path is not in skipped; adds their names.
    void selectEveryRow(const QStringList &skipped = {});

    AudioDirectory &m_screen;
    bool m_selecetedAll = false;
};
