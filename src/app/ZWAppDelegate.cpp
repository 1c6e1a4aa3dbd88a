#include "app/ZWAppDelegate.h"

#include "app/AppConfiguration.h"
#include "app/AppRater.h"
#include "icloud/iCloud.h"
#include "library/AudioDirectory.h"
#include "library/LibraryFileJobs.h"
#include "library/LibraryICloudSync.h"
#include "library/LibraryFileOperations.h"
#include "passcode/PasscodeButtonStyle.h"
#include "passcode/PasscodeButtonStyleProvider.h"
#include "passcode/PasscodeCoordinator.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NativeNames.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/recording/TakeJournal.h"
#include "platform/services/BoxClient.h"
#include "platform/services/DropboxClient.h"
#include "platform/services/GoogleSignIn.h"
#include "platform/services/SugarSyncClient.h"
#include "platform/ui/presentation/AlertController.h"
#include "platform/ui/app/Application.h"
#include "platform/ui/look/Image.h"
#include "platform/ui/navigation/NavigationBar.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/look/Screen.h"
#include "platform/ui/app/Window.h"
#include "platform/ui/look/Color.h"
#include "shared/EmptyTake.h"
#include "shared/FixedFolders.h"
#include "shared/FreeName.h"
#include "shared/LibraryRoot.h"
#include "shared/SettingsKeys.h"
#include "shared/Trash.h"
#include "shared/Utility.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QLabel>

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

using foundation::UserDefaults;

namespace {

QFont namedFont(const QString &family, int points, QFont::Weight weight = QFont::Normal)
{
    QFont font(family);
    font.setPixelSize(points); // the screen's points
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
    AudioDirectory *copier = nullptr; // the first-launch container copy's screen
    std::unique_ptr<services::SugarSyncClient> sugarSync;
};

ZWAppDelegate::ZWAppDelegate(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    AppState::install(&m_state);
    ProgressPresenter::install(&m_progress);
    m_progress.setHost([this]() -> QWidget * {
        return window && window->rootViewController() ? window->rootViewController()->view() : nullptr;
    });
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
    LibraryRoot::setMaker({});
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
    if (&AppState::current() == &m_state)
        AppState::install(nullptr);
    if (&ProgressPresenter::current() == &m_progress)
        ProgressPresenter::install(nullptr);
    delete window; // owns the navigation stack and the root screen
    delete d->copier;
    delete lbProgress;
}

void ZWAppDelegate::showNewLibraryRoot()
{
    if (!window)
        return;
    const QString interfaceName = ui::isPad() ? QStringLiteral("AudioDirectory_ipad") : QStringLiteral("AudioDirectory");
    auto *root = new AudioDirectory(interfaceName);
    root->setCurrentPath(Utility::documentDirectory());
    auto *stack = new ui::NavigationController(root);
    stack->navigationBar()->setTintColor(Qt::black);
    stack->navigationBar()->setTitleTextColor(ui::Colors::accent());
    // The references follow the window's root, so none points at a stack that is gone.
    viewController = root;
    navController = stack;
    window->setRootViewController(stack);
}

// ---------------------------------------------------------------------------------------
// Launch

bool ZWAppDelegate::didFinishLaunching()
{
    // The screen stays awake while the app is in front.
    if (auto *app = ui::Application::sharedApplication())
        app->setIdleTimerDisabled(true);

    setUpCloudDrives(); // client keys from the configuration file
    setupNavBar();
    m_state.containerCopyRequested = false;

    // The screen that runs the first-launch container copy; never shown.
    const QString interfaceName = ui::isPad() ? QStringLiteral("AudioDirectory_ipad") : QStringLiteral("AudioDirectory");
    d->copier = new AudioDirectory(interfaceName);
    d->copier->setCurrentPath(Utility::documentDirectory());

    window = new ui::Window;
    window->setBackgroundColor(ui::Colors::background());
    window->setTintColor(ui::Colors::accent());

    // The container copy runs once, on the first launch that finds a container and the network.
    if (iCloud::hasContainer()) {
        if (Utility::connectedToNetwork()) {
            auto &defaults = UserDefaults::standard();
            if (!defaults.boolForKey(SettingsKeys::HasLaunchedOnce)) {
                d->copier->iCloudSync().startQuery();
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

    setTheUserDefaultsValue(); // first run only
    PasscodeCoordinator::sharedCoordinator()->activatePasscodeProtection();
    setPasscodeStyle();

    // Name order until the user picks another; written before the root screen lists Documents.
    if (auto &defaults = UserDefaults::standard(); !defaults.hasKey(SettingsKeys::Sort)) {
        defaults.setInteger(SettingsKeys::Sort, int(Sort::NameDescending));
        defaults.synchronize();
    }

    // What a killed run left under temporary names goes, and the user's entries among it go back
    // (into the trash when their place is taken), before anything lists Documents.
    Trash::repairLeftovers();

    // Takes a killed run left with no sound in them go to the trash, before anything lists them.
    media::TakeJournal::sweep([](const QString &path) { EmptyTake::moveToTrash(path); });

    // The trash and the iCloud mirror, real folders, before the library first lists them: an
    // existing one keeps its contents, a link there is replaced (never followed), a failure is
    // skipped.
    const auto &fm = foundation::FileManager::defaultManager();
    for (const QString &name : {FixedFolders::Trash, FixedFolders::ICloudMirror})
        fm.ensureRealDirectory(FixedFolders::pathOf(name));

    // The root library screen on Documents, in the window's navigation stack; screens that
    // throw the stack away ask for a new one the same way.
    showNewLibraryRoot();
    LibraryRoot::setMaker([this] { showNewLibraryRoot(); });
    window->makeKeyAndVisible();

    m_state.recentFiles.load();

    // Files an interrupted import left in the inbox come in now.
    for (const QString &leftover : LibraryFileOperations::inboxLeftovers())
        viewController->fileJobs().openOtherAppFile(QUrl::fromLocalFile(leftover));

    AppRater *rater = AppRater::sharedInstance();
    rater->setDaysUntilPrompt(0);
    rater->setLaunchesUntilPrompt(2);
    rater->setRemindMeDaysUntilPrompt(0);
    rater->setRemindMeLaunchesUntilPrompt(4);
    rater->appLaunched();

    // A library that cannot be written (a read-only mount, a folder closed to us) is said once.
    if (::access(QFile::encodeName(FixedFolders::documents()).constData(), W_OK) != 0
        && (errno == EROFS || errno == EACCES || errno == EPERM))
        Utility::showAlrtWithTitle(foundation::localized("library_read_only_title"),
                                   foundation::localized("library_read_only_message"));

    foundation::NotificationCenter::defaultCenter().addObserver(
        this, UserDefaults::ProblemNotification, [this](const foundation::Notification &) { reportSettingsProblems(); });
    reportSettingsProblems(); // a problem found while loading, before anyone listened
    return true;
}

void ZWAppDelegate::reportSettingsProblems()
{
    using Problem = UserDefaults::Problem;
    for (Problem problem = UserDefaults::standard().takeProblemToReport(); problem != Problem::None;
         problem = UserDefaults::standard().takeProblemToReport()) {
        const char *title = problem == Problem::NotSaved ? "settings_not_saved_title" : "settings_not_read_title";
        const char *message = problem == Problem::NotSaved   ? "settings_not_saved_message"
                              : problem == Problem::Restored ? "settings_restored_message"
                                                             : "settings_not_read_message";
        Utility::showAlrtWithTitle(foundation::localized(title), foundation::localized(message));
    }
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
    services::SugarSyncClient::setShared(sugarSyncClient); // the one the SugarSync screens use
}

void ZWAppDelegate::intialSetUpForDropBox()
{
    services::DropboxClient::setupWithAppKey(AppConfiguration::value(AppConfiguration::DropboxAppKey));
}

void ZWAppDelegate::setupNavBar()
{
    ui::NavigationBarAppearance appearance;
    appearance.opaque = true;
    appearance.backgroundColor = Qt::black;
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
    const QColor accent = ui::Colors::accent();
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
    coordinator->setCancelOrDeleteButtonColor(QColor(255, 59, 48)); // the platform's red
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
        deliverToInbox(url); // the root screen takes it once it is in the inbox
        return true;
    }
    services::DropboxClient::handleRedirectURL(url);
    return services::GoogleSignIn::sharedInstance().handleURL(url, sourceApplication, annotation);
}

QString ZWAppDelegate::inboxPath()
{
    return FixedFolders::pathOf(FixedFolders::Inbox);
}

void ZWAppDelegate::deliverToInbox(const QUrl &fileUrl)
{
    // By the path's bytes: a name that is not UTF-8 comes in under a name the library can show.
    const QByteArray native = foundation::nativePathOfFileUrl(fileUrl);
    const bool utf8 = foundation::isUtf8(native);
    const QString source = foundation::showableName(native);
    const QFileInfo info(source);
    const QString name = foundation::showableName(native.mid(native.lastIndexOf('/') + 1));
    const QString inbox = inboxPath();

    auto refuse = [source, name](const char *messageId) {
        Utility::showAlrtWithTitle(foundation::localized("import_failed_title"),
                                   foundation::localized(messageId).arg(name.isEmpty() ? source : name));
    };
    auto handOn = [this](const QString &delivered) {
        if (viewController)
            viewController->fileJobs().openOtherAppFile(QUrl::fromLocalFile(delivered));
    };

    struct stat st;
    if (::stat(native.constData(), &st) != 0)
        return refuse("import_failed_missing");
    if (!S_ISREG(st.st_mode))
        return refuse("import_failed_not_a_file");

    // Already delivered into the inbox: hand it on as it is.
    if (utf8 && sameFolder(info.absolutePath()) == sameFolder(inbox))
        return handOn(info.absoluteFilePath());

    const auto &fm = foundation::FileManager::defaultManager();
    if (!fm.ensureRealDirectory(inbox))
        return refuse("import_failed_copy");

    // A copy in the inbox, under a free name when one of that name waits there, made off the
    // main thread under the HUD. The contents of the file a link names come in, never the link.
    ++m_state.importsUnderWay;
    m_progress.showHud();
    char *resolved = ::realpath(native.constData(), nullptr);
    const QByteArray contents = resolved ? QByteArray(resolved) : native;
    std::free(resolved);
    foundation::Dispatch::globalAsync<QString>(
        this, [contents, inbox, name] { return FreeName::copyInto(inbox, name, contents); },
        [this, refuse, handOn](QString delivered) {
            --m_state.importsUnderWay;
            m_progress.hideQueued();
            if (delivered.isEmpty())
                return refuse("import_failed_copy");
            handOn(delivered);
        });
}

// ---------------------------------------------------------------------------------------
// The progress label

void ZWAppDelegate::initProgressBar(const QString &text)
{
    lbProgress->setText(text);
}

void ZWAppDelegate::updateProgressBar(double percent, double byteCount)
{
    lbProgress->setText(QString::asprintf("%.2f %s of %.2f MB Finished.", percent, "%", byteCount / 1048576.0));
}
