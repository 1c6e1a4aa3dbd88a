#pragma once

#include "platform/ui/navigation/ViewController.h"

#include <QString>
#include <QStringList>

// The list of cloud services: downloads go to currentPath, uploads send arrUpload.
class DriveListVC : public ui::ViewController {
    Q_OBJECT
public:
    explicit DriveListVC(QObject *parent = nullptr);

    QString currentPath() const { return m_currentPath; }
    void setCurrentPath(const QString &path) { m_currentPath = path; }
    QStringList arrUpload() const { return m_arrUpload; }
    void setArrUpload(const QStringList &names) { m_arrUpload = names; }

protected:
    void loadView() override;

private:
    QString m_currentPath;
    QStringList m_arrUpload;
};
