#pragma once

#include "platform/ui/table/TableView.h" // TableViewCell.h needs it complete
#include "platform/ui/table/SwipeTableCell.h"

class QLabel;

// A folder row of a cloud browser, from the interface file "CloudFolder" (swipe buttons when
// the browser gives it some). Its labels show plain text only (the names come from the service).
class CloudFolder : public ui::SwipeTableCell {
    Q_OBJECT
public:
    explicit CloudFolder(QWidget *parent = nullptr);

    QLabel *title() const { return m_title; }
    QLabel *subtitle() const { return m_subtitle; }

private:
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
};
