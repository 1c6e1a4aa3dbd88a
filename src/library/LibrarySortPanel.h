#pragma once

#include <QObject>
#include <QString>

class AudioDirectory;
class QAbstractButton;

// The sort panel above a library screen's list: a button each for name, date and size. A tap
// sorts the list by its key, turning the direction round and storing it under "Sort"; the
// active button shows the direction's arrow.
class LibrarySortPanel : public QObject {
    Q_OBJECT
public:
    explicit LibrarySortPanel(AudioDirectory &screen);

    // Connects the buttons (once the view is loaded).
    void wire();
    // The button texts and places; again once the window has its size.
    void panelWillAppear();
    void resizeViewsForSortContainerView();
    // Sorts the list by the stored "Sort" value and marks its button.
    void setDefaultSortingButton();
    // A null sender only re-sorts.
    void sortByName(QAbstractButton *sender);
    void sortByDate(QAbstractButton *sender);
    void sortBySize(QAbstractButton *sender);

private:
    QAbstractButton *sortButton(const QString &key);
    void sortBy(const QString &key, QAbstractButton *sender);
    void applySortImages(QAbstractButton *active);

    AudioDirectory &m_screen;
};
