#pragma once

#include <QLabel>
#include <QPointer>
#include <QWidget>

// A full-screen overlay: a snapshot of the top screen shrunk behind a dark veil, with a content
// view (handleView, filled by the caller) sliding up from the bottom.
class PopupOverlayView : public QWidget {
    Q_OBJECT
public:
    // Sized like the key window's root view.
    static PopupOverlayView *popupView();
    explicit PopupOverlayView(const QSize &size, QWidget *parent = nullptr);
    ~PopupOverlayView() override;

    QWidget *blackView() const { return m_blackView; }
    QLabel *renderImageView() const { return m_renderImageView; }
    QWidget *blackTransparentView() const { return m_blackTransparentView; }
    QWidget *handleView() const { return m_handleView; }

    // Over the view of the top-most presented screen, 0.1 s later.
    void show();
    void showInNextRunLoop();
    void hideAnimated(bool animated);
    void willRotateToOrientation(int orientation, double duration);
    void showAgain() { show(); }

    bool isShown() const { return m_shown; }
    double veilOpacity() const;

    // The view rendered into an image of its size at the screen's scale.
    static QImage imageWithView(QWidget *view);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *targetView() const;
    void setVeil(double opacity);
    void layoutParts();

    QWidget *m_blackView;
    QLabel *m_renderImageView;
    QWidget *m_blackTransparentView;
    QWidget *m_handleView;
    QPointer<QWidget> m_target;
    bool m_shown = false;
};
