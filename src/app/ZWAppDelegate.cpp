#include "app/ZWAppDelegate.h"

#include "app/AppConfiguration.h"
#include "app/AppRater.h"
#include "app/Utility.h"
#include "icloud/iCloud.h"
#include "library/AudioDirectory.h"
#include "library/FolderListing.h"
#include "passcode/PasscodeButtonStyle.h"
#include "passcode/PasscodeButtonStyleProvider.h"
#include "passcode/PasscodeCoordinator.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/SafeName.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/BoxClient.h"
#include "platform/services/DropboxClient.h"
#include "platform/services/GoogleSignIn.h"
#include "platform/services/SugarSyncClient.h"
#include "platform/ui/presentation/AlertController.h"
#include "platform/ui/app/Application.h"
#include "platform/ui/navigation/NavigationItem.h"
#include "platform/ui/table/TableView.h"
#include "platform/ui/look/Image.h"
#include "platform/ui/navigation/NavigationBar.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/presentation/ProgressAlert.h"
#include "platform/ui/presentation/ProgressHUD.h"
#include "platform/ui/app/Screen.h"
#include "platform/ui/app/Window.h"
#include "settings/SettingsKeys.h"

#include <QDir>
#include <cerrno>
#include <QFileInfo>
#include <QFont>
#include <QLabel>
#include <QMutex>
#include <QProgressBar>

using foundation::UserDefaults;

namespace {

ZWAppDelegate *s_lastDelegate = nullptr;

const QString kInbox = QStringLiteral("Inbox");

QColor hex(const char *rrggbb)
{
    return Utility::getColor(QString::fromLatin1(rrggbb));
}

QFont namedFont(const QString &family, int points, QFont::Weight weight = QFont::Normal)
{
    QFont font(family);
    font.setPointSize(points);
    font.setWeight(weight);
    return font;
}

QString sameFolder(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() ? info.canonicalFilePath() : QDir::cleanPath(info.absoluteFilePath());
}

} // namespace

struct ZWAppDelegate::Private {
    AudioDirectory *copier = nullptr;             // the first-launch container copy's screen
    QString progressPrefix;
    QMutex hudMutex;
    QList<QPointer<ui::ProgressHUD>> huds;        // shown by the services, oldest first
    std::unique_ptr<services::SugarSyncClient> sugarSync;
};

ZWAppDelegate::ZWAppDelegate(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    s_lastDelegate = this;
    lbProgress = new QLabel;
    lbProgress->setGeometry(10, 2, 240, 25);
    lbProgress->setStyleSheet(QStringLiteral("background: transparent; color: black;"));
    QFont small = lbProgress->font();
    small.setPointSize(9);
    lbProgress->setFont(small);
    lbProgress->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

ZWAppDelegate::~ZWAppDelegate()
{
    if (s_lastDelegate == this)
        s_lastDelegate = nullptr;
    delete window;   // owns the navigation stack and the root screen
    delete d->copier;
    delete lbProgress;
}

ZWAppDelegate *ZWAppDelegate::sharedDelegate()
{
    if (auto *app = ui::Application::sharedApplication()) {
        if (auto *delegate = dynamic_cast<ZWAppDelegate *>(app->delegate()))
            return delegate;
    }
    return s_lastDelegate;
}

// ---------------------------------------------------------------------------------------
// Launch

bool ZWAppDelegate::didFinishLaunching()
{
    // 1. Keep the screen awake while in front.
    if (auto *app = ui::Application::sharedApplication())
        app->setIdleTimerDisabled(true);

    // 2. Cloud clients, from the configuration file.
    setUpCloudDrives();

    // 4. Bar look.
    setupNavBar();

    // 5.
    isiCloundON = false;

    // 6. The screen that runs the first-launch container copy; never shown.
    const QString interfaceName = ui::isPad() ? QStringLiteral("AudioDirectory_ipad")
                                              : QStringLiteral("AudioDirectory");
    d->copier = new AudioDirectory(interfaceName);
    d->copier->setCurrentPath(Utility::documentDirectory());

    // 7. The window.
    window = new ui::Window;
    window->setBackgroundColor(hex("080808"));
    window->setTintColor(hex("ea3542"));

    // 8. First-launch container copy.
    if (iCloud::hasContainer()) {
        if (connectedToNetwork()) {
            auto &defaults = UserDefaults::standard();
            if (!defaults.boolForKey(SettingsKeys::HasLaunchedOnce)) {
                d->copier->startQuery();
                defaults.setBool(SettingsKeys::HasLaunchedOnce, true);
                defaults.setInteger(SettingsKeys::TrimCount, 0);
                defaults.setInteger(SettingsKeys::AudioCount, 0);
                defaults.synchronize();
            }
        } else {
            // Appears once the window shows.
            Utility::showAlrtWithTitle(foundation::localized("network_alert_title"),
                                       foundation::localized("network_alert_message"));
        }
    }

    // 9. First-run settings.
    setTheUserDefaultsValue();

    // 10. Passcode lock and its look.
    PasscodeCoordinator::sharedCoordinator()->activatePasscodeProtection();
    setPasscodeStyle();

    // 12. The root library screen on the Documents folder.
    viewController = new AudioDirectory(interfaceName);
    viewController->setCurrentPath(Utility::documentDirectory());

    // 13. The root navigation stack.
    navController = new ui::NavigationController(viewController);
    window->setRootViewController(navController);
    navController->navigationBar()->setTintColor(hex("000000"));
    navController->navigationBar()->setTitleTextColor(hex("ea3542"));
    window->makeKeyAndVisible();

    // 14. Copy/move list and recent files.
    arrCopyPathWithName.clear();
    arrRecentFile = UserDefaults::standard().stringArrayForKey(SettingsKeys::RecentArray).mid(0, 10);

    // 15. Default sort.
    auto &defaults = UserDefaults::standard();
    if (!defaults.hasKey(SettingsKeys::Sort)) {
        defaults.setInteger(SettingsKeys::Sort, 1);
        defaults.synchronize();
    }

    // 16. Rating prompt.
    AppRater *rater = AppRater::sharedInstance();
    rater->setDaysUntilPrompt(0);
    rater->setLaunchesUntilPrompt(2);
    rater->setRemindMeDaysUntilPrompt(0);
    rater->setRemindMeLaunchesUntilPrompt(4);
    rater->appLaunched();

    // 17. Fixed folders; an existing one keeps its contents, a failure is skipped.
    const auto &fm = foundation::FileManager::defaultManager();
    for (const char *name : {"Deleted", "ICloud"}) {
        const QString path = foundation::Paths::appendingComponent(Utility::documentDirectory(),
                                                                   QString::fromLatin1(name));
        if (!fm.fileExists(path))
            fm.createDirectory(path, false);
    }
    return true;
}

void ZWAppDelegate::setUpCloudDrives()
{
    intialSetUpForDropBox();
    services::BoxClient::setClientIdAndSecret(AppConfiguration::value(AppConfiguration::BoxClientId),
                                              AppConfiguration::value(AppConfiguration::BoxClientSecret));
    d->sugarSync = std::make_unique<services::SugarSyncClient>(
        AppConfiguration::value(AppConfiguration::SugarSyncApplicationId),
        AppConfiguration::value(AppConfiguration::SugarSyncAccessKeyId),
        AppConfiguration::value(AppConfiguration::SugarSyncPrivateAccessKey),
        QStringLiteral("Jakarta Commons-HttpClient/3.1"));
    sugarSyncClient = d->sugarSync.get();
}

void ZWAppDelegate::intialSetUpForDropBox()
{
    services::DropboxClient::setupWithAppKey(AppConfiguration::value(AppConfiguration::DropboxAppKey));
}

void ZWAppDelegate::setupNavBar()
{
    ui::NavigationBarAppearance appearance;
    appearance.opaque = true;
    appearance.backgroundColor = hex("000000");
    appearance.titleColor = Qt::white;
    ui::NavigationBar::setDefaultAppearance(appearance);
}

void ZWAppDelegate::setTheUserDefaultsValue()
{
    auto &defaults = UserDefaults::standard();
    if (defaults.boolForKey(SettingsKeys::GettingStarted))
        return;
    defaults.setBool(SettingsKeys::GettingStarted, true);
    defaults.setBool(SettingsKeys::AUDIO, true);
    defaults.setString(SettingsKeys::AudioFileType, QStringLiteral("m4a"));
    defaults.setString(SettingsKeys::AudioSegmentCount, QStringLiteral("0"));
    defaults.setString(SettingsKeys::AudioQualityType, QStringLiteral("Medium"));
    defaults.setString(SettingsKeys::AudioQualityTypeIndex, QStringLiteral("1"));
    defaults.synchronize();
}

void ZWAppDelegate::setPasscodeStyle()
{
    const QColor accent = hex("ea3542");
    const QString avenir = QStringLiteral("Avenir-Book");

    auto style = std::make_shared<PasscodeButtonStyle>();
    style->lineColor = accent;
    style->titleColor = accent;
    style->fillColor = Qt::transparent;
    style->selectedFillColor = accent;
    style->selectedLineColor = Qt::black;
    style->selectedTitleColor = Qt::black;
    style->titleFont = namedFont(avenir, 35);

    auto provider = std::make_shared<PasscodeButtonStyleProvider>();
    provider->addStyle(style, PasscodeButtonStyleProvider::AllDigits);

    PasscodeCoordinator *coordinator = PasscodeCoordinator::sharedCoordinator();
    coordinator->setButtonStyleProvider(provider);
    coordinator->setInstructionsLabelFont(namedFont(avenir, 20));
    coordinator->setCancelOrDeleteButtonFont(namedFont(avenir, 15));
    coordinator->setBackgroundColor(Qt::black);
    coordinator->setLogo(ui::Image::named(QStringLiteral("wp_white")));
    coordinator->setInstructionsLabelColor(accent);
    coordinator->setCancelOrDeleteButtonColor(QColor(255, 59, 48));   // the platform's red
    coordinator->setPasscodeViewFillColor(accent);
    coordinator->setPasscodeViewLineColor(accent);
}

// ---------------------------------------------------------------------------------------
// Lifecycle and URLs

void ZWAppDelegate::didEnterBackground()
{
    if (viewController)
        viewController->viewWillAppear(false);
}

bool ZWAppDelegate::openURL(const QUrl &url)
{
    return openURL(url, QString(), QVariant());
}

bool ZWAppDelegate::openURL(const QUrl &url, const QString &sourceApplication, const QVariant &annotation)
{
    if (url.isLocalFile()) {
        const QUrl delivered = deliverToInbox(url);
        if (delivered.isValid() && viewController)
            viewController->openOtherAppFile(delivered);
        return true;
    }
    services::DropboxClient::handleRedirectURL(url);
    return services::GoogleSignIn::sharedInstance().handleURL(url, sourceApplication, annotation);
}

QString ZWAppDelegate::inboxPath()
{
    return foundation::Paths::appendingComponent(Utility::documentDirectory(), kInbox);
}

QUrl ZWAppDelegate::deliverToInbox(const QUrl &fileUrl)
{
    const QString source = fileUrl.toLocalFile();
    const QFileInfo info(source);
    const QString name = info.fileName();
    const QString inbox = inboxPath();

    auto refuse = [&](const char *messageId) {
        Utility::showAlrtWithTitle(foundation::localized("import_failed_title"),
                                   foundation::localized(messageId).arg(name.isEmpty() ? source : name));
        return QUrl();
    };

    if (!info.exists())
        return refuse("import_failed_missing");
    if (!info.isFile())
        return refuse("import_failed_not_a_file");

    // Already delivered into the inbox: hand it on as it is.
    if (sameFolder(info.absolutePath()) == sameFolder(inbox))
        return QUrl::fromLocalFile(info.absoluteFilePath());

    const auto &fm = foundation::FileManager::defaultManager();
    if (!fm.fileExists(inbox) && !fm.createDirectory(inbox, true))
        return refuse("import_failed_copy");

    // The platform's delivery: a copy in the inbox, "name-1.ext", "name-2.ext", ... when taken.
    const QString base = info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : QStringLiteral(".") + info.suffix();
    for (int n = 0; n < 1000; ++n) {
        // One arg() call: a "%1" inside the name stays text.
        const QString candidate = n == 0 ? name : QStringLiteral("%1-%2%3").arg(base, QString::number(n), suffix);
        const auto safe = foundation::safeJoin(inbox, candidate);
        if (!safe.ok)
            return refuse("import_failed_copy");
        if (fm.fileExists(safe.path))
            continue;
        foundation::FileError error;
        if (fm.copyItem(source, safe.path, &error))
            return QUrl::fromLocalFile(safe.path);
        if (error.code != EEXIST)
            return refuse("import_failed_copy");
    }
    return refuse("import_failed_copy");
}

// ---------------------------------------------------------------------------------------
// Progress HUDs

ui::ProgressHUD *ZWAppDelegate::presentHud()
{
    if (!window || !window->rootViewController())
        return nullptr;
    auto *shown = ui::ProgressHUD::showHUDAddedTo(window->rootViewController()->view(), true);
    shown->setBackgroundViewColor(Qt::black, 0.5);
    {
        QMutexLocker lock(&d->hudMutex);
        d->huds.append(shown);
        hud = shown;
    }
    return shown;
}

void ZWAppDelegate::showHud()
{
    presentHud();
}

void ZWAppDelegate::showDownloadHud()
{
    if (auto *h = presentHud())
        h->setLabelText(QStringLiteral("Downloading"));
}

void ZWAppDelegate::showCustomProgressViewWithText(const QString &text)
{
    if (auto *h = presentHud()) {
        h->setContentColor(hex("ea3542"));
        h->setSolidBezel(true);
        h->setLabelText(text);
    }
}

void ZWAppDelegate::showActivityIndicator(const QString &, const QString &text)
{
    showCustomProgressViewWithText(text);
}

QPointer<ui::ProgressHUD> ZWAppDelegate::takeCurrentHud()
{
    // The HUD current at the call; the one shown before it becomes current again.
    QMutexLocker lock(&d->hudMutex);
    while (!d->huds.isEmpty() && d->huds.constLast().isNull())
        d->huds.removeLast();
    QPointer<ui::ProgressHUD> current = d->huds.isEmpty() ? nullptr : d->huds.takeLast();
    while (!d->huds.isEmpty() && d->huds.constLast().isNull())
        d->huds.removeLast();
    hud = d->huds.isEmpty() ? nullptr : d->huds.constLast();
    return current;
}

void ZWAppDelegate::hideCustomProgressView()
{
    QPointer<ui::ProgressHUD> target = takeCurrentHud();
    foundation::Dispatch::mainAsync([target] {
        if (target)
            target->hide(true);
    });
}

void ZWAppDelegate::hideActivityIndicator()
{
    hideCustomProgressView();
}

void ZWAppDelegate::hidehud()
{
    QPointer<ui::ProgressHUD> target = takeCurrentHud();
    foundation::Dispatch::globalAsync([target] {
        foundation::Dispatch::mainAsync([target] {
            if (target)
                target->hide(true);
        });
    });
}

// ---------------------------------------------------------------------------------------
// Progress alert

void ZWAppDelegate::setUpProgressViewWithTitle(const QString &messagePrefix, const QString &title)
{
    // A replaced alert has no buttons: take it down rather than leave it on screen.
    if (alertProgress) {
        alertProgress->dismiss(false);
        alertProgress->deleteLater();
    }
    d->progressPrefix = messagePrefix;
    alertProgress = new ui::ProgressAlert(title, messagePrefix, this);
    alertProgress->setBarColor(QColor(153, 102, 51));
    alertProgress->setBarSize(200, 20);
    alertProgress->setVerticalScale(3);
    progressView = alertProgress->progressBar();
}

void ZWAppDelegate::showDownloadProgressinView()
{
    if (alertProgress)
        alertProgress->show(true);
}

void ZWAppDelegate::setProgressOfFileOperation(float progress)
{
    if (!alertProgress)
        return;
    const float percent = progress * 100.0f;
    alertProgress->setMessage(QString::asprintf("%s %.f%%", d->progressPrefix.toUtf8().constData(),
                                                double(percent)));
    alertProgress->setProgress(progress);
}

void ZWAppDelegate::removeProgressview()
{
    if (alertProgress)
        alertProgress->dismiss(true);
}

// ---------------------------------------------------------------------------------------
// Formatting and icons

QString ZWAppDelegate::getTheFormatDate(const QDateTime &date) const
{
    return foundation::DateFormatter(QStringLiteral("dd MMM,yyyy | hh:mm a")).stringFromDate(date);
}

void ZWAppDelegate::formatTheFileNameLabel(QLabel *label) const
{
    if (!label)
        return;
    label->setWordWrap(false);
    label->setFont(namedFont(QStringLiteral("HelveticaNeue-Light"), 14, QFont::Light));
    label->setStyleSheet(QStringLiteral("background: transparent; color: #bdc0c2;"));
    label->setEnabled(true);
}

void ZWAppDelegate::formatDetailFileName(QLabel *label) const
{
    if (!label)
        return;
    label->setFont(namedFont(QStringLiteral("HelveticaNeue"), 14));
    label->setStyleSheet(QStringLiteral("background: transparent; color: #898a8c;"));
    label->setEnabled(true);
}

QColor ZWAppDelegate::getColor(const QString &hexText) const
{
    return Utility::getColor(hexText);
}

bool ZWAppDelegate::connectedToNetwork() const
{
    return Utility::connectedToNetwork();
}

QString ZWAppDelegate::imageNameForFile(const QString &fileName)
{
    // Utility's table; here the known icons carry their ".png" and a nameless file is "other".
    const QString base = Utility::iconNameForFile(fileName);
    const QString other = QStringLiteral("other");
    return base.isEmpty() || base == other ? other : base + QStringLiteral(".png");
}

ui::Image ZWAppDelegate::getTheImage(const QString &fileName) const
{
    return ui::Image::named(imageNameForFile(fileName)).withRenderingMode(ui::Image::RenderingMode::AlwaysTemplate);
}

QString ZWAppDelegate::folderImageName(const QString &folderPath, const QString &name)
{
    const QString folder = QDir::cleanPath(folderPath + QStringLiteral("/") + name);
    const QString icloud = QDir::cleanPath(Utility::documentDirectory() + QStringLiteral("/icloud"));
    return folder == icloud ? QStringLiteral("folder_icn") : QStringLiteral("folder_icn.png");
}

ui::Image ZWAppDelegate::setTheFolderImage(const QString &folderPath, const QString &name) const
{
    const QString imageName = folderImageName(folderPath, name);
    const ui::Image image = ui::Image::named(imageName);
    return imageName == QLatin1String("folder_icn")
        ? image.withRenderingMode(ui::Image::RenderingMode::AlwaysOriginal)
        : image.withRenderingMode(ui::Image::RenderingMode::AlwaysTemplate);
}

// ---------------------------------------------------------------------------------------
// Listing helpers

double ZWAppDelegate::getFileSize(const QString &path)
{
    const auto sizeAndDate = FolderListing::fileSizeAndDate(path);
    // An unreadable item gets no date rather than the previous item's.
    FileDate = sizeAndDate.ok ? sizeAndDate.modificationDate : QDateTime();
    return sizeAndDate.ok ? sizeAndDate.megabytes : 0.0;
}

qint64 ZWAppDelegate::getTheNumberOfFilesInFolder(const QString &path) const
{
    return FolderListing::numberOfFilesInFolder(path);
}

// ---------------------------------------------------------------------------------------
// Recent files, counters, iCloud, progress label

void ZWAppDelegate::addRecentFileinArray(const QString &fullPath)
{
    arrRecentFile.removeAll(fullPath);
    arrRecentFile.prepend(fullPath);
    while (arrRecentFile.size() > 10)
        arrRecentFile.removeLast();
    synchronizeArray();
}

void ZWAppDelegate::synchronizeArray()
{
    auto &defaults = UserDefaults::standard();
    defaults.setObject(SettingsKeys::RecentArray, QVariant(QVariantList(arrRecentFile.begin(), arrRecentFile.end())));
    defaults.synchronize();
}

qint64 ZWAppDelegate::getNewAudioFileName()
{
    auto &defaults = UserDefaults::standard();
    const qint64 next = defaults.integerForKey(SettingsKeys::AudioCount) + 1;
    defaults.setInteger(SettingsKeys::AudioCount, next);
    defaults.synchronize();
    return next;
}

void ZWAppDelegate::savetoIcloudFile(const QByteArray &data, const QString &fileName)
{
    iCloud::sharedCloud()->saveAndCloseDocumentWithName(fileName, data, false, nullptr);
}

void ZWAppDelegate::initProgressBar(const QString &text)
{
    lbProgress->setText(text);
}

void ZWAppDelegate::updateProgressBar(double percent, double byteCount)
{
    lbProgress->setText(QString::asprintf("%.2f %s of %.2f MB Finished.", percent, "%",
                                          byteCount / 1048576.0));
}
