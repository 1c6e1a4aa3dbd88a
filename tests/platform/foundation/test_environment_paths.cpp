#include "platform/foundation/Environment.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Paths.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <gtest/gtest.h>

namespace Paths = foundation::Paths;
using foundation::Environment;

namespace {
struct Keychain { QString name; };
struct Mail { int n = 0; };
} // namespace

TEST(Environment, InstallKeepsBackendsAndClearDropsThem)
{
    testsupport::TestEnvironment env;
    auto kc = std::make_shared<Keychain>(Keychain{"mem"});
    Environment::current().set<Keychain>(kc);

    Environment next = Environment::current();
    next.documentsDir = env.root() + "/other";
    next.set<Mail>(std::make_shared<Mail>());
    next.clearBackends();
    next.set<Mail>(std::make_shared<Mail>(Mail{3}));
    Environment::install(next);

    EXPECT_EQ(Paths::documentsDirectory(), env.root() + "/other");
    EXPECT_EQ(Environment::current().get<Keychain>(), kc);
    ASSERT_TRUE(Environment::current().get<Mail>());
    EXPECT_EQ(Environment::current().get<Mail>()->n, 3);
    Environment::current().clearBackends();
    EXPECT_FALSE(Environment::current().get<Keychain>());
}

TEST(Environment, ClockZoneAndLocale)
{
    testsupport::TestEnvironment env;
    const QDateTime fixed(QDate(2027, 2, 3), QTime(9, 0), QTimeZone("UTC"));
    env.setNow(fixed);
    EXPECT_EQ(Environment::current().currentDateTime(), fixed);
    EXPECT_EQ(Environment::current().timeZone().id(), "UTC");
    EXPECT_EQ(Environment::current().effectiveLocaleId(), "en_US");
    env.env().timeZoneId = "Not/AZone";
    EXPECT_TRUE(Environment::current().timeZone().isValid());
    env.env().localeId.clear();
    EXPECT_FALSE(Environment::current().effectiveLocaleId().isEmpty());
}

TEST(Paths, Components)
{
    struct Case { QString path, last, parent, ext, noExt; };
    const Case cases[] = {
        {"/a/b/Take 1.m4a", "Take 1.m4a", "/a/b", "m4a", "/a/b/Take 1"},
        {"/a/b/", "b", "/a", "", "/a/b"},
        {"/a", "a", "/", "", "/a"},
        {"/", "/", "/", "", "/"},
        {"name", "name", "", "", "name"},
        {"dir/.hidden", ".hidden", "dir", "", "dir/.hidden"},
        {"x.tar.GZ", "x.tar.GZ", "", "GZ", "x.tar"},
        {"trailing.", "trailing.", "", "", "trailing."},
        {"", "", "", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(Paths::lastComponent(c.path), c.last);
        EXPECT_EQ(Paths::deletingLastComponent(c.path), c.parent);
        EXPECT_EQ(Paths::pathExtension(c.path), c.ext);
        EXPECT_EQ(Paths::deletingPathExtension(c.path), c.noExt);
    }
    EXPECT_EQ(Paths::appendingComponent("/a/", "b"), "/a/b");
    EXPECT_EQ(Paths::appendingComponent("/a", "/b/"), "/a/b");
    EXPECT_EQ(Paths::appendingComponent("/", "b"), "/b");
    EXPECT_EQ(Paths::appendingComponent("", "b"), "b");
    EXPECT_EQ(Paths::appendingComponent("/a", ""), "/a");
}

TEST(Paths, PlacesAndBundleKeys)
{
    testsupport::TestEnvironment env;
    EXPECT_EQ(Paths::documentsDirectory(), env.root() + "/data/Documents");
    QDir(env.root() + "/tmp").removeRecursively();
    EXPECT_EQ(Paths::temporaryDirectory(), env.root() + "/tmp");
    EXPECT_TRUE(QDir(env.root() + "/tmp").exists()) << "created on demand";

    const QString domain = QCoreApplication::organizationDomain();
    const QString name = QCoreApplication::applicationName();
    const QString version = QCoreApplication::applicationVersion();
    QCoreApplication::setOrganizationDomain("");
    QCoreApplication::setApplicationVersion("");
    EXPECT_EQ(Paths::bundleIdentifier(), "org.murmelo.Murmelo");
    EXPECT_EQ(Paths::bundleShortVersion(), "1.0.0");
    QCoreApplication::setOrganizationDomain("murmelo.org");
    QCoreApplication::setApplicationName("Murmelo");
    QCoreApplication::setApplicationVersion("2.3.1");
    EXPECT_EQ(Paths::bundleIdentifier(), "org.murmelo.Murmelo");
    EXPECT_EQ(Paths::bundleShortVersion(), "2.3.1");
    QCoreApplication::setOrganizationDomain(domain);
    QCoreApplication::setApplicationName(name);
    QCoreApplication::setApplicationVersion(version);
}

TEST(Localization, MissingIdShowsItself)
{
    foundation::loadLocalizationTable();
    EXPECT_EQ(foundation::localized("network_alert_title_missing_here"), "network_alert_title_missing_here");
    EXPECT_EQ(foundation::localized(QString("ok_button_missing")), "ok_button_missing");
    EXPECT_TRUE(foundation::localized(QString()).isEmpty());
}

TEST(Environment, DefaultInsideATestStaysInTheTemporaryHome)
{
    testsupport::TestEnvironment env;
    Environment::installDefault();
    EXPECT_TRUE(Paths::documentsDirectory().startsWith(env.root() + "/")) << Paths::documentsDirectory().toStdString();
    EXPECT_TRUE(Environment::current().defaultsFile.startsWith(env.root() + "/"));
    EXPECT_TRUE(Environment::current().defaultsFile.endsWith("/defaults.json"));
    EXPECT_TRUE(Paths::documentsDirectory().endsWith("/Documents"));
    EXPECT_FALSE(Paths::temporaryDirectory().isEmpty());
}

TEST(Environment, DefaultDocumentsFolderExistsOnAFreshHome)
{
    testsupport::TestEnvironment env;
    Environment::installDefault();
    const QString documents = Paths::documentsDirectory();
    ASSERT_TRUE(documents.startsWith(env.root() + "/")) << documents.toStdString();
    EXPECT_TRUE(QFileInfo(documents).isDir()) << documents.toStdString();
}
