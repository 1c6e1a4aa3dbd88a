#pragma once

#include "platform/ui/navigation/ViewController.h"

#include <QPointer>

// The settings screen.
class SettingViewController : public ui::ViewController {
    Q_OBJECT
public:
    explicit SettingViewController(QObject *parent = nullptr);

    ui::ViewController *delegate() const { return m_delegate; }
    void setDelegate(ui::ViewController *delegate) { m_delegate = delegate; }

protected:
    void loadView() override;

private:
    QPointer<ui::ViewController> m_delegate;
};
