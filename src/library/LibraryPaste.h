#pragma once

#include "shared/AppState.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class AudioDirectory;
struct FileOperationResult;
namespace ui {
class ViewController;
}

// Copy and move of a library screen's selection: the destination chooser it presents, and the
// paste ("PASTEDATA") that runs off the main thread as a PasteJob, then tells the outcome.
class LibraryPaste : public QObject {
    Q_OBJECT
public:
    explicit LibraryPaste(AudioDirectory &screen);

    // The edit panel's Copy and Move.
    void copyThePath();
    void BtnMoveClicked();
    // Takes the selection's paths and presents the destination chooser.
    void getTheSourcePath();
    // "PASTEDATA": pastes the chosen paths into destination, when this screen presented the chooser.
    void pasteDocpath(const QString &destination);
    ui::ViewController *chooser() const { return m_chooser; }
    // A paste's problem: the alert, and the chooser is told the paste did not succeed.
    void showAlert(const QString &title, const QString &message);

    // Full paths of the entries chosen for the copy or move, until they are pasted; every
    // appearance of the screen forgets them.
    QStringList arrCopyPathWithName;

private:
    void startCopyOrMove(DocumentType kind);
    // Tells the chooser on top whether the paste it posted succeeded.
    void tellChooser(bool succeeded);
    void finishPaste(const FileOperationResult &refusal, const FileOperationResult &result, const QStringList &handled,
                     const QHash<QString, QStringList> &recentBelow);

    AudioDirectory &m_screen;
    QPointer<ui::ViewController> m_chooser; // the destination chooser this screen presented
    DocumentType m_kind = DocumentType::Copy;
};
