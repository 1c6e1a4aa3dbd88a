/*
 * Wraps QFileDialog as a one-shot import or export picker. The constructors fix the mode and
 * whether several paths may come back; present() builds the dialog and opens it without a nested
 * loop, and finish, tied to its finished signal, turns the result into didPickDocuments or
 * wasCancelled, remembers the folder and deletes the picker. Settings shared by all pickers live
 * in function-local statics.
 */
#include "platform/ui/picker/DocumentPicker.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QtGlobal>

namespace ui {

namespace {
bool &nativeAllowed()
{
    static bool allowed = true;
    return allowed;
}
QString &lastFolder()
{
    static QString folder;
    return folder;
}
} // namespace

DocumentPicker::DocumentPicker(QWidget *parent, bool allowsMultipleSelection)
    : m_mode(Mode::Import)
    , m_multiple(allowsMultipleSelection)
    , m_parent(parent)
{
}

DocumentPicker::DocumentPicker(const QStringList &exportedPaths, QWidget *parent)
    : m_mode(Mode::Export)
    , m_multiple(exportedPaths.size() > 1)
    , m_exported(exportedPaths)
    , m_parent(parent)
{
}

DocumentPicker::~DocumentPicker()
{
    delete m_dialog;
}

void DocumentPicker::preferPortalChooser()
{
    // Only an unset variable is filled, so a theme the user chose wins; it takes effect only if it
    // runs before QApplication reads it.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORMTHEME"))
        qputenv("QT_QPA_PLATFORMTHEME", "xdgdesktopportal");
}

void DocumentPicker::setNativeDialogsAllowed(bool allowed)
{
    nativeAllowed() = allowed;
}

QString DocumentPicker::startFolder()
{
    const QString folder = lastFolder();
    // The remembered folder is used only while it still exists as a folder.
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QDir::homePath();
}

void DocumentPicker::present()
{
    // A second present while the dialog exists does nothing.
    if (m_dialog)
        return;
    auto *dialog = new QFileDialog(m_parent ? m_parent->window() : nullptr);
    m_dialog = dialog;
    dialog->setObjectName(QStringLiteral("documentPicker"));
    // The caller asks about replacing, through the app's own alert.
    QFileDialog::Options options = QFileDialog::DontConfirmOverwrite;
    if (!nativeAllowed())
        options |= QFileDialog::DontUseNativeDialog;
    dialog->setOptions(options);
    dialog->setDirectory(startFolder());
    if (m_mode == Mode::Import) {
        dialog->setWindowTitle(tr("Import"));
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(m_multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    } else if (m_exported.size() == 1) {
        dialog->setWindowTitle(tr("Export"));
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->selectFile(QFileInfo(m_exported.first()).fileName());
    } else {
        dialog->setWindowTitle(tr("Export to Folder"));
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly, true);
    }
    connect(dialog, &QFileDialog::finished, this, &DocumentPicker::finish);
    dialog->open();
}

void DocumentPicker::finish(int result)
{
    // Guards against a second finished signal answering twice.
    if (m_answered)
        return;
    m_answered = true;
    QStringList paths;
    if (result == QDialog::Accepted && m_dialog) {
        for (const QString &file : m_dialog->selectedFiles())
            paths << QDir::cleanPath(file);
    }
    if (m_dialog) {
        m_dialog->hide();
        m_dialog->deleteLater();
    }
    // Accepted with no selected path counts as a cancel.
    if (!paths.isEmpty()) {
        const QFileInfo first(paths.first());
        // For a several-file export the chosen path is the folder itself, so it is remembered as
        // is; otherwise its folder is, e.g. picking /home/a/docs/x.txt remembers /home/a/docs.
        lastFolder() = m_mode == Mode::Export && m_exported.size() > 1 ? first.absoluteFilePath() : first.absolutePath();
        emit didPickDocuments(paths);
    } else {
        emit wasCancelled();
    }
    deleteLater();
}

} // namespace ui
