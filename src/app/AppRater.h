#pragma once

#include "platform/ui/presentation/AlertController.h"
#include "platform/ui/presentation/AlertView.h"

#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>

class QNetworkAccessManager;

// Decides when the user is asked to rate the application, and asks. Launches and returns to
// the foreground are counted in the user defaults ("launchCount", "firstLaunchKey",
// "remindMeLater", "dontShowAgain", "itunesAppID"; each write flushed). The desktop has no
// review request, so the rater shows its own alert; before the first one it looks up the
// application's store identifier at the lookup address of the configuration file
// ("rating/lookup_address", the path "/lookup" is added). Without an address there is no
// prompt. "Let's Rate It" opens "rating/store_address" + "/app/id" + the identifier.
class AppRater : public QObject {
    Q_OBJECT
public:
    static inline const QString LookupAddressKey = QStringLiteral("rating/lookup_address");
    static inline const QString StoreAddressKey = QStringLiteral("rating/store_address");
    static inline const QString BundleIdentifier = QStringLiteral("org.murmelo.Murmelo");
    static constexpr int kLookupTimeoutMs = 30000;
    static constexpr qint64 kMaxLookupBytes = 1 << 20;

    // The one instance, made on first use; it counts every return to the foreground.
    static AppRater *sharedInstance();
    // A separate instance (tests); it observes the foreground as the shared one does.
    explicit AppRater(QObject *parent = nullptr);
    ~AppRater() override;

    int daysUntilPrompt() const { return m_daysUntilPrompt; }
    void setDaysUntilPrompt(int v) { m_daysUntilPrompt = v; }
    int launchesUntilPrompt() const { return m_launchesUntilPrompt; }
    void setLaunchesUntilPrompt(int v) { m_launchesUntilPrompt = v; }
    int remindMeDaysUntilPrompt() const { return m_remindMeDaysUntilPrompt; }
    void setRemindMeDaysUntilPrompt(int v) { m_remindMeDaysUntilPrompt = v; }
    int remindMeLaunchesUntilPrompt() const { return m_remindMeLaunchesUntilPrompt; }
    void setRemindMeLaunchesUntilPrompt(int v) { m_remindMeLaunchesUntilPrompt = v; }
    bool usesSystemAppRaterWhenAvailable() const { return m_usesSystemAppRaterWhenAvailable; }
    void setUsesSystemAppRaterWhenAvailable(bool v) { m_usesSystemAppRaterWhenAvailable = v; }
    QString countryCode() const { return m_countryCode; }
    void setCountryCode(const QString &v) { m_countryCode = v; }

    // Counts one launch and asks when due.
    void appLaunched();
    // The own alert's answer: 0 "No", 1 "Let's Rate It", 2 "Later".
    void alertViewClickedButtonAtIndex(int buttonIndex);

    // While a lookup is under way.
    bool isLookingUp() const { return m_lookup != nullptr; }

signals:
    // A lookup ended (found or not); for callers that wait on it.
    void lookupFinished(bool found);

private:
    void appLaunchedWithDaysUntilCheck(int days, int launches);
    bool isDateExpired(int days);
    void getApplicationID();
    void lookupAnswered(QNetworkReply *reply);
    void showRater();
    void openItunes();
    void resetCounters(bool dontShowAgain, bool remindMeLater);

    int m_daysUntilPrompt = 3;
    int m_launchesUntilPrompt = 7;
    int m_remindMeDaysUntilPrompt = 3;
    int m_remindMeLaunchesUntilPrompt = 7;
    bool m_usesSystemAppRaterWhenAvailable = true;
    QString m_countryCode = QStringLiteral("tr");

    QNetworkAccessManager *m_network = nullptr;
    QPointer<QNetworkReply> m_lookup;
    QPointer<ui::AlertView> m_alert;
};
