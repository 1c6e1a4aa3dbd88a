#pragma once

#include "platform/ui/navigation/ViewController.h"

#include <QString>

class ReloadTableDataDelegate;

// The recording screen.
class RecordingController : public ui::ViewController {
    Q_OBJECT
public:
    explicit RecordingController(QObject *parent = nullptr);

    QString strCurrentPathFull() const { return m_strCurrentPathFull; }
    void setStrCurrentPathFull(const QString &path) { m_strCurrentPathFull = path; }
    ReloadTableDataDelegate *recorderDelegate() const { return m_recorderDelegate; }
    void setRecorderDelegate(ReloadTableDataDelegate *delegate) { m_recorderDelegate = delegate; }
    bool subFolder() const { return m_subFolder; }
    void setSubFolder(bool on) { m_subFolder = on; }

protected:
    void loadView() override;

private:
    QString m_strCurrentPathFull;
    ReloadTableDataDelegate *m_recorderDelegate = nullptr;
    bool m_subFolder = false;
};
