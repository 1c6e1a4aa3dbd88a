#pragma once

#include <QIcon>
#include <QList>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QUrl>

class QWidget;

namespace ui {

class BarButtonItem;
class DocumentInteractionController;

// A desktop application that can open a file.
struct OpenInApplication {
    QString id; // desktop entry id, e.g. "org.example.Player.desktop"
    QString name;
    QIcon icon;
};

class DocumentInteractionControllerDelegate {
public:
    virtual ~DocumentInteractionControllerDelegate() = default;
    virtual void documentInteractionControllerWillPresentOptionsMenu(DocumentInteractionController *) { }
    virtual void documentInteractionControllerDidDismissOptionsMenu(DocumentInteractionController *) { }
    virtual void documentInteractionControllerWillBeginSendingToApplication(DocumentInteractionController *,
                                                                            const QString &)
    {
    }
    virtual void documentInteractionControllerDidEndSendingToApplication(DocumentInteractionController *, const QString &)
    {
    }
};

// The "open in" menu of one file: the desktop applications registered for its MIME type in the
// XDG desktop entries and MIME associations (read through GIO each time), default first, each
// with its name and icon. Choosing one starts it on the file itself, its path passed in the
// argument list (no shell); nothing is copied. A launch that fails is shown in an alert.
class DocumentInteractionController : public QObject {
    Q_OBJECT
public:
    explicit DocumentInteractionController(const QUrl &fileUrl = QUrl(), QObject *parent = nullptr);
    ~DocumentInteractionController() override;
    static DocumentInteractionController *interactionControllerWithURL(const QUrl &fileUrl, QObject *parent = nullptr);

    QUrl url() const { return m_url; }
    void setUrl(const QUrl &fileUrl) { m_url = fileUrl; }
    QString name() const;
    // The file's MIME type, from its name and first bytes.
    QString mimeType() const;

    void setDelegate(DocumentInteractionControllerDelegate *delegate) { m_delegate = delegate; }
    DocumentInteractionControllerDelegate *delegate() const { return m_delegate; }

    QList<OpenInApplication> applications() const;

    // Shows the menu under the item's button (or the rectangle of view). False when no
    // application can open the file; the menu then says so.
    bool presentOptionsMenuFromBarButtonItem(BarButtonItem *item, bool animated = true);
    bool presentOptionsMenuFromRect(const QRect &rect, QWidget *view, bool animated = true);
    void dismissMenuAnimated(bool animated = true);
    // The menu while it is shown.
    QMenu *optionsMenu() const { return m_menu; }

    // Starts the application on the file. False, with *error set to a message fit to show,
    // when it cannot be started.
    bool openWithApplication(const QString &applicationId, QString *error = nullptr);

private:
    bool present(QWidget *anchor, const QPoint &at);

    QUrl m_url;
    DocumentInteractionControllerDelegate *m_delegate = nullptr;
    QPointer<QMenu> m_menu;
};

} // namespace ui
