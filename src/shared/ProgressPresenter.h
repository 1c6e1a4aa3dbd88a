#pragma once

#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QProgressBar;
class QWidget;

namespace ui {
class ProgressAlert;
class ProgressHUD;
} // namespace ui

// The progress HUDs and the progress alert of long operations. A HUD shows over the view that
// host() answers (none: not shown); hiding takes the HUD current at the call, and the one
// shown before it becomes current again. One progress alert at a time; a new one replaces it.
class ProgressPresenter : public QObject {
    Q_OBJECT
public:
    explicit ProgressPresenter(QObject *parent = nullptr);
    ~ProgressPresenter() override;

    // The installed presenter; a process-wide spare one (with no host) while none is installed.
    static ProgressPresenter &current();
    static void install(ProgressPresenter *presenter);

    void setHost(std::function<QWidget *()> host) { m_host = std::move(host); }

    // HUDs.
    ui::ProgressHUD *showHud();                          // no text, dimmed background
    ui::ProgressHUD *showHud(const QString &plainText);  // with a text shown as written
    ui::ProgressHUD *showAccentHud(const QString &text); // accent colour, solid bezel
    void hideQueued();                                   // hides on the main queue, later
    void hideHud(ui::ProgressHUD *hud);                  // that HUD, now (a cancelled piece of work's)
    // A HUD over network work with a button titled cancelTitle under its text: a click hides
    // the HUD and calls cancel, which stops the work.
    ui::ProgressHUD *showCancellableHud(const QString &cancelTitle, std::function<void()> cancel,
                                        const QString &plainText = QString());
    void hideThroughGlobalQueue();                     // through a global queue, then the main queue
    QPointer<ui::ProgressHUD> &hud() { return m_hud; } // the HUD last shown; null once gone

    // The progress alert: title, message "<prefix> <n>%" and a bar.
    void setUpProgressAlert(const QString &messagePrefix, const QString &title);
    void showProgressAlert();
    void setProgress(float progress); // 0..1
    void removeProgressAlert();
    ui::ProgressAlert *&progressAlert() { return m_alert; }
    QPointer<QProgressBar> &progressBar() { return m_bar; } // null once the alert is gone

private:
    QPointer<ui::ProgressHUD> takeCurrentHud();

    std::function<QWidget *()> m_host;
    QMutex m_hudMutex;
    QList<QPointer<ui::ProgressHUD>> m_huds; // shown, oldest first
    QPointer<ui::ProgressHUD> m_hud;
    ui::ProgressAlert *m_alert = nullptr;
    QPointer<QProgressBar> m_bar;
    QString m_prefix;
};
