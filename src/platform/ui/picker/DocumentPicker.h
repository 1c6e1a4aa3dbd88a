#pragma once

#include <QFileDialog>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

namespace ui {

// The desktop's file chooser in the roles of a document picker. Import: open one or several
// files. Export: a save dialog for one file (the answer is the destination path), a folder
// chooser for several (the answer is the folder). Never modal in a nested loop: present()
// opens the dialog with QFileDialog::open() and the answer comes as a signal. The picker
// copies nothing and never asks about replacing: that is the caller's work, so one rule asks.
//
// The native chooser is the platform theme's: with preferPortalChooser() the XDG desktop
// portal's when the session has one (Qt falls back to its own dialog otherwise).
// setNativeDialogsAllowed(false) forces Qt's widget dialog (tests).
class DocumentPicker : public QObject {
    Q_OBJECT
public:
    enum class Mode { Import, Export };

    // Import: pick one file, or several with allowsMultipleSelection.
    explicit DocumentPicker(QWidget *parent, bool allowsMultipleSelection = false);
    // Export of the given files.
    DocumentPicker(const QStringList &exportedPaths, QWidget *parent);
    ~DocumentPicker() override;

    Mode mode() const { return m_mode; }
    bool allowsMultipleSelection() const { return m_multiple; }
    QStringList exportedPaths() const { return m_exported; }

    // Opens the dialog; the picker removes itself (deleteLater) once it has answered.
    void present();
    // The dialog while it is shown (tests pick through it).
    QFileDialog *dialog() const { return m_dialog; }

    // Before QApplication is made: asks for the XDG desktop portal's platform theme unless the
    // user chose a theme (QT_QPA_PLATFORMTHEME set).
    static void preferPortalChooser();
    static void setNativeDialogsAllowed(bool allowed);
    // The folder the next dialog starts in (the last one used, else the home folder).
    static QString startFolder();

signals:
    // Import: the chosen files. Export: the destination file (one file) or folder (several).
    void didPickDocuments(const QStringList &paths);
    void wasCancelled();

private:
    void finish(int result);

    Mode m_mode;
    bool m_multiple = false;
    QStringList m_exported;
    QPointer<QWidget> m_parent;
    QPointer<QFileDialog> m_dialog;
    bool m_answered = false;
};

} // namespace ui
