#pragma once

// Told by the recording screen when a recording has been saved.
class ReloadTableDataDelegate {
public:
    virtual ~ReloadTableDataDelegate() = default;
    virtual void refreshTableData() = 0;
};
