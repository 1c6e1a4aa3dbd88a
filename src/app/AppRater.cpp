/*
 * Decides when to ask for a rating from counters kept in the user defaults. Each launch or return
 * to the foreground goes through appLaunched, which chooses the normal or the remind-later
 * thresholds, counts the launch, checks the days since the first launch, and then shows the alert
 * or first looks up the store identifier over the network. A successful lookup stores the
 * identifier and shows the alert, and the alert's answer resets the counters, stops further
 * prompts or opens the store page. m_lookup and m_alert keep a second lookup or a second alert
 * from starting while one is outstanding.
 */
#include "app/AppRater.h"

#include "platform/foundation/Environment.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UrlOpener.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/app/Application.h"
#include "platform/ui/presentation/AlertView.h"
#include "shared/ConfigurationFile.h"
#include "shared/RatingPrompt.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QUrlQuery>

namespace {

const QString kLaunchCount = QStringLiteral("launchCount");
const QString kFirstLaunch = QStringLiteral("firstLaunchKey");
const QString kRemindMeLater = QStringLiteral("remindMeLater");
const QString kDontShowAgain = QStringLiteral("dontShowAgain");
const QString kAppId = QStringLiteral("itunesAppID");

foundation::UserDefaults &store()
{
    return foundation::UserDefaults::standard();
}

// The environment's clock, not the system's, so the day check follows whatever time the
// environment reports.
QDateTime now()
{
    return foundation::Environment::current().currentDateTime();
}

// A configured http(s) address; invalid otherwise.
QUrl configuredAddress(const QString &key)
{
    // Strict parsing; an address that is missing, has no host or is not http or https comes back
    // as an invalid QUrl, and the callers then skip their request.
    const QUrl url(ConfigurationFile::value(key), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()
        || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        return QUrl();
    return url;
}

// Store identifiers are numbers; nothing else goes into the store page's address.
bool isIdentifier(const QString &text)
{
    // Anchored, from 1 to 20 digits, so no slash, query or other text can reach the store path.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,20}$"));
    return digits.match(text).hasMatch();
}

QUrl withPath(QUrl base, const QString &path)
{
    QString p = base.path();
    // Trailing slashes are stripped so that a base path "/api/" plus "/lookup" gives
    // "/api/lookup", not "/api//lookup".
    while (p.endsWith(QLatin1Char('/')))
        p.chop(1);
    base.setPath(p + path);
    return base;
}

} // namespace

AppRater *AppRater::sharedInstance()
{
    // Made once, parented to the application object, and registered with RatingPrompt so that
    // prompt calls reach appLaunched.
    static AppRater *instance = [] {
        auto *rater = new AppRater(QCoreApplication::instance());
        RatingPrompt::install([rater] { rater->appLaunched(); });
        return rater;
    }();
    return instance;
}

AppRater::AppRater(QObject *parent)
    : QObject(parent)
{
    // The notification comes while the application is still in the background.
    foundation::NotificationCenter::defaultCenter().addObserver(
        this, QString::fromLatin1(ui::Application::WillEnterForegroundNotification),
        [this](const foundation::Notification &) { appLaunched(); });
}

AppRater::~AppRater()
{
    // The alert's callback captures this, so it is cleared in case the alert outlives the rater.
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
    if (m_alert)
        m_alert->setCallback({});
}

void AppRater::appLaunched()
{
    // After "Later" the remind-me thresholds apply instead of the normal ones.
    if (store().boolForKey(kRemindMeLater))
        appLaunchedWithDaysUntilCheck(m_remindMeDaysUntilPrompt, m_remindMeLaunchesUntilPrompt);
    else
        appLaunchedWithDaysUntilCheck(m_daysUntilPrompt, m_launchesUntilPrompt);
}

void AppRater::appLaunchedWithDaysUntilCheck(int days, int launches)
{
    if (store().boolForKey(kDontShowAgain))
        return;
    // The count is raised and flushed before any threshold check, so every call counts even when
    // no prompt follows; with 7 launches needed, the seventh call reaches count 7 and passes.
    const qint64 count = store().integerForKey(kLaunchCount) + 1;
    store().setInteger(kLaunchCount, count);
    store().synchronize();
    if (count < launches)
        return;
    // The first call also records the first-launch date.
    if (!isDateExpired(days))
        return;
    // No review request on the desktop: the own alert, once the identifier is known.
    if (m_alert || m_lookup)
        return;
    // A stored identifier shows the alert at once; otherwise the lookup shows it when it finds
    // one.
    if (!store().stringForKey(kAppId).isEmpty())
        showRater();
    else
        getApplicationID();
}

bool AppRater::isDateExpired(int days)
{
    const QDateTime first = store().dateForKey(kFirstLaunch);
    if (first.isValid())
        return first.secsTo(now()) >= qint64(days) * 86400;
    store().setObject(kFirstLaunch, now());
    store().synchronize();
    // On the call that records the first launch, only a wait of zero days passes.
    return days == 0;
}

void AppRater::getApplicationID()
{
    const QUrl address = configuredAddress(LookupAddressKey);
    if (!address.isValid()) {
        qDebug("rating: no lookup address configured");
        return;
    }
    QUrl url = withPath(address, QStringLiteral("/lookup"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("bundleId"), BundleIdentifier);
    query.addQueryItem(QStringLiteral("country"), m_countryCode);
    url.setQuery(query);

    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    request.setTransferTimeout(kLookupTimeoutMs);
    // Redirects are followed only if they do not go from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = m_network->get(request);
    m_lookup = reply;
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        // A reply over 1 MiB is aborted; the abort ends in finished with an error, which
        // lookupAnswered treats as a failed lookup.
        if (received > kMaxLookupBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { lookupAnswered(reply); });
}

void AppRater::lookupAnswered(QNetworkReply *reply)
{
    reply->deleteLater();
    // Cleared before parsing so that showRater and later lookups see no lookup in progress; the
    // reply itself is deleted once control returns to the event loop.
    m_lookup = nullptr;
    if (reply->error() != QNetworkReply::NoError) {
        qDebug("Error getting response from iTunes: %s", qPrintable(reply->errorString()));
        emit lookupFinished(false);
        return;
    }
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(reply->read(kMaxLookupBytes), &error);
    const QJsonValue results = json.isObject() ? json.object().value(QStringLiteral("results")) : QJsonValue();
    if (!results.isArray()) {
        qDebug("Error parsing JSON: %s",
               qPrintable(error.error == QJsonParseError::NoError ? QStringLiteral("no results") : error.errorString()));
        emit lookupFinished(false);
        return;
    }
    for (const QJsonValue &result : results.toArray()) {
        const QJsonValue trackId = result.toObject().value(QStringLiteral("trackId"));
        // An integral number is stored as an integer and a digit string as a string; anything else
        // moves on to the next result. The first usable result wins: 1234567 is stored, while 12.5
        // fails the integer test, its toString is empty, and it is skipped.
        if (trackId.isDouble() && trackId.toDouble() == double(qint64(trackId.toDouble()))) {
            store().setInteger(kAppId, qint64(trackId.toDouble()));
        } else if (isIdentifier(trackId.toString())) {
            store().setString(kAppId, trackId.toString());
        } else {
            qDebug("Application couldn't find on iTunes");
            continue;
        }
        store().synchronize();
        emit lookupFinished(true);
        showRater();
        return;
    }
    // An empty array is reported here; results that were all unusable were already reported one by
    // one above.
    if (results.toArray().isEmpty())
        qDebug("Application couldn't find on iTunes");
    emit lookupFinished(false);
}

void AppRater::showRater()
{
    // At most one alert is on screen at a time.
    if (m_alert)
        return;
    // "No" is button 0, followed by "Let's Rate It" as 1 and "Later" as 2, matching the switch in
    // alertViewClickedButtonAtIndex.
    auto *alert = new ui::AlertView(
        QStringLiteral("Rate Murmelo"),
        QStringLiteral("If you like this application please rate. Thanks for your support."),
        [this](int index) { alertViewClickedButtonAtIndex(index); }, QStringLiteral("No"),
        {QStringLiteral("Let's Rate It"), QStringLiteral("Later")}, this);
    m_alert = alert;
    alert->show();
}

void AppRater::alertViewClickedButtonAtIndex(int buttonIndex)
{
    if (m_alert) {
        // The alert is released first so that a later launch can show a new one.
        m_alert->deleteLater();
        m_alert = nullptr;
    }
    switch (buttonIndex) {
    case 0:
        // "No" and "Later" both restart the launch count and the first-launch date from now; "No"
        // stops all prompts, while "Later" switches to the remind-me thresholds.
        resetCounters(true, false);
        break;
    case 1:
        openItunes();
        // Prompts stop after "Let's Rate It" even if the store page could not be opened.
        store().setBool(kDontShowAgain, true);
        store().synchronize();
        break;
    case 2:
        resetCounters(false, true);
        break;
    default:
        break;
    }
}

void AppRater::resetCounters(bool dontShowAgain, bool remindMeLater)
{
    store().setBool(kDontShowAgain, dontShowAgain);
    store().setBool(kRemindMeLater, remindMeLater);
    store().setInteger(kLaunchCount, 0);
    store().setObject(kFirstLaunch, now());
    store().synchronize();
}

void AppRater::openItunes()
{
    // The local name store hides the function of the same name, so the defaults are reached as
    // ::store().
    const QUrl store = configuredAddress(StoreAddressKey);
    const QString id = ::store().stringForKey(kAppId);
    if (!store.isValid() || !isIdentifier(id)
        || !foundation::UrlOpener::current()->openUrl(withPath(store, QStringLiteral("/app/id") + id)))
        qDebug("Couldn't open iTunes URL");
}
