#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;

// The banner above the Box browser's rows while a download runs: a caption and a bar.
class BOXSampleProgressView : public QWidget {
    Q_OBJECT
public:
    explicit BOXSampleProgressView(const QRect &frame, QWidget *parent = nullptr);

    QLabel *label();
    QProgressBar *progressView();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutSubviews();

    QLabel *m_label = nullptr;
    QProgressBar *m_progressView = nullptr;
};
