/*
 * Builds the table row for one library entry on a swipe cell. Each show method lays out the shared
 * parts (separator, name, icon) through layOut, adds what its kind needs, then ends with fitTexts;
 * layOut must therefore run before setName, and addDetail before fitTexts reads m_detail.
 * RowRightEdge finds the labels again by object name and, on each resize of the content view,
 * moves the right-hand parts and refits the name and the detail. PlainToolTip shows the full name
 * as escaped text.
 */
#include "shared/EntryRowCell.h"

#include "platform/foundation/VisibleName.h"
#include "platform/ui/look/Color.h"
#include "platform/ui/look/Image.h"
#include "shared/LibraryEntry.h"
#include "shared/LibraryLook.h"
#include "shared/Utility.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QLabel>
#include <QToolTip>

#include <algorithm>

namespace {

// Shrinks the label's font until its text fits the label's width.
void shrinkToFit(QLabel *label, int pixelSize, int minimumPixelSize)
{
    // Steps down one pixel at a time from pixelSize and stops at minimumPixelSize even if the text
    // still overflows; a name that fits nowhere ends at the floor size.
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    while (pixelSize > minimumPixelSize && QFontMetrics(font).horizontalAdvance(label->text()) > label->width())
        font.setPixelSize(--pixelSize);
    label->setFont(font);
}

// A name in the label's width: the font shrinks down to 12 px, then the middle of the name gives
// way to an ellipsis (the extension stays). The whole name stays in the tool tip.
void fitName(QLabel *label)
{
    // The tool tip holds the whole name (setName puts it there), so a refit after a resize starts
    // from the full text, not from an earlier elided one.
    const QString full = label->toolTip();
    label->setText(full);
    shrinkToFit(label, 18, 12);
    const QFontMetrics metrics(label->font());
    if (metrics.horizontalAdvance(full) > label->width())
        label->setText(metrics.elidedText(full, Qt::ElideMiddle, label->width()));
}

// Shows a widget's tool tip as plain text (a tool tip that looks like markup is drawn as rich
// text otherwise).
class PlainToolTip : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Other events pass through untouched. Answering true for a tool tip stops the label's own
        // display, which could draw the name as rich text.
        if (event->type() != QEvent::ToolTip)
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        const QString text = widget->toolTip();
        if (text.isEmpty())
            return false;
        // Escaping the name and wrapping it in a pre-white-space paragraph shows markup characters
        // literally and keeps the name on one line.
        const QString plain = QStringLiteral("<p style=\"white-space:pre\">%1</p>").arg(text.toHtmlEscaped());
        QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), plain, widget);
        return true;
    }
};

QLabel *makeLabel(QWidget *parent, const QString &objectName, const QRect &frame)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setGeometry(frame);
    return label;
}

// Keeps a row's right-hand parts (duration, count badge) and the name's width in step with
// its content view.
class RowRightEdge : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The parts follow the content width: the duration sits 50 px from the right, the detail
        // is 110 px narrower, the badge sits 10 px inside the edge, and the name is 130 px
        // narrower. For example, width 320 puts the duration at x 270 and makes the detail 210 px
        // and the name 190 px wide.
        if (event->type() == QEvent::Resize) {
            auto *content = static_cast<QWidget *>(watched);
            const int width = content->width();
            if (auto *duration = content->findChild<QLabel *>(QStringLiteral("durationLabel"),
                                                              Qt::FindDirectChildrenOnly)) {
                duration->move(width - 50, duration->y());
                // The detail is resized only in rows that have a duration label, that is file
                // rows; a folder row keeps its detail at the fixed 150 px.
                if (auto *detail = content->findChild<QLabel *>(QStringLiteral("detailLabel"),
                                                                Qt::FindDirectChildrenOnly)) {
                    detail->resize(std::max(0, width - 110), detail->height());
                    shrinkToFit(detail, 14, 10);
                }
            }
            if (auto *badge = content->findChild<QWidget *>(QStringLiteral("countBadge"), Qt::FindDirectChildrenOnly))
                badge->move(width - badge->width() - 10, badge->y());
            if (auto *name = content->findChild<QLabel *>(QStringLiteral("nameLabel"), Qt::FindDirectChildrenOnly)) {
                name->resize(std::max(0, width - 130), name->height());
                fitName(name);
            }
        }
        return false;
    }
};

} // namespace

EntryRowCell::EntryRowCell(int width, QWidget *parent)
    : ui::SwipeTableCell(ui::TableViewCellStyle::Subtitle, QStringLiteral("Cell"), parent)
    , m_width(width)
{
    setSwipeBackgroundColor(LibraryLook::swipeBackgroundColor());
    setAccessoryNone();
    setMultipleSelectionBackgroundColor(ui::Colors::clear());
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
}

void EntryRowCell::layOut(int rowHeight, int nameY, int iconY)
{
    QWidget *content = contentView();
    auto *separator = new QWidget(content);
    separator->setObjectName(QStringLiteral("separatorLine"));
    // The separator starts 40 px left of the content and is 40 px wider, so the line also runs
    // under the left edge; it sits on the row's last pixel.
    separator->setGeometry(-40, rowHeight - 1, m_width + 40, 1);
    // A style sheet, since one set on an ancestor overrides the palette.
    separator->setAttribute(Qt::WA_StyledBackground, true);
    separator->setStyleSheet(QStringLiteral("background-color: %1;").arg(LibraryLook::separatorColor().name()));

    m_name = makeLabel(content, QStringLiteral("nameLabel"), QRect(50, nameY, m_width - 130, 25));
    LibraryLook::styleNameLabel(m_name);
    m_name->installEventFilter(new PlainToolTip(m_name));
    QFont font(QStringLiteral("Open Sans"));
    font.setPixelSize(18);
    // Sets the family that fitName shrinks in, replacing the styler's font; fitName starts again
    // from 18 px.
    m_name->setFont(font);

    m_icon = makeLabel(content, QStringLiteral("iconView"), QRect(10, iconY, 30, 30));
    m_icon->setScaledContents(true);
    ui::setTintColor(m_icon, Qt::white);
    content->installEventFilter(new RowRightEdge(content));
}

QLabel *EntryRowCell::addDetail(int y, int width)
{
    m_detail = makeLabel(contentView(), QStringLiteral("detailLabel"), QRect(50, y, width, 30));
    LibraryLook::styleDetailLabel(m_detail);
    return m_detail;
}

void EntryRowCell::setName(const QString &name)
{
    // Names come from users, uploads and archives: plain text on one line, tool tip too.
    const QString shown = foundation::visibleName(name);
    // Both the tool tip and the text get the same cleaned string, so fitName later restores
    // exactly what was first shown.
    m_name->setTextFormat(Qt::PlainText);
    m_name->setToolTip(shown);
    m_name->setText(shown);
}

void EntryRowCell::fitTexts()
{
    fitName(m_name);
    // m_detail stays null in fixed-folder rows, which have no detail line.
    if (m_detail)
        shrinkToFit(m_detail, 14, 10);
}

void EntryRowCell::showFixedFolder(const QString &name, bool ownColours)
{
    layOut(kFolderRowHeight, 20, 15);
    setName(name);
    // The two image names differ only by ".png". The own-colours image is drawn as it is; the
    // other becomes a template, tinted white by the icon label.
    const ui::Image icon = ui::Image::named(ownColours ? QStringLiteral("folder_icn") : QStringLiteral("folder_icn.png"));
    ui::setImage(m_icon, ownColours ? icon : icon.withRenderingMode(ui::Image::RenderingMode::AlwaysTemplate));
    fitTexts();
}

void EntryRowCell::showFolder(const LibraryEntry &entry, const QString &folderPath)
{
    layOut(kFolderRowHeight, 12, 15);
    setName(entry.name());
    ui::setImage(m_icon, LibraryLook::folderImage(folderPath, entry.name()));
    addDetail(30, 150)->setText(LibraryLook::formatDate(entry.modified()));
    // getFileCountView may answer null; the row then has no badge, and RowRightEdge finds none to
    // move.
    if (QWidget *badge = Utility::getFileCountView(QString::number(entry.count()))) {
        badge->setParent(contentView());
        badge->setObjectName(QStringLiteral("countBadge"));
        badge->move(m_width - badge->width() - 10, 10);
        badge->show();
    }
    fitTexts();
}

void EntryRowCell::showFile(const LibraryEntry &entry)
{
    layOut(kFileRowHeight, 9, 12);
    setName(entry.name());
    ui::setImage(m_icon, LibraryLook::fileImage(entry.name()));
    // The detail ends 110 px short of the right edge, which leaves room for the duration label 50
    // px from it.
    addDetail(22, m_width - 110)
        ->setText(QStringLiteral("%1 | %2").arg(LibraryLook::formatDate(entry.modified()), entry.sizeText()));
    QLabel *duration = makeLabel(contentView(), QStringLiteral("durationLabel"), QRect(m_width - 50, 0, 55, 55));
    QFont durationFont(QStringLiteral("Helvetica Neue"));
    durationFont.setPixelSize(14);
    duration->setFont(durationFont);
    duration->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(LibraryLook::detailColor().name()));
    duration->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // durationText is empty while the duration is pending, so the label stays blank until then.
    duration->setText(entry.durationText());
    fitTexts();
}
