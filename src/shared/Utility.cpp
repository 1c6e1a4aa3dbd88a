/*
 * Stateless helpers for screens: colours, alerts, a network check, recording names and counts, a
 * file-count badge, file icons and a navigation title label. Only getNewAudioFileName writes
 * state, and it writes it to user defaults at once. Icon names come from one extension table,
 * built on first use and shared by iconNameForFile and getIconForFile. The widget makers return
 * new parentless widgets, so the caller must take ownership.
 */
#include "shared/Utility.h"

#include "shared/CheckConnection.h"
#include "shared/SettingsKeys.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/presentation/AlertController.h"
#include "platform/ui/navigation/BarButtonItem.h"
#include "platform/ui/look/Color.h"
#include "platform/ui/look/Image.h"

#include <QHash>
#include <QFontMetrics>
#include <QLabel>

namespace {

QString lowerExtension(const QString &fileName)
{
    // Lower-cased so that "Take.MP3" and "take.mp3" both look up "mp3".
    return foundation::Paths::pathExtension(fileName).toLower();
}

// Icon base names by lower-cased extension.
const QHash<QString, QString> &iconTable()
{
    // Built once, on the first call, by the initialising lambda; later calls return the same
    // table.
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> t;
        // For example, "report.DOCX" lowers to "docx" and maps to "text".
        for (const char *e : {"doc", "docx", "xl", "pptx", "rtf", "txt", "html", "iwork", "xls"})
            t.insert(e, "text");
        t.insert("pdf", "pdf");
        for (const char *e : {"rar", "cbr", "zip"})
            t.insert(e, "zip");
        for (const char *e : {"m4a", "caf", "wav", "aac", "mp4"})
            t.insert(e, "rec");
        t.insert("mp3", "mp3");
        for (const char *e : {"jpeg", "jpg", "png", "bmp", "gif", "raw", "tiff"})
            t.insert(e, "img");
        t.insert("mov", "video");
        return t;
    }();
    return table;
}

} // namespace

QColor Utility::getColor(const QString &hex)
{
    return ui::colorFromHex(hex);
}

void Utility::showAlrtWithTitle(const QString &title, const QString &message)
{
    // The alerts layer lies above every presentation; an alert made before the window shows
    // appears once it does.
    auto *alert = ui::AlertController::create(title, message);
    alert->addAction(ui::AlertAction(foundation::localized("Ok"), ui::AlertAction::Style::Cancel));
    alert->show(true);
}

bool Utility::connectedToNetwork()
{
    // Each call builds and starts a fresh check, so the answer is never cached between calls.
    CheckConnection check;
    check.start();
    return check.checkIntenetRechable();
}

QString Utility::getAudioName()
{
    // Hyphens between the time fields keep colons out of the name.
    const foundation::DateFormatter formatter(QStringLiteral("dd_MMM_yyyy_HH-mm-ss"));
    return formatter.stringFromDate(foundation::Environment::current().currentDateTime());
}

qint64 Utility::getNewAudioFileName()
{
    auto &defaults = foundation::UserDefaults::standard();
    // The stored count plus one: a stored 41 gives 42 and then 43.
    const qint64 next = defaults.integerForKey(SettingsKeys::AudioCount) + 1;
    defaults.setInteger(SettingsKeys::AudioCount, next);
    // Synchronised at once, so a fresh reader of the defaults file already sees the new count.
    defaults.synchronize();
    return next;
}

void Utility::SetUIbarButtonTextColorWhite(ui::BarButtonItem *item)
{
    // A null item is ignored. The colour set is the accent colour.
    if (item)
        item->setTitleTextColor(ui::Colors::accent());
}

QWidget *Utility::getFileCountView(const QString &countText)
{
    const ui::Image image = ui::Image::named(QStringLiteral("file_count"));
    // Without the "file_count" image the badge is 40 by 40.
    const QSize size = image.isNull() ? QSize(40, 40) : image.size().toSize();

    auto *view = new QWidget;
    view->setFixedSize(size);
    auto *imageView = new QLabel(view);
    imageView->setGeometry(0, 0, size.width(), size.height());
    ui::setImage(imageView, image);
    // The label is a child of the image view, so the text lies over the circle.
    auto *label = new QLabel(imageView);
    label->setObjectName(QStringLiteral("fileCountLabel"));
    label->setGeometry(0, 0, size.width(), size.height());
    label->setAlignment(Qt::AlignCenter);
    // More than three digits read "999+"; the font shrinks until the text fits inside the circle.
    bool isNumber = false;
    const qint64 count = countText.toLongLong(&isNumber);
    // Text that is not a number is shown as it is; "1000" reads "999+", while "999" stays "999".
    const QString text = isNumber && count > 999 ? QStringLiteral("999+") : countText;
    QFont font(QStringLiteral("HelveticaNeue-UltraLight"));
    font.setWeight(QFont::ExtraLight);
    // With the 40-pixel fallback, room is 30 pixels.
    const int room = size.width() * 3 / 4; // the circle's inner width
    int points = 24;
    font.setPointSize(points);
    // The font steps down one point at a time from 24 and stops at 6, even if the text still does
    // not fit.
    while (points > 6 && QFontMetrics(font).horizontalAdvance(text) > room)
        font.setPointSize(--points);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: #bdc0c2; background: transparent;"));
    label->setText(text);
    return view;
}

QString Utility::iconNameForFile(const QString &fileName)
{
    if (fileName.isEmpty())
        return QString();
    // A name with no extension, such as "README", or an extension missing from the table gets
    // "other".
    return iconTable().value(lowerExtension(fileName), QStringLiteral("other"));
}

ui::Image Utility::getIconForFile(const QString &fileName)
{
    const QString name = iconNameForFile(fileName);
    // An empty name gives a null image rather than the "other" icon.
    return name.isEmpty() ? ui::Image() : ui::Image::named(name);
}

QLabel *Utility::createNavigationTitleLabel(const QString &text)
{
    auto *label = new QLabel;
    label->resize(200, 30);
    QFont font(QStringLiteral("HelveticaNeue-Light"));
    font.setPointSize(20);
    font.setWeight(QFont::Light);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(ui::Colors::accent().name()));
    label->setText(text);
    // Starts at 200 by 30, then resizes to the wrapped text.
    label->adjustSize();
    return label;
}

QString Utility::documentDirectory()
{
    return foundation::Paths::documentsDirectory();
}
