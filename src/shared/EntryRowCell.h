#pragma once

#include "platform/ui/table/SwipeTableCell.h"
#include "platform/ui/table/TableView.h" // TableViewCell.h needs it complete

#include <QString>

class LibraryEntry;
class QLabel;

// The row of one folder or file in every list of the app (library, destination chooser, cloud
// browsers): icon, name, a detail line, and a count badge (folders) or a duration (files).
// Parts carry object names, so tests and screens find them: "iconView", "nameLabel",
// "detailLabel", "countBadge", "durationLabel", "separatorLine". The right-hand parts and the
// name's width follow the content view, which narrows while the selection circles show. A name
// too long for its width is shown with an ellipsis; the whole name is the name label's tool tip.
class EntryRowCell : public ui::SwipeTableCell {
    Q_OBJECT
public:
    static constexpr int kFileRowHeight = 55;
    static constexpr int kFolderRowHeight = 65;

    // An empty row of the table's content width.
    explicit EntryRowCell(int width, QWidget *parent = nullptr);

    // A folder of folderPath with its date and count.
    void showFolder(const LibraryEntry &entry, const QString &folderPath);
    // A file with date, size and duration.
    void showFile(const LibraryEntry &entry);
    // A fixed row ("ICloud", "Deleted"): name and folder icon only; ownColours: the icon in
    // its own colours instead of the tint.
    void showFixedFolder(const QString &name, bool ownColours);

    QLabel *nameLabel() const { return m_name; }
    QLabel *detailLabel() const { return m_detail; }

private:
    void layOut(int rowHeight, int nameY, int iconY);
    QLabel *addDetail(int y, int width);
    void setName(const QString &name);
    void fitTexts();

    int m_width;
    QLabel *m_name = nullptr;
    QLabel *m_icon = nullptr;
    QLabel *m_detail = nullptr;
};
