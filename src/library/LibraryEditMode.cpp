/*
 * Runs the library screen's edit mode: an edit panel that slides in over the recording view, the
 * selection of folder and file rows, select-all, and adding a folder. The selection lives in two
 * name lists, arrTemp and selectedrowArr. The row handlers, the select-all handlers and
 * restoreSelection update them, and enableOperationButtons then enables or disables the panel's
 * controls from arrTemp. Panel controls are reached by object name through the screen's outlet
 * lookup. A tag of 1, or being the background picture, exempts a control from following the
 * selection. Finishing a table reload empties arrTemp and ends editing.
 */
#include "library/LibraryEditMode.h"

#include "icloud/iCloud.h"
#include "library/AudioDirectory.h"
#include "library/ICloudMirror.h"
#include "library/LibraryControls.h"
#include "library/LibraryFileOperations.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/look/Screen.h"
#include "platform/ui/look/Animations.h"
#include "platform/ui/presentation/AlertController.h"
#include "platform/ui/table/TableView.h"
#include "shared/AppState.h"
#include "shared/FixedFolders.h"
#include "shared/SettingsKeys.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPropertyAnimation>

#include <algorithm>

using namespace LibraryControls;

namespace {

// A widget without a tag property reads as 0, so it follows the selection.
int tagOf(const QWidget *widget)
{
    return widget->property("tag").toInt();
}

// A control of the edit panel that is enabled only while something is selected: not those with
// tag 1, and not the panel's background picture (drawn greyed when disabled).
bool followsSelection(const QWidget *child)
{
    return tagOf(child) != 1 && child->objectName() != QLatin1String("imageView_CloudBG");
}

// Moves a widget to x, animated when animations are on.
void slideTo(QWidget *widget, int x, QEasingCurve::Type curve, std::function<void()> done = {})
{
    // Only x changes; y stays the widget's current y.
    const QPoint target(x, widget->y());
    // Without animations the move happens and done runs at once, before this returns.
    if (!ui::Animations::enabled()) {
        widget->move(target);
        if (done)
            done();
        return;
    }
    // Runs for 200 ms. done is connected with the widget as context, so it does not run once the
    // widget is destroyed.
    auto *animation = new QPropertyAnimation(widget, "pos");
    animation->setDuration(200);
    animation->setEasingCurve(curve);
    animation->setEndValue(target);
    if (done)
        QObject::connect(animation, &QAbstractAnimation::finished, widget, std::move(done));
    ui::Animations::start(animation);
}

} // namespace

LibraryEditMode::LibraryEditMode(AudioDirectory &screen)
    : m_screen(screen)
{
}

void LibraryEditMode::panelDidLoad()
{
    // Every outlet name here must resolve, because the returned pointer is used directly.
    const std::pair<const char *, const char *> texts[] = {
        {"lbl_copy", "Copy"}, {"lbl_move", "Move"}, {"lbl_upload", "Upload"}, {"lbl_email", "Email"}, {"delete", "Delete"}};
    for (const auto &[name, key] : texts)
        m_screen.outlet<QLabel>(QString::fromLatin1(name))->setText(loc(key));
    setTemplateImage(m_screen.outlet<QAbstractButton>(QStringLiteral("btnSelectAll")),
                     QStringLiteral("without_select"));
}

void LibraryEditMode::panelWillAppear()
{
    setBottomBarImage(m_screen.outlet<QLabel>(QStringLiteral("imageView_CloudBG")));
    const std::pair<const char *, const char *> images[] = {
        {"btnClose", "close_btn.png"},           {"btnCopy", "copy.png"},   {"btnMove", "move.png"},
        {"btnUploadFileDB", "uplodtocloud.png"}, {"btnEmail", "email.png"}, {"btnDelete", "trash"}};
    for (const auto &[name, image] : images)
        setTemplateImage(m_screen.outlet<QAbstractButton>(QString::fromLatin1(name)), QString::fromLatin1(image));
}

void LibraryEditMode::Editing()
{
    btnEditClicked();
}
void LibraryEditMode::setTheFilemanagesButtons(const QStringList &selection)
{
    enableOperationButtons(selection);
}
void LibraryEditMode::btnSelectAllClick(QAbstractButton *sender)
{
    toggleSelectAll(sender);
}

void LibraryEditMode::btnEditClicked()
{
    // Each toggle first resets the select-all image and state and empties both selection lists, so
    // entering or leaving edit mode starts with nothing selected.
    auto *selectAll = m_screen.outlet<QAbstractButton>(QStringLiteral("btnSelectAll"));
    setTemplateImage(selectAll, QStringLiteral("edit_tab_btn_select_all"));
    clearSelection();
    setSelected(selectAll, false);

    if (!m_screen.isEditing()) {
        showEditView();
        m_screen.tableViewFilesndFolder()->setAllowsMultipleSelectionDuringEditing(true);
        m_screen.setEditing(true, true);
        m_screen.outlet<QWidget>(QStringLiteral("toolbar"))->hide();
        const auto children = m_screen.outlet<QWidget>(QStringLiteral("fileOperationView"))
                                  ->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
        // On entry nothing is selected, so only the exempt controls (tag 1, the background
        // picture) are enabled.
        for (QWidget *child : children)
            child->setEnabled(!followsSelection(child));
    } else {
        // Leaving ends editing with animation, brings the toolbar back and slides the panel out.
        m_screen.setEditing(false, true);
        m_screen.outlet<QWidget>(QStringLiteral("toolbar"))->show();
        hideEditView();
    }
}

void LibraryEditMode::showEditView()
{
    auto *panel = m_screen.outlet<QWidget>(QStringLiteral("fileOperationView"));
    auto *recording = m_screen.outlet<QWidget>(QStringLiteral("recordingView"));
    QWidget *root = m_screen.view();
    const int width = root->width();
    // The panel lines up with the recording view's top in root coordinates. Screens taller than
    // 812 move it 5 lower.
    int y = recording->mapTo(root, QPoint(0, 0)).y();
    if (ui::screenSize().height() > 812)
        y += 5;
    // The panel is reparented to the root view and placed one width to the left. With width 375,
    // the panel slides from -375 to 0 while the recording view slides from 0 to 375.
    panel->setParent(root);
    panel->setGeometry(-width, y, width, panel->height());
    panel->show();
    panel->raise();
    slideTo(panel, 0, QEasingCurve::InQuad);
    slideTo(recording, width, QEasingCurve::InQuad);
}

void LibraryEditMode::hideEditView()
{
    // Before the view exists there is nothing to slide.
    if (!m_screen.isViewLoaded())
        return;
    auto *panel = m_screen.outlet<QWidget>(QStringLiteral("fileOperationView"));
    auto *recording = m_screen.outlet<QWidget>(QStringLiteral("recordingView"));
    auto *selectAll = m_screen.outlet<QAbstractButton>(QStringLiteral("btnSelectAll"));
    const int width = m_screen.view()->width();
    slideTo(recording, 0, QEasingCurve::OutQuad);
    // The panel hides and the select-all image resets only after the slide-out finishes, or at
    // once without animations.
    slideTo(panel, -width, QEasingCurve::OutQuad, [panel, selectAll] {
        panel->hide();
        setTemplateImage(selectAll, QStringLiteral("without_select"));
    });
}

void LibraryEditMode::setPanelButtonsEnabled(const QStringList &objectNames, bool enabled)
{
    for (const QString &name : objectNames)
        m_screen.outlet<QWidget>(name)->setEnabled(enabled);
}

void LibraryEditMode::enableOperationButtons(const QStringList &selection)
{
    const auto children =
        m_screen.outlet<QWidget>(QStringLiteral("fileOperationView"))->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    // With a selection every direct child is enabled; with none, only the exempt controls stay
    // enabled.
    for (QWidget *child : children)
        child->setEnabled(!followsSelection(child) || !selection.isEmpty());
    auto &fm = foundation::FileManager::defaultManager();
    const QStringList fileOnly = {QStringLiteral("btnUploadFileDB"), QStringLiteral("btnEmail"),
                                  QStringLiteral("lbl_email"), QStringLiteral("lbl_upload")};
    // The file-only controls follow each selected item in turn, so the last item whose attributes
    // can be read decides. For example, {"a.m4a", "Folder"} ends with them disabled, while
    // {"Folder", "a.m4a"} ends with them enabled.
    for (const QString &name : selection) {
        const QString path = foundation::Paths::appendingComponent(m_screen.currentPath(), name);
        if (const auto attributes = fm.attributesOfItem(path))
            setPanelButtonsEnabled(fileOnly, !attributes->isDirectory);
    }
}

void LibraryEditMode::rowSelected(const QString &name)
{
    // selectedrowArr toggles the name, while arrTemp appends it every time, so arrTemp can hold a
    // name more than once.
    if (selectedrowArr.contains(name))
        selectedrowArr.removeAll(name);
    else
        selectedrowArr.append(name);
    arrTemp.append(name);
    enableOperationButtons(arrTemp);
}

void LibraryEditMode::rowDeselected(const QString &name)
{
    // removeAll drops every copy of the name from both lists.
    arrTemp.removeAll(name);
    selectedrowArr.removeAll(name);
    enableOperationButtons(arrTemp);
}

void LibraryEditMode::clearSelection()
{
    arrTemp.clear();
    selectedrowArr.clear();
}

void LibraryEditMode::restoreSelection()
{
    // The ticks show what is selected: names still listed are ticked again, the others leave
    // the selection, and the buttons follow.
    QStringList kept;
    // Folders are searched before files. A name found more than once is ticked only at its first
    // match.
    const struct {
        int section;
        const QList<LibraryEntry> &entries;
    } groups[] = {{m_screen.folderSection(), m_screen.arrDictFolder}, {m_screen.fileSection(), m_screen.arrDictFiles}};
    for (const QString &name : std::as_const(arrTemp)) {
        for (const auto &group : groups) {
            for (int row = 0; row < group.entries.size(); ++row) {
                if (group.entries.at(row).name() == name && !kept.contains(name)) {
                    m_screen.tableViewFilesndFolder()->selectRowAtIndexPath(ui::IndexPath(group.section, row), false);
                    kept << name;
                }
            }
        }
    }
    // arrTemp becomes the names still listed, each once. selectedrowArr keeps its order but loses
    // names that are no longer listed.
    arrTemp = kept;
    // The loop walks backwards so removeAt does not shift entries still to be visited.
    for (qsizetype i = selectedrowArr.size() - 1; i >= 0; --i)
        if (!kept.contains(selectedrowArr.at(i)))
            selectedrowArr.removeAt(i);
    enableOperationButtons(arrTemp);
}

// skipped holds full paths, compared with the current folder joined to each row's name. Rows are
// ticked without animation, and each name is added to arrTemp at most once without clearing what
// it already holds.
void LibraryEditMode::selectEveryRow(const QStringList &skipped)
{
    const struct {
        int section;
        const QList<LibraryEntry> &entries;
    } groups[] = {{m_screen.folderSection(), m_screen.arrDictFolder}, {m_screen.fileSection(), m_screen.arrDictFiles}};
    for (const auto &group : groups) {
        for (int row = 0; row < group.entries.size(); ++row) {
            const QString name = group.entries.at(row).name();
            if (skipped.contains(foundation::Paths::appendingComponent(m_screen.currentPath(), name)))
                continue;
            m_screen.tableViewFilesndFolder()->selectRowAtIndexPath(ui::IndexPath(group.section, row), false);
            if (!arrTemp.contains(name))
                arrTemp.append(name);
        }
    }
}

void LibraryEditMode::toggleSelectAll(QAbstractButton *sender)
{
    auto *button = sender ? sender : m_screen.outlet<QAbstractButton>(QStringLiteral("btnSelectAll"));
    const QStringList operations = {QStringLiteral("btnCopy"), QStringLiteral("btnMove"), QStringLiteral("btnDelete"),
                                    QStringLiteral("btnUploadFileDB"), QStringLiteral("btnEmail")};
    const int rows = int(m_screen.arrDictFolder.size() + m_screen.arrDictFiles.size());
    ui::TableView *table = m_screen.tableViewFilesndFolder();
    // The button's own selected state decides the direction. Operations are switched only when
    // there are rows, and selectedrowArr is left unchanged both ways.
    if (!isSelected(button)) {
        setSelected(button, true);
        ui::setImage(button, ui::Image::named(QStringLiteral("selectAll"))); // its own colours: the tick shows
        selectEveryRow();
        if (rows > 0)
            setPanelButtonsEnabled(operations, true);
    } else {
        setSelected(button, false);
        setTemplateImage(button, QStringLiteral("without_select"));
        for (const ui::IndexPath &ip : table->indexPathsForSelectedRows())
            table->deselectRowAtIndexPath(ip, false);
        if (rows > 0)
            setPanelButtonsEnabled(operations, false);
        arrTemp.clear();
    }
}

void LibraryEditMode::btnSelectAll(QAbstractButton *sender)
{
    ui::TableView *table = m_screen.tableViewFilesndFolder();
    if (!m_screen.isEditing())
        m_screen.setEditing(true, true);
    QWidget *view = m_screen.view();
    // Controls are looked up anywhere under the view, and names that are missing are skipped.
    const auto setIfPresent = [view](const QStringList &names, bool enabled) {
        for (const QString &name : names) {
            if (auto *widget = view->findChild<QWidget *>(name))
                widget->setEnabled(enabled);
        }
    };
    const int rows = int(m_screen.arrDictFolder.size() + m_screen.arrDictFiles.size());
    // arrTemp's size, not its content, is compared with the row count. Equal means deselect
    // everything, reset the panel to its exempt controls, and set the select-all image.
    if (arrTemp.size() == rows) {
        for (const ui::IndexPath &ip : table->indexPathsForSelectedRows())
            table->deselectRowAtIndexPath(ip, false);
        if (auto *panel = view->findChild<QWidget *>(QStringLiteral("fileOperationView"))) {
            for (QWidget *child : panel->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                child->setEnabled(!followsSelection(child));
        }
        arrTemp.clear();
        if (sender)
            setTemplateImage(sender, QStringLiteral("edit_tab_btn_select_all"));
        return;
    }
    arrTemp.clear();
    const QString documents = FixedFolders::documents();
    // Rows whose path is one of the three fixed Documents folders stay unticked.
    selectEveryRow({foundation::Paths::appendingComponent(documents, FixedFolders::FirstLaunchCopy),
                    foundation::Paths::appendingComponent(documents, FixedFolders::Private),
                    foundation::Paths::appendingComponent(documents, FixedFolders::Recents)});
    const QStringList sharing = {QStringLiteral("btnZip"), QStringLiteral("btnUploadFileDB"), QStringLiteral("btnEmail")};
    // m_selecetedAll alternates between calls. The first call enables the sharing controls. The
    // next disables them along with rename, delete and open and, in the root folder, unticks the
    // leading folder rows.
    if (!m_selecetedAll) {
        setIfPresent(sharing, true);
        m_selecetedAll = true;
    } else {
        setIfPresent(
            sharing + QStringList{QStringLiteral("btnRename"), QStringLiteral("btnDelete"), QStringLiteral("btnOpen")},
            false);
        m_selecetedAll = false;
        if (m_screen.isRootFolder()) {
            // The first rows of the folder section, as many as there are.
            const int fixed = foundation::UserDefaults::standard().hasKey(SettingsKeys::Iclound) ? 2 : 3;
            const int section = m_screen.folderSection();
            for (int row = 0; row < std::min<int>(fixed, int(m_screen.arrDictFolder.size())); ++row) {
                table->deselectRowAtIndexPath(ui::IndexPath(section, row), false);
                arrTemp.removeAll(m_screen.arrDictFolder.at(row).name());
            }
        }
    }
    if (sender)
        setTemplateImage(sender, QStringLiteral("edit_tab_btn_deselect_all"));
}

void LibraryEditMode::reloadTableViewDataSource()
{
    // Only the table's editing ends here; the screen's own editing state is left as it is.
    if (m_screen.isViewLoaded())
        m_screen.tableViewFilesndFolder()->setEditing(false, true);
}

void LibraryEditMode::doneLoadingTableViewData()
{
    // The selection is dropped in either mode. The toolbar returns only when editing was on and
    // the view exists.
    arrTemp.clear();
    if (m_screen.isEditing()) {
        m_screen.setEditing(false, true);
        if (m_screen.isViewLoaded())
            m_screen.outlet<QWidget>(QStringLiteral("toolbar"))->show();
    }
}

void LibraryEditMode::addNewFolderIn()
{
    // The target folder is recorded in app state before asking, and it is cleared only after
    // createFolder succeeds.
    AppState::current().actionFolder = m_screen.currentPath();
    auto *alert = ui::AlertController::create(loc("Add_Folder"), QString());
    alert->addTextField([](QLineEdit *field) { field->setPlaceholderText(loc("Write folder name")); });
    QPointer<ui::AlertController> guard(alert);
    QPointer<LibraryEditMode> self(this);
    // Both guards are checked: a destroyed edit mode does nothing, and a destroyed alert leaves
    // the name empty before createFolder gets it.
    alert->addAction(ui::AlertAction(loc("OK"), ui::AlertAction::Style::Default, [self, guard] {
        if (!self)
            return;
        QString text;
        if (guard && !guard->textFields().isEmpty()) {
            QLineEdit *field = guard->textFields().constFirst();
            text = field->text();
            // Only spaces and tabs are trimmed, from both ends, and the trimmed text is written
            // back into the field. For example, "  Notes\t" becomes "Notes".
            qsizetype start = 0, end = text.size();
            auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
            while (start < end && blank(text.at(start)))
                ++start;
            while (end > start && blank(text.at(end - 1)))
                --end;
            text = text.mid(start, end - start);
            field->setText(text);
        }
        self->createFolder(text);
    }));
    // Cancel empties arrTemp, and the folder recorded in app state stays set.
    alert->addAction(ui::AlertAction(QStringLiteral("Cancel"), ui::AlertAction::Style::Cancel, [self] {
        if (self)
            self->arrTemp.clear();
    }));
    m_screen.presentViewController(alert, true);
}

void LibraryEditMode::createFolder(const QString &name)
{
    const FileOperationResult result = LibraryFileOperations::createFolder(m_screen.currentPath(), name);
    // Any message stops here: nothing is mirrored, the recorded folder stays set and there is no
    // reload.
    if (result.hasMessage()) {
        m_screen.showResult(result);
        return;
    }
    // The folder is mirrored into the container by name only when the screen sends to it.
    if (m_screen.sendsToContainer())
        ICloudMirror::createFolder(iCloud::sharedCloud(), name);
    AppState::current().actionFolder.clear();
    m_screen.reloadFolder();
}
