/*
 * Runs the settings screen. Its table holds the file type and quality segment controls, the rewind
 * and forward step sliders, switches for automatic naming, iCloud sync and the passcode lock, and
 * link rows for support, help and legal pages. Values are read from and written to SettingsModel.
 * The table asks for a new cell whenever a row is shown, so each cell gets freshly made controls
 * wired to slots that store the change. The two segment controls come from the loaded view and
 * move into their rows through SegmentCell. Passcode changes go through PasscodeCoordinator, whose
 * completions re-read the lock state and reload the table.
 */
#include "settings/SettingViewController.h"

#include "passcode/PasscodeCoordinator.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/UrlOpener.h"
#include "platform/ui/look/Screen.h"
#include "platform/ui/controls/SegmentedControl.h"
#include "platform/ui/controls/Switch.h"
#include "platform/ui/look/Color.h"
#include "platform/ui/mail/MailComposer.h"
#include "platform/ui/navigation/BarButtonItem.h"
#include "platform/ui/navigation/NavigationBar.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/navigation/NavigationItem.h"
#include "platform/ui/presentation/IntroView.h"
#include "platform/ui/table/TableView.h"
#include "platform/ui/table/TableViewCell.h"
#include "settings/SettingsModel.h"
#include "shared/ConfigurationFile.h"
#include "shared/LibraryLook.h"
#include "shared/RatingPrompt.h"

#include <QLabel>
#include <QRegularExpression>
#include <QSlider>

#include <algorithm>

namespace {

QColor accent()
{
    return ui::Colors::accent();
}

QString text(const char *id)
{
    return foundation::localized(id);
}

// A row holding one of the interface file's segments. The table deletes cells it no longer
// shows; the segment then goes back to the screen's view until a new row takes it.
class SegmentCell : public ui::TableViewCell {
public:
    // Once the segment is a child of the content view, it would be destroyed with the cell unless
    // the destructor moves it back. The geometry leaves 10 px on each side and 7 px above a 30 px
    // control, which centres it in the 44 px row (7 + 30 + 7).
    SegmentCell(ui::SegmentedControl *segment, QWidget *home)
        : ui::TableViewCell(ui::TableViewCellStyle::Subtitle, QStringLiteral("cell"))
        , m_segment(segment)
        , m_home(home)
    {
        segment->setParent(contentView());
        segment->setGeometry(10, 7, ui::screenSize().width() - 20, 30);
        segment->show();
    }
    ~SegmentCell() override
    {
        // The parent check lets a newer row that has already taken the segment keep it. The
        // QPointer checks cover the segment or the screen's view being destroyed first.
        if (m_segment && m_home && m_segment->parentWidget() == contentView()) {
            m_segment->hide();
            m_segment->setParent(m_home);
        }
    }

private:
    QPointer<ui::SegmentedControl> m_segment;
    QPointer<QWidget> m_home;
};

} // namespace

SettingViewController::SettingViewController(QObject *parent)
    : ui::ViewController(QStringLiteral("SettingViewController"), parent)
{
}

SettingViewController::~SettingViewController()
{
    // The rows go first, while the view can still take back the segments.
    if (isViewLoaded())
        delete m_tblView;
}

// Replaces the first printf-style %f directive in format with seconds, honouring its precision and
// a space or plus flag; a format without one comes back unchanged. For "Rewind (% .0f Sec)" and
// 15.0 the precision is 0, and the space flag gives "Rewind ( 15 Sec)".
QString SettingViewController::formatStep(const QString &format, double seconds)
{
    static const QRegularExpression directive(QStringLiteral("%([ +]?)(?:\\d*)(?:\\.(\\d+))?f"));
    const QRegularExpressionMatch m = directive.match(format);
    if (!m.hasMatch())
        return format;
    // With no precision written, six decimals are used, as in printf.
    const int precision = m.captured(2).isEmpty() ? 6 : m.captured(2).toInt();
    QString number = QString::number(seconds, 'f', precision);
    // The flag goes only before a non-negative number, because a negative one already starts with
    // its minus sign.
    if (seconds >= 0 && !m.captured(1).isEmpty())
        number.prepend(m.captured(1));
    return QString(format).replace(m.capturedStart(), m.capturedLength(), number);
}

// ---------------------------------------------------------------------------------------
// Load and appearance

void SettingViewController::viewDidLoad()
{
    // Done is the only way back: the back button is hidden, and dismissViewController both signals
    // closed and pops this screen.
    auto *done = new ui::BarButtonItem(text("navigation_btnDone"), ui::BarButtonItem::Style::Plain,
                                       [this] { dismissViewController(); });
    done->setObjectName(QStringLiteral("btnDone"));
    done->setTintColor(accent());
    done->setTitleTextColor(accent());
    navigationItem()->setLeftBarButtonItem(done);
    navigationItem()->setHidesBackButton(true);

    m_tblView = outlet<ui::TableView>(QStringLiteral("tblView"));
    m_segmentFileType = outlet<ui::SegmentedControl>(QStringLiteral("segmentFileType"));
    m_segmentFileQuality = outlet<ui::SegmentedControl>(QStringLiteral("segmentFileQuality"));
    connect(m_segmentFileType, &ui::SegmentedControl::valueChanged, this, &SettingViewController::changeFileType);
    connect(m_segmentFileQuality, &ui::SegmentedControl::valueChanged, this, &SettingViewController::changeQuality);

    m_tblView->setDataSource(this);
    m_tblView->setDelegate(this);
    // The lock state must be known before the table asks for row counts, because it decides
    // whether the security section has a second row.
    m_passcodeEnabled = PasscodeCoordinator::sharedCoordinator()->isPasscodeProtectionOn();
    setTitle(text("Setting"));
    styleSegment(m_segmentFileType);
    styleSegment(m_segmentFileQuality);
    setselectedFileQualitySegment();
    setselectedFileTypeSegment();
}

void SettingViewController::styleSegment(ui::SegmentedControl *segment)
{
    QFont font = segment->font();
    font.setPixelSize(13);
    segment->setTitleTextAttributes({accent(), font}, false);
    segment->setTitleTextAttributes({QColor(Qt::white), font}, true);
    segment->setSelectedSegmentTintColor(accent());
    segment->setBorderColor(accent());
    segment->setBorderWidth(1);
}

void SettingViewController::setselectedFileTypeSegment()
{
    m_segmentFileType->setSelectedSegmentIndex(SettingsModel::formatSegmentIndex());
}

void SettingViewController::setselectedFileQualitySegment()
{
    // An absent or unknown index shows the first entry.
    m_segmentFileQuality->setSelectedSegmentIndex(std::max(0, SettingsModel::qualitySegmentIndex()));
}

void SettingViewController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    // Reloading rebuilds every row, so switches and sliders show the stored values each time the
    // screen appears.
    m_tblView->reloadData();
    m_tblView->setBackgroundColor(Qt::black);
    m_tblView->setSeparatorColor(accent());
    if (ui::NavigationController *nav = navigationController()) {
        nav->setNavigationBarHidden(false, false);
        ui::NavigationBarAppearance appearance = nav->navigationBar()->standardAppearance();
        appearance.opaque = true;
        appearance.backgroundColor = Qt::black;
        nav->navigationBar()->setStandardAppearance(appearance);
    }
    // The quality titles are set, from localized strings, on every appearance for segments 0 to 2.
    m_segmentFileQuality->setTitle(text("High"), 0);
    m_segmentFileQuality->setTitle(text("Medium"), 1);
    m_segmentFileQuality->setTitle(text("Low"), 2);
}

void SettingViewController::dismissViewController()
{
    // closed is emitted first, so listeners hear of it even when there is no navigation controller
    // to pop.
    emit closed();
    if (ui::NavigationController *nav = navigationController())
        nav->popViewController(true);
}

// ---------------------------------------------------------------------------------------
// Table

int SettingViewController::numberOfSections(ui::TableView *)
{
    return SectionCount;
}

int SettingViewController::numberOfRowsInSection(ui::TableView *, int section)
{
    // The audio section holds the rewind slider (row 0), the forward slider (row 1) and the
    // automatic-naming switch (row 2). The security section adds its change-passcode row only
    // while the lock is on. Every section not named here has one row.
    switch (section) {
    case SectionAudio:
        return 3;
    case SectionSecurity:
        return m_passcodeEnabled ? 2 : 1;
    case SectionSupport:
        return 4;
    case SectionOthers:
        return 2;
    default:
        return 1;
    }
}

int SettingViewController::heightForRowAtIndexPath(ui::TableView *, const ui::IndexPath &)
{
    return 44;
}

int SettingViewController::heightForHeaderInSection(ui::TableView *, int)
{
    return 25;
}

int SettingViewController::heightForFooterInSection(ui::TableView *, int)
{
    // A 1 px footer holding an empty view leaves a thin gap after each section.
    return 1;
}

QWidget *SettingViewController::viewForHeaderInSection(ui::TableView *, int section)
{
    // The entries are indexed by section number, so they follow the section order. The final null
    // entry falls back to the fixed title "Others".
    static const char *const keys[SectionCount] = {"RecordingAudioType",
                                                   "RecordingAudioQuality",
                                                   "AudioFileSetting",
                                                   "ICloud",
                                                   "DataSecurity",
                                                   "Support",
                                                   "Help",
                                                   nullptr};
    const int width = ui::screenSize().width() - 30;
    // The holder is returned without a parent; the table owns the views it is given.
    auto *holder = new QWidget;
    holder->setObjectName(QStringLiteral("sectionHeader"));
    auto *band = new QWidget(holder);
    band->setObjectName(QStringLiteral("sectionHeaderBand"));
    band->setAttribute(Qt::WA_StyledBackground);
    band->setStyleSheet(QStringLiteral("background-color: #2e2e2e;"));
    auto *label = new QLabel(band);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    LibraryLook::styleNameLabel(label);
    label->setText(keys[section] ? text(keys[section]) : QStringLiteral("Others"));
    // The grey band holds its whole title: 20 high, more (up to the header's 25) for a taller
    // font, the title 15 in from its left and centred in its height.
    const int height = std::clamp(label->fontMetrics().height() + 4, 20, heightForHeaderInSection(nullptr, section));
    band->setGeometry(15, 0, width, height);
    label->setGeometry(15, 0, width - 15, height);
    return holder;
}

QWidget *SettingViewController::viewForFooterInSection(ui::TableView *, int)
{
    return new QWidget;
}

ui::Switch *SettingViewController::makeSwitch(bool on)
{
    // Returned without a parent; setAccessoryView then makes the cell its owner.
    auto *sw = new ui::Switch;
    sw->setTintColor(accent());
    sw->setOnTintColor(accent());
    sw->setOn(on);
    return sw;
}

ui::TableViewCell *SettingViewController::makeSliderCell(bool rewind)
{
    auto *cell = new ui::TableViewCell(ui::TableViewCellStyle::Subtitle, QStringLiteral("cell"));
    // The stored step, clamped into the slider's range and stored back.
    const float value = rewind ? SettingsModel::buildRewindRow() : SettingsModel::buildForwardRow();

    auto *label = new QLabel(cell->contentView());
    label->setObjectName(rewind ? QStringLiteral("lblRewind") : QStringLiteral("lblForward"));
    label->setGeometry(20, 10, 200, 25);
    LibraryLook::styleNameLabel(label);
    label->setText(formatStep(text(rewind ? "Rewind" : "Forward"), value));

    auto *slider = new QSlider(Qt::Horizontal);
    slider->setObjectName(rewind ? QStringLiteral("sliderRewind") : QStringLiteral("sliderForward"));
    slider->resize(150, 23);
    // QSlider works in whole numbers, so the model's limits are cut to ints and the stored value
    // is rounded to the nearest one.
    slider->setRange(int(SettingsModel::kSliderMinimum), int(SettingsModel::kSliderMaximum));
    slider->setTracking(true);
    // One key press is one step: a smaller one would snap back to where it was.
    slider->setSingleStep(int(SettingsModel::kSliderStep));
    slider->setValue(qRound(value));
    slider->setStyleSheet(ui::Colors::withNamedColors(QStringLiteral(
        "QSlider::groove:horizontal { height: 3px; background: #5a5a5a; border-radius: 1px; }"
        "QSlider::sub-page:horizontal { background: @accent; border-radius: 1px; }"
        "QSlider::handle:horizontal { background: white; width: 21px; margin: -9px 0; border-radius: 10px; }")));
    // The slot is picked by rewind, so each slider reports to its own handler.
    connect(slider, &QSlider::valueChanged, this,
            rewind ? &SettingViewController::rewindSliderChange : &SettingViewController::forwardSliderChange);
    // The slider becomes the cell's accessory and is deleted with it. The label and slider are
    // also kept in members for the slider slots, and each newly built cell replaces the earlier
    // pointers.
    cell->setAccessoryView(slider);

    (rewind ? m_lblRewind : m_lblForward) = label;
    (rewind ? m_sliderRewind : m_sliderForward) = slider;
    return cell;
}

ui::TableViewCell *SettingViewController::cellForRowAtIndexPath(ui::TableView *, const ui::IndexPath &ip)
{
    // Both segment sections use a SegmentCell that borrows the screen's control and names the
    // loaded view as the place it returns to.
    if (ip.section == SectionFormat || ip.section == SectionQuality) {
        auto *cell = new SegmentCell(ip.section == SectionFormat ? m_segmentFileType : m_segmentFileQuality, view());
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        return cell;
    }
    // Rows 0 and 1 of the audio section are the rewind and forward sliders. Row 2 falls through to
    // the generic cell and gets the switch below.
    if (ip.section == SectionAudio && ip.row < 2) {
        ui::TableViewCell *cell = makeSliderCell(ip.row == 0);
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        return cell;
    }

    auto *cell = new ui::TableViewCell(ui::TableViewCellStyle::Subtitle, QStringLiteral("cell"));
    LibraryLook::styleNameLabel(cell->textLabel());
    cell->setSelectedBackgroundColor(ui::colorFromHex(QStringLiteral("494949")));
    // Sections numbered up to SectionSecurity hold controls and show no highlight. Later sections
    // are links: they carry a disclosure indicator and highlight in the selected colour.
    if (ip.section <= SectionSecurity)
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    else
        cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);

    switch (ip.section) {
    case SectionAudio: {
        cell->textLabel()->setText(text("AutoNameToContent"));
        ui::Switch *sw = makeSwitch(SettingsModel::automaticNaming());
        sw->setObjectName(QStringLiteral("audioSwitch"));
        connect(sw, &ui::Switch::valueChanged, this, &SettingViewController::ChangeAudioSetting);
        cell->setAccessoryView(sw);
        break;
    }
    case SectionICloud: {
        cell->textLabel()->setText(text("ICloud Sync"));
        ui::Switch *sw = makeSwitch(SettingsModel::iCloudSync());
        sw->setObjectName(QStringLiteral("iCloudSwitch"));
        connect(sw, &ui::Switch::valueChanged, this, &SettingViewController::updateiCloudSwitch);
        cell->setAccessoryView(sw);
        break;
    }
    case SectionSecurity:
        if (ip.row == 0) {
            cell->textLabel()->setText(text("Passcode_Lock"));
            ui::Switch *sw = makeSwitch(m_passcodeEnabled);
            sw->setObjectName(QStringLiteral("passcodeSwitch"));
            sw->setProperty("tag", 1);
            // The switch reacts to clicked rather than valueChanged. The lambda hands the switch
            // itself to updateSwitch, which reads its new state.
            connect(sw, &QAbstractButton::clicked, this, [this, sw] { updateSwitch(sw); });
            cell->setAccessoryView(sw);
        } else {
            cell->textLabel()->setText(text("change_bartitle"));
        }
        break;
    case SectionSupport: {
        static const char *const rows[] = {"Tell_A_Friend", "Rate_Me", "More_Apps", "Report_A_Bug"};
        // One title for each of the four rows that numberOfRowsInSection gives the support
        // section.
        cell->textLabel()->setText(text(rows[ip.row]));
        break;
    }
    case SectionHelp:
        cell->textLabel()->setText(text("Show_Help_Manual"));
        break;
    case SectionOthers:
        cell->textLabel()->setText(ip.row == 0 ? QStringLiteral("Privacy Policy")
                                               : QStringLiteral("Terms and Conditions"));
        break;
    default:
        break;
    }
    return cell;
}

void SettingViewController::willDisplayCell(ui::TableView *, ui::TableViewCell *cell, const ui::IndexPath &)
{
    // This runs just before display, so it overrides any colour set while the cell was built. The
    // content view stops filling its background so the cell's colour shows through.
    cell->setBackgroundColor(ui::Colors::background());
    cell->contentView()->setAutoFillBackground(false);
}

void SettingViewController::didSelectRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &ip)
{
    // The row is deselected right away with animation, so a link row only flashes instead of
    // staying highlighted.
    tableView->deselectRowAtIndexPath(ip, true);
    if (ip.section == SectionSecurity && ip.row == 1) {
        // The completion may run after this controller is gone; the QPointer then turns the call
        // into nothing.
        QPointer<SettingViewController> self = this;
        PasscodeCoordinator::sharedCoordinator()->changePasscodeWithCompletion([self](bool) {
            if (self)
                self->passcodeFlowEnded();
        });
    } else if (ip.section == SectionSupport) {
        switch (ip.row) {
        case 0:
            tellAFriend();
            break;
        case 1:
            RatingPrompt::appLaunched();
            break;
        case 2:
            openConfiguredPage(MoreAppsKey);
            break;
        case 3:
            // The recipient is the support address read from the configuration file; when that is
            // empty, emailSubject leaves the recipient field unset.
            emailSubject(QStringLiteral("Bug Report"), ConfigurationFile::value(SupportEmailKey),
                         QStringLiteral("Issue from Murmelo"));
            break;
        default:
            break;
        }
    } else if (ip.section == SectionHelp) {
        showIntroWithCrossDissolve();
    } else if (ip.section == SectionOthers) {
        openConfiguredPage(ip.row == 0 ? PrivacyPolicyKey : TermsKey);
    }
}

// ---------------------------------------------------------------------------------------
// Actions

void SettingViewController::changeFileType(int index)
{
    SettingsModel::changeFileType(index);
}

void SettingViewController::changeQuality(int index)
{
    SettingsModel::changeQuality(index);
}

void SettingViewController::ChangeAudioSetting(bool on)
{
    SettingsModel::setAutomaticNaming(on);
}

void SettingViewController::updateiCloudSwitch(bool on)
{
    SettingsModel::setICloudSync(on);
    m_tblView->reloadData();
}

void SettingViewController::rewindSliderChange(int value)
{
    // SettingsModel returns the value it stored, which may differ from the slider position. That
    // value is written back with signals blocked, so setValue does not call this slot again. The
    // label shows it through the "% .0f" format, so 15 becomes "Rewind ( 15 Sec)".
    const float stored = SettingsModel::rewindSliderChange(value);
    if (m_sliderRewind) {
        const QSignalBlocker block(m_sliderRewind);
        m_sliderRewind->setValue(qRound(stored));
    }
    if (m_lblRewind)
        m_lblRewind->setText(formatStep(text("Rewind (% .0f Sec)"), stored));
}

void SettingViewController::forwardSliderChange(int value)
{
    const float stored = SettingsModel::forwardSliderChange(value);
    if (m_sliderForward) {
        const QSignalBlocker block(m_sliderForward);
        m_sliderForward->setValue(qRound(stored));
    }
    if (m_lblForward)
        m_lblForward->setText(formatStep(text("Forward (% .0f Sec)"), stored));
}

void SettingViewController::updateSwitch(ui::Switch *sender)
{
    PasscodeCoordinator *coordinator = PasscodeCoordinator::sharedCoordinator();
    QPointer<SettingViewController> self = this;
    QPointer<ui::Switch> sw = sender;
    // isOn is read after the click. On means the user turned the lock on, so a new passcode is set
    // up, and a failure turns the switch back off. Off asks to disable protection, and a failure
    // turns the switch back on.
    if (sender->isOn()) {
        coordinator->setupNewPasscodeWithCompletion([self, sw](bool success) {
            if (!self)
                return;
            self->m_passcodeEnabled = success;
            if (!success && sw)
                sw->setOn(false);
            self->passcodeFlowEnded();
        });
    } else {
        coordinator->disablePasscodeProtectionWithCompletion([self, sw](bool success) {
            if (!self)
                return;
            if (!success && sw)
                sw->setOn(true);
            self->m_passcodeEnabled = !success;
            self->passcodeFlowEnded();
        });
    }
}

void SettingViewController::passcodeFlowEnded()
{
    // The coordinator's state overrides whatever the completions set, and the reload adds or
    // removes the change-passcode row to match.
    m_passcodeEnabled = PasscodeCoordinator::sharedCoordinator()->isPasscodeProtectionOn();
    m_tblView->reloadData();
}

void SettingViewController::openConfiguredPage(const QString &key)
{
    // Strict parsing, together with the host and scheme checks, rejects for example a mailto link,
    // an ftp address or a bare word.
    const QUrl url(ConfigurationFile::value(key), QUrl::StrictMode);
    // Only web pages; anything else is not opened.
    if (!url.isValid() || url.host().isEmpty()
        || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        return;
    foundation::UrlOpener::current()->openUrl(url);
}

void SettingViewController::emailSubject(const QString &subject, const QString &to, const QString &body)
{
    // When mail cannot be sent, nothing happens and the user gets no feedback.
    if (!ui::MailComposer::canSendMail())
        return;
    auto *composer = new ui::MailComposer(this);
    composer->setMessageBody(body, true);
    if (!to.isEmpty())
        composer->setToRecipients({to});
    composer->setSubject(subject);
    // The composer is parented to this controller until it finishes. It is then deleted later from
    // the event loop, after the handler has returned.
    composer->setFinishHandler([](ui::MailComposer *c, ui::MailComposeResult, const QString &) { c->deleteLater(); });
    composer->present();
}

void SettingViewController::tellAFriend()
{
    if (!ui::MailComposer::canSendMail())
        return;
    auto *composer = new ui::MailComposer(this);
    composer->setSubject(text("TellAFriend_subject"));
    composer->setMessageBody(text("TellAFriend_body"), false);
    // As in emailSubject, the finished composer deletes itself later, and no recipient is set, so
    // the user chooses one.
    composer->setFinishHandler([](ui::MailComposer *c, ui::MailComposeResult, const QString &) { c->deleteLater(); });
    composer->present();
}

void SettingViewController::showIntroWithCrossDissolve()
{
    ui::NavigationController *nav = navigationController();
    // With a navigation controller, the intro covers its whole view, navigation bar included.
    QWidget *host = nav ? nav->view() : view();
    const bool phone = ui::currentIdiom() == ui::Idiom::Phone;
    QList<ui::Image> pages;
    // Six pages: phones load intro1.jpg to intro6.jpg, other devices the ~ipad names.
    for (int i = 1; i <= 6; ++i)
        pages << ui::Image::named(phone ? QStringLiteral("intro%1.jpg").arg(i) : QStringLiteral("intro%1~ipad").arg(i));
    auto *intro = new ui::IntroView(pages);
    intro->setSkipButtonAlignment(Qt::AlignRight);
    intro->setSkipButtonY(85);
    intro->setPageControlY(25);
    intro->showInView(host, 300);
}
