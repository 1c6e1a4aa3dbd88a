#pragma once

// Told by the range-slider trim screen when the folder it saved into should be read again.
class TrimControlDelegate {
public:
    virtual ~TrimControlDelegate() = default;
    virtual void reloadTableViewDataSource() = 0;
};
