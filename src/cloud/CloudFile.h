#pragma once

#include "platform/ui/table/TableView.h" // TableViewCell.h needs it complete
#include "platform/ui/table/SwipeTableCell.h"

class QLabel;

// A file row of a cloud browser, from the interface file "CloudFile" (swipe buttons when the
// browser gives it some). Its labels show plain text only (the names come from the service).
class CloudFile : public ui::SwipeTableCell {
    Q_OBJECT
public:
    explicit CloudFile(QWidget *parent = nullptr);

    QLabel *title() const { return m_title; }
    QLabel *subtitle() const { return m_subtitle; }
    QLabel *icon() const { return m_icon; }

    // Upload mode: the row takes no touches and its texts are drawn greyed.
    void setInert(bool inert);

private:
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QLabel *m_icon = nullptr;
};
