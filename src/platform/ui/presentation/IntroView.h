#pragma once

#include "platform/ui/look/Image.h"

#include <QList>
#include <QPoint>
#include <QWidget>

class QPushButton;

namespace ui {

// Paged help: full-size pictures one at a time, a page control (dots) and a skip button.
// Dragging sideways, Left / Right, or a click on a dot changes the page; leaving the last page
// forwards (or Escape, or Skip) ends it: the view fades out, says finished() and deletes
// itself.
class IntroView : public QWidget {
    Q_OBJECT
public:
    explicit IntroView(const QList<Image> &pages, QWidget *parent = nullptr);

    int numberOfPages() const { return int(m_pages.size()); }
    QList<Image> pages() const { return m_pages; }
    int currentPage() const { return m_current; }
    void setCurrentPage(int page);

    // Distances of the skip button's and the page control's centres from the bottom edge.
    void setSkipButtonY(int fromBottom);
    int skipButtonY() const { return m_skipY; }
    void setPageControlY(int fromBottom);
    int pageControlY() const { return m_pageControlY; }
    // Right, left or centre alignment of the skip button.
    void setSkipButtonAlignment(Qt::Alignment alignment);

    QPushButton *skipButton() const { return m_skip; }
    QWidget *pageControl() const { return m_pageControl; }
    // Where the dot of a page is, in the page control's coordinates.
    QRect dotRect(int page) const;

    // Fills parent (following its size) and fades in over durationMs.
    void showInView(QWidget *parent, int durationMs);
    // Ends the intro; skipped tells whether the skip button (or Escape) ended it.
    void finish(bool skipped);

signals:
    void pageChanged(int page);
    void finished(bool skipped);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void layoutControls();
    void next();

    QList<Image> m_pages;
    int m_current = 0;
    int m_skipY = 85;
    int m_pageControlY = 25;
    Qt::Alignment m_skipAlignment = Qt::AlignRight;
    QPushButton *m_skip = nullptr;
    QWidget *m_pageControl = nullptr;
    QPoint m_pressPos;
    bool m_pressed = false;
    bool m_finishing = false;
};

} // namespace ui
