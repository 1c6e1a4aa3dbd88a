#pragma once

#include <QColor>
#include <QString>

class QLabel;
class QWidget;

namespace ui {
class BarButtonItem;
class NavigationController;
class Image;
} // namespace ui

// Helpers shared by every screen; only getNewAudioFileName keeps state (a stored count).
class Utility {
public:
    Utility() = delete;

    // "rrggbb" -> opaque colour; a missing or non-hex pair reads as 0.
    static QColor getColor(const QString &hex);
    // One-button ("Ok") alert over whatever is on screen; shown once the window shows when
    // called before that. Title and message are texts already looked up.
    static void showAlrtWithTitle(const QString &title, const QString &message);
    static bool connectedToNetwork();
    // The date name of a new take: "dd_MMM_yyyy_HH-mm-ss", now.
    static QString getAudioName();
    // Counts the recording screens opened in "AudioCount" and answers the new count; stored at
    // once. No file name uses it.
    static qint64 getNewAudioFileName();
    static void SetUIbarButtonTextColorWhite(ui::BarButtonItem *item);
    // Count badge of a folder row: the count in a circle, its font shrunk to fit; "999+" above 999.
    static QWidget *getFileCountView(const QString &countText);
    // Icon by lower-cased extension ("rec", "mp3", "other", ...); a null image for an empty name.
    static ui::Image getIconForFile(const QString &fileName);
    static QString iconNameForFile(const QString &fileName); // "" for an empty name
    static QLabel *createNavigationTitleLabel(const QString &text);
    static void setNavigationBar(ui::NavigationController *) { }
    static QString documentDirectory();
};
