#pragma once

#include "platform/ui/navigation/ViewController.h"
#include "platform/ui/presentation/AlertController.h"

#include <QObject>
#include <QPointer>
#include <QProgressBar>
#include <QString>

#include <functional>

// How far a transfer is, from 0 to 1; what the progress alert shows.
class TransferProgress : public QObject {
    Q_OBJECT
public:
    explicit TransferProgress(QObject *parent = nullptr)
        : QObject(parent)
    {
    }
    double fractionCompleted() const { return m_fraction; }
    void setFractionCompleted(double fraction);

signals:
    void fractionCompletedChanged(double fraction);

private:
    double m_fraction = 0;
};

// The OneDrive browser's progress alert: an alert titled by the name argument, the title
// argument as its message and a red bar that follows a progress object; with cancel, a Cancel
// button that dismisses it and calls cancel (which stops the transfer).
class ODXProgressViewController : public QObject {
    Q_OBJECT
public:
    explicit ODXProgressViewController(ui::ViewController *parentViewController, QObject *parent = nullptr);
    ~ODXProgressViewController() override;

    void showProgressWithTitle(const QString &title, TransferProgress *progress, const QString &name,
                               std::function<void()> cancel = {});
    void hideProgress();

    ui::ViewController *parentViewController() const { return m_parent; }
    TransferProgress *progress() const { return m_progress; }
    ui::AlertController *progressController() const { return m_alert; }
    QProgressBar *progressView() const { return m_bar; }

private:
    void observeValue(double fraction);

    QPointer<ui::ViewController> m_parent;
    QPointer<TransferProgress> m_progress;
    QPointer<ui::AlertController> m_alert;
    QPointer<QProgressBar> m_bar;
    QMetaObject::Connection m_observation;
};
