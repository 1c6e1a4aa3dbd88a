#pragma once

#include "platform/ui/controls/SegmentedControl.h"
#include "platform/ui/navigation/ViewController.h"
#include "platform/ui/table/TableViewTypes.h"

#include <QLabel>
#include <QPointer>
#include <QSlider>

namespace ui {
class Switch;
class TableView;
} // namespace ui

// The settings screen: format, quality, skip steps, automatic naming, iCloud synchronisation,
// the passcode lock, support, help and information rows, in eight sections of the table of
// the interface file "SettingViewController". Leaving it with Done marks the settings as
// just closed, so the library redraws when it shows again.
class SettingViewController : public ui::ViewController, public ui::TableViewDataSource, public ui::TableViewDelegate {
    Q_OBJECT
public:
    enum Section {
        SectionFormat,
        SectionQuality,
        SectionAudio,
        SectionICloud,
        SectionSecurity,
        SectionSupport,
        SectionHelp,
        SectionOthers,
        SectionCount
    };

    // Keys of the pages and the support address in the configuration file.
    static inline const QString MoreAppsKey = QStringLiteral("links/more_apps");
    static inline const QString PrivacyPolicyKey = QStringLiteral("links/privacy_policy");
    static inline const QString TermsKey = QStringLiteral("links/terms_and_conditions");
    static inline const QString SupportEmailKey = QStringLiteral("links/support_email");

    explicit SettingViewController(QObject *parent = nullptr);
    ~SettingViewController() override;

    // The screen that opened this one (kept for its callers; not used).
    ui::ViewController *delegate() const { return m_delegate; }
    void setDelegate(ui::ViewController *delegate) { m_delegate = delegate; }

    bool passcodeEnabled() const { return m_passcodeEnabled; }
    ui::TableView *tblView() const { return m_tblView; }
    ui::SegmentedControl *segmentFileType() const { return m_segmentFileType; }
    ui::SegmentedControl *segmentFileQuality() const { return m_segmentFileQuality; }
    QSlider *sliderRewind() const { return m_sliderRewind; }
    QSlider *sliderForward() const { return m_sliderForward; }
    QLabel *lblRewind() const { return m_lblRewind; }
    QLabel *lblForward() const { return m_lblForward; }

    // Actions.
    void changeFileType(int index);
    void changeQuality(int index);
    void ChangeAudioSetting(bool on);
    void updateiCloudSwitch(bool on);
    void updateSwitch(ui::Switch *sender);
    void rewindSliderChange(int value);
    void forwardSliderChange(int value);
    void dismissViewController();
    void showIntroWithCrossDissolve();
    // A mail to one recipient with an HTML body, handed to the mail program; without one
    // nothing happens.
    void emailSubject(const QString &subject, const QString &to, const QString &body);
    // The recommendation mail; without a mail program nothing happens.
    void tellAFriend();

    // Table.
    int numberOfSections(ui::TableView *tableView) override;
    int numberOfRowsInSection(ui::TableView *tableView, int section) override;
    ui::TableViewCell *cellForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    int heightForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    int heightForHeaderInSection(ui::TableView *tableView, int section) override;
    QWidget *viewForHeaderInSection(ui::TableView *tableView, int section) override;
    int heightForFooterInSection(ui::TableView *tableView, int section) override;
    QWidget *viewForFooterInSection(ui::TableView *tableView, int section) override;
    void willDisplayCell(ui::TableView *tableView, ui::TableViewCell *cell, const ui::IndexPath &indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;

    void viewWillAppear(bool animated) override;

    // The localised step label: the format's one floating-point directive takes the value.
    static QString formatStep(const QString &format, double seconds);

protected:
    void viewDidLoad() override;

signals:
    // Done: the screen goes back.
    void closed();

private:
    void setselectedFileTypeSegment();
    void setselectedFileQualitySegment();
    void styleSegment(ui::SegmentedControl *segment);
    ui::TableViewCell *makeSliderCell(bool rewind);
    ui::Switch *makeSwitch(bool on);
    // After a passcode flow: the screen shows what the coordinator has.
    void passcodeFlowEnded();
    void openConfiguredPage(const QString &key);

    QPointer<ui::ViewController> m_delegate;
    bool m_passcodeEnabled = false;
    ui::TableView *m_tblView = nullptr;
    QPointer<ui::SegmentedControl> m_segmentFileType;
    QPointer<ui::SegmentedControl> m_segmentFileQuality;
    QPointer<QSlider> m_sliderRewind;
    QPointer<QSlider> m_sliderForward;
    QPointer<QLabel> m_lblRewind;
    QPointer<QLabel> m_lblForward;
};
