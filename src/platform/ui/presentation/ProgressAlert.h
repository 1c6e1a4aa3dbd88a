#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QProgressBar>

#include <functional>

namespace ui {

class AlertController;

// An alert that shows a progress bar under its message, without buttons unless it is given
// a Cancel. The bar is 200 x 20 points by default and drawn verticalScale times as high.
class ProgressAlert : public QObject {
    Q_OBJECT
public:
    ProgressAlert(const QString &title, const QString &message, QObject *parent = nullptr);
    ~ProgressAlert() override;

    void setBarColor(const QColor &color);
    void setBarSize(int width, int height);
    void setVerticalScale(qreal scale);

    // A cancel-style button titled title: a tap dismisses the alert and calls cancel (the work
    // behind it stops there). Given before show().
    void setCancelAction(const QString &title, std::function<void()> cancel);

    void show(bool animated = true);
    void dismiss(bool animated = true);
    bool isShowing() const;

    // 0 .. 1 (clamped).
    void setProgress(float progress);
    float progress() const { return m_progress; }
    void setMessage(const QString &message);
    QString message() const { return m_message; }
    QString title() const { return m_title; }

    QProgressBar *progressBar() const { return m_bar; }
    AlertController *alert() const { return m_alert; }

private:
    void applyBarLook();

    QString m_title;
    QString m_message;
    float m_progress = 0.f;
    QColor m_barColor = QColor(153, 102, 51);
    int m_barWidth = 200;
    int m_barHeight = 20;
    qreal m_scale = 1.0;
    QPointer<QProgressBar> m_bar;
    QPointer<AlertController> m_alert;
};

} // namespace ui
