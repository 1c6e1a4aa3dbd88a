#pragma once

#include <QObject>
#include <QString>

// Decides when the user is asked to rate the application; one shared instance.
class AppRater : public QObject {
    Q_OBJECT
public:
    static AppRater *sharedInstance();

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

private:
    explicit AppRater(QObject *parent = nullptr) : QObject(parent) {}

    int m_daysUntilPrompt = 3;
    int m_launchesUntilPrompt = 7;
    int m_remindMeDaysUntilPrompt = 3;
    int m_remindMeLaunchesUntilPrompt = 7;
    bool m_usesSystemAppRaterWhenAvailable = true;
    QString m_countryCode = QStringLiteral("tr");
};
