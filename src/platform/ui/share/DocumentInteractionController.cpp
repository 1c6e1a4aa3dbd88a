/*
 * Builds an open-with menu for one local file through GIO: the MIME type is guessed from the path
 * and up to 4096 leading bytes, the applications registered for it are listed default first
 * without duplicates, and choosing one launches it on the file. The menu is a QMenu deleted on
 * close and tracked through a QPointer; the delegate hears when it is shown and hidden and around
 * a launch. GLib strings and objects sit in unique_ptr wrappers that free or unref them at scope
 * exit.
 */
#include "platform/ui/share/DocumentInteractionController.h"

#include "platform/ui/navigation/BarButtonItem.h"
#include "platform/ui/presentation/AlertController.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QWidget>

// GIO's headers use "signals" as a name; Qt defines it as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#pragma pop_macro("signals")

#include <memory>

namespace ui {

namespace {

// Our own entry: opening a file in ourselves from ourselves is no choice.
constexpr char kOwnDesktopId[] = "murmelo.desktop";
// Upper bound on the bytes read from the file's start for content sniffing.
constexpr int kSniffBytes = 4096;

// Deleters for GLib memory: g_free for strings, g_object_unref for objects.
struct GFree {
    void operator()(gpointer p) const { g_free(p); }
};
struct GUnref {
    void operator()(gpointer p) const { g_object_unref(p); }
};
using GString_ = std::unique_ptr<gchar, GFree>;
template <class T>
using GRef = std::unique_ptr<T, GUnref>;

// Falls back to the generic executable theme icon when there is no icon, a file icon has no local
// path, or no themed name resolves; themed names are tried in order, taking an absolute path that
// exists or a name in the current theme.
QIcon iconOf(GIcon *icon)
{
    if (!icon)
        return QIcon::fromTheme(QStringLiteral("application-x-executable"));
    if (G_IS_FILE_ICON(icon)) {
        GString_ path(g_file_get_path(g_file_icon_get_file(G_FILE_ICON(icon))));
        if (path)
            return QIcon(QFile::decodeName(path.get()));
    }
    if (G_IS_THEMED_ICON(icon)) {
        for (const gchar *const *name = g_themed_icon_get_names(G_THEMED_ICON(icon)); name && *name; ++name) {
            const QString n = QString::fromUtf8(*name);
            // An Icon= key may also hold a path.
            if (n.startsWith(QLatin1Char('/')) && QFileInfo::exists(n))
                return QIcon(n);
            if (QIcon::hasThemeIcon(n))
                return QIcon::fromTheme(n);
        }
    }
    return QIcon::fromTheme(QStringLiteral("application-x-executable"));
}

} // namespace

DocumentInteractionController::DocumentInteractionController(const QUrl &fileUrl, QObject *parent)
    : QObject(parent)
    , m_url(fileUrl)
{
}

DocumentInteractionController::~DocumentInteractionController()
{
    // Cleared before the menu is deleted, so the aboutToHide handler, if it runs during teardown,
    // reaches no delegate.
    m_delegate = nullptr;
    delete m_menu;
}

DocumentInteractionController *DocumentInteractionController::interactionControllerWithURL(const QUrl &fileUrl,
                                                                                           QObject *parent)
{
    return new DocumentInteractionController(fileUrl, parent);
}

QString DocumentInteractionController::name() const
{
    // Last path component; empty for a URL that is not a local file.
    return QFileInfo(m_url.toLocalFile()).fileName();
}

QString DocumentInteractionController::mimeType() const
{
    if (!m_url.isLocalFile())
        return QString();
    const QString path = m_url.toLocalFile();
    QByteArray head;
    QFile f(path);
    // Directories and unreadable files are guessed from the name alone, with no data.
    if (QFileInfo(path).isFile() && f.open(QIODevice::ReadOnly))
        head = f.read(kSniffBytes);
    gboolean uncertain = false;
    GString_ type(g_content_type_guess(QFile::encodeName(path).constData(),
                                       reinterpret_cast<const guchar *>(head.constData()), gsize(head.size()),
                                       &uncertain));
    // Empty when GIO guesses no content type or has no MIME type for it.
    GString_ mime(type ? g_content_type_get_mime_type(type.get()) : nullptr);
    return mime ? QString::fromUtf8(mime.get()) : QString();
}

QList<OpenInApplication> DocumentInteractionController::applications() const
{
    QList<OpenInApplication> apps;
    const QString mime = mimeType();
    if (mime.isEmpty())
        return apps;
    const QByteArray type = mime.toUtf8();
    // Skips entries with no id, the application's own entry, and ids already listed, so the
    // default, added first, appears once at the head.
    auto add = [&](GAppInfo *info) {
        const char *id = g_app_info_get_id(info);
        if (!id || qstrcmp(id, kOwnDesktopId) == 0)
            return;
        const QString appId = QString::fromUtf8(id);
        for (const OpenInApplication &a : apps)
            if (a.id == appId)
                return;
        apps.append({appId, QString::fromUtf8(g_app_info_get_name(info)), iconOf(g_app_info_get_icon(info))});
    };
    if (GRef<GAppInfo> def{g_app_info_get_default_for_type(type.constData(), FALSE)})
        add(def.get());
    GList *all = g_app_info_get_all_for_type(type.constData());
    for (GList *l = all; l; l = l->next)
        add(G_APP_INFO(l->data));
    g_list_free_full(all, g_object_unref);
    return apps;
}

bool DocumentInteractionController::presentOptionsMenuFromBarButtonItem(BarButtonItem *item, bool)
{
    QWidget *anchor = item ? item->widget() : nullptr;
    // Anchors at the bottom-left of the item's widget in global coordinates; an item without a
    // widget pops the menu up at the global origin.
    return present(anchor, anchor ? anchor->mapToGlobal(anchor->rect().bottomLeft()) : QPoint());
}

bool DocumentInteractionController::presentOptionsMenuFromRect(const QRect &rect, QWidget *view, bool)
{
    // Without a view, the rectangle is taken as already in global coordinates.
    return present(view, view ? view->mapToGlobal(rect.bottomLeft()) : rect.bottomLeft());
}

bool DocumentInteractionController::present(QWidget *anchor, const QPoint &at)
{
    // A previous menu is closed first, so only one is open at a time.
    dismissMenuAnimated(false);
    const QList<OpenInApplication> apps = applications();
    auto *menu = new QMenu(anchor ? anchor->window() : nullptr);
    menu->setObjectName(QStringLiteral("openInMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const OpenInApplication &app : apps) {
        QAction *action = menu->addAction(app.icon, app.name);
        action->setData(app.id);
        // Each action carries its desktop id; a failed launch shows the error in an alert with one
        // OK button.
        connect(action, &QAction::triggered, this, [this, id = app.id] {
            QString error;
            if (!openWithApplication(id, &error)) {
                auto *alert = AlertController::create(tr("Cannot Open"), error);
                alert->addAction(AlertAction(tr("OK"), AlertAction::Style::Cancel));
                alert->show();
            }
        });
    }
    if (apps.isEmpty())
        menu->addAction(tr("No application can open “%1”").arg(name()))->setEnabled(false);
    connect(menu, &QMenu::aboutToHide, this, [this] {
        if (m_delegate)
            m_delegate->documentInteractionControllerDidDismissOptionsMenu(this);
    });
    m_menu = menu;
    // The delegate hears before the popup; its dismiss callback comes from aboutToHide.
    if (m_delegate)
        m_delegate->documentInteractionControllerWillPresentOptionsMenu(this);
    menu->popup(at);
    return !apps.isEmpty();
}

void DocumentInteractionController::dismissMenuAnimated(bool)
{
    // Closing deletes the menu through WA_DeleteOnClose; the pointer is cleared either way.
    if (m_menu)
        m_menu->close();
    m_menu = nullptr;
}

bool DocumentInteractionController::openWithApplication(const QString &applicationId, QString *error)
{
    auto fail = [&](const QString &message) {
        if (error)
            *error = message;
        return false;
    };
    const QString path = m_url.toLocalFile();
    // Fails before any delegate call when the file is not a local regular file or the desktop id
    // no longer resolves.
    if (!m_url.isLocalFile() || !QFileInfo(path).isFile())
        return fail(tr("“%1” is no longer there.").arg(name()));
    GRef<GDesktopAppInfo> info{g_desktop_app_info_new(applicationId.toUtf8().constData())};
    if (!info)
        return fail(tr("The application chosen for “%1” is no longer installed.").arg(name()));
    const QString appName = QString::fromUtf8(g_app_info_get_name(G_APP_INFO(info.get())));
    if (m_delegate)
        m_delegate->documentInteractionControllerWillBeginSendingToApplication(this, applicationId);
    GRef<GFile> file{g_file_new_for_path(QFile::encodeName(path).constData())};
    // A one-node GList on the stack passes the single file; the GRef still owns the GFile.
    GList files = {file.get(), nullptr, nullptr};
    GRef<GAppLaunchContext> context{g_app_launch_context_new()};
    GError *gerror = nullptr;
    const bool ok = g_app_info_launch(G_APP_INFO(info.get()), &files, context.get(), &gerror);
    QString message;
    if (!ok) {
        message = tr("%1 could not be started for “%2”: %3")
                      .arg(appName, name(), gerror ? QString::fromUtf8(gerror->message) : QString());
        g_clear_error(&gerror);
    }
    // The did-end callback follows only a successful launch; a failure sets *error to a message
    // that includes GIO's own text.
    if (ok && m_delegate)
        m_delegate->documentInteractionControllerDidEndSendingToApplication(this, applicationId);
    return ok || fail(message);
}

} // namespace ui
