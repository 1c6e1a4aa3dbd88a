#pragma once

#include "platform/services/BoxTestSupport.h"
#include "platform/services/GoogleTestSupport.h"
#include "platform/services/OneDriveTestSupport.h"
#include "platform/services/SugarSyncTestSupport.h"

#include "cloud/box/BoxBrowsing.h"
#include "cloud/dropbox/DropboxBrowsing.h"
#include "cloud/gdrive/GoogleDriveBrowsing.h"
#include "cloud/onedrive/OneDriveBrowsing.h"
#include "cloud/sugarsync/SugarsyncBrowsing.h"

#include <functional>
#include <memory>
#include <optional>

// The five cloud services as their browsers' work classes use them, against their fakes, for
// tables of cases that every service must pass.
namespace cloudtest {

// How a fake cuts the body of a download: no Content-Length, and the connection (TLS, so
// without close_notify) dropped after this many bytes.
struct Cut {
    bool withoutLength = true;
    qint64 after = 30000;
};

// One service as a browser uses it: a listed file downloaded into a local folder.
class Service {
public:
    virtual ~Service() = default;
    virtual void put(const QString &name, const QByteArray &bytes) = 0;
    // Every download answer of the service cut so, until cut is empty.
    virtual void cutDownloads(std::optional<Cut> cut) = 0;
    // Lists the folder the file is in and downloads the listed file; true when it says done.
    virtual bool download(const QString &name, const QString &folder) = 0;
    // Whether a local file of the name is replaced (else kept, and the download fails or
    // takes a free name).
    virtual bool replaces() const = 0;
    virtual testsupport::TestEnvironment &home() = 0;

    // What a browser shows of a listing of the root (the Magic Briefcase for SugarSync).
    struct Listed {
        bool ok = false;
        bool incomplete = false; // it ended before its last page
        QStringList names; // the rows shown
    };
    virtual Listed list() = 0;
    // The service answers listings this many entries a page.
    virtual void pageBy(int entries) = 0;
    virtual void limitListings(const services::ListingLimits &limits) = 0;
};

template <class T>
T awaited(std::optional<T> &slot)
{
    EXPECT_TRUE(await(slot, 60000));
    return slot.value_or(T{});
}

class Dropbox : public Service {
public:
    Dropbox() { browsing = std::make_unique<DropboxBrowsing>(world.signedInClient()); }
    void put(const QString &name, const QByteArray &bytes) override { world.dropbox.putFile("/" + name, bytes); }
    void cutDownloads(std::optional<Cut> cut) override
    {
        world.dropbox.clearFaults();
        if (cut) {
            services::fake::FakeDropbox::Fault f;
            f.withoutLength = cut->withoutLength;
            f.cutAfterBodyBytes = cut->after;
            world.dropbox.inject("/2/files/download", f, -1);
        }
    }
    bool download(const QString &name, const QString &folder) override
    {
        std::optional<DropboxBrowsing::Listing> listing;
        browsing->list(QString(), [&](const DropboxBrowsing::Listing &l) { listing = l; });
        for (const services::DropboxEntry &e : awaited(listing).files) {
            if (e.name != name)
                continue;
            std::optional<DropboxBrowsing::Download> r;
            browsing->download(e.pathLower, e.size, folder, [&](const DropboxBrowsing::Download &d) { r = d; }, {});
            return awaited(r).outcome == DropboxBrowsing::Download::Outcome::Done;
        }
        ADD_FAILURE() << "not listed";
        return false;
    }
    bool replaces() const override { return true; }
    testsupport::TestEnvironment &home() override { return world.home; }
    Listed list() override
    {
        std::optional<DropboxBrowsing::Listing> r;
        browsing->list(QString(), [&](const DropboxBrowsing::Listing &l) { r = l; });
        const DropboxBrowsing::Listing l = awaited(r);
        Listed shown{l.ok, l.incomplete, {}};
        for (const auto &e : l.folders + l.files)
            shown.names << e.name;
        return shown;
    }
    void pageBy(int entries) override { world.dropbox.pageSize = entries; }
    void limitListings(const services::ListingLimits &limits) override
    {
        auto o = world.client->options();
        o.listing = limits;
        world.client->setOptions(o);
    }

    DropboxWorld world{DropboxWorld::Serving::Https};
    std::unique_ptr<DropboxBrowsing> browsing;
};

class GoogleDrive : public Service {
public:
    GoogleDrive()
    {
        services::GoogleDriveClient &client = world.signedInClient(); // makes the sign-in component too
        browsing = std::make_unique<GoogleDriveBrowsing>(client, *world.signIn);
    }
    void put(const QString &name, const QByteArray &bytes) override { world.drive.addFile(name, bytes); }
    void cutDownloads(std::optional<Cut> cut) override
    {
        world.drive.clearFaults();
        if (cut) {
            services::fake::FakeGoogleDrive::Fault f;
            f.withoutLength = cut->withoutLength;
            f.cutAfterBodyBytes = cut->after;
            world.drive.inject("media", f, -1);
        }
    }
    bool download(const QString &name, const QString &folder) override
    {
        std::optional<GoogleDriveBrowsing::Listing> listing;
        browsing->list(QString(), [&](const GoogleDriveBrowsing::Listing &l) { listing = l; });
        for (const services::DriveFile &f : awaited(listing).files) {
            if (f.name != name)
                continue;
            std::optional<GoogleDriveBrowsing::Download> r;
            browsing->download(f, folder, [&](const GoogleDriveBrowsing::Download &d) { r = d; }, {});
            return awaited(r).outcome == GoogleDriveBrowsing::Download::Outcome::Done;
        }
        ADD_FAILURE() << "not listed";
        return false;
    }
    bool replaces() const override { return true; }
    testsupport::TestEnvironment &home() override { return world.home; }
    Listed list() override
    {
        std::optional<GoogleDriveBrowsing::Listing> r;
        browsing->list(QString(), [&](const GoogleDriveBrowsing::Listing &l) { r = l; });
        const GoogleDriveBrowsing::Listing l = awaited(r);
        Listed shown{l.ok, l.incomplete, {}};
        for (const auto &f : l.folders + l.files)
            shown.names << f.name;
        return shown;
    }
    void pageBy(int entries) override { world.drive.pageSize = entries; }
    void limitListings(const services::ListingLimits &limits) override
    {
        auto o = world.client->options();
        o.listing = limits;
        world.client->setOptions(o);
    }

    GoogleWorld world;
    std::unique_ptr<GoogleDriveBrowsing> browsing;
};

class OneDrive : public Service {
public:
    OneDrive() { browsing = std::make_unique<OneDriveBrowsing>(world.signedInClient()); }
    void put(const QString &name, const QByteArray &bytes) override { world.onedrive.addFile("root", name, bytes); }
    void cutDownloads(std::optional<Cut> cut) override
    {
        world.onedrive.clearFaults();
        if (cut) {
            services::fake::FakeOneDrive::Fault f;
            f.withoutLength = cut->withoutLength;
            f.cutAfterBodyBytes = cut->after;
            world.onedrive.inject(services::fake::FakeOneDrive::Route::DownloadHost, f, -1);
        }
    }
    bool download(const QString &name, const QString &folder) override
    {
        QList<services::OneDriveItem> items;
        std::optional<services::OneDriveError> listed;
        browsing->listChildren(
            "root", [&](const QList<services::OneDriveItem> &page) { items += page; },
            [&](const services::OneDriveError &e) { listed = e; });
        EXPECT_TRUE(awaited(listed).ok());
        for (const services::OneDriveItem &item : items) {
            if (item.name != name)
                continue;
            std::optional<OneDriveBrowsing::Download> r;
            browsing->download(item, folder, [&](const OneDriveBrowsing::Download &d) { r = d; }, {});
            return awaited(r).ok;
        }
        ADD_FAILURE() << "not listed";
        return false;
    }
    bool replaces() const override { return false; }
    testsupport::TestEnvironment &home() override { return world.home; }
    Listed list() override
    {
        // The browser shows the pages once the listing is whole.
        QStringList pages;
        std::optional<services::OneDriveError> r;
        browsing->listChildren(
            "root",
            [&](const QList<services::OneDriveItem> &page) {
                for (const auto &item : page)
                    pages << item.name;
            },
            [&](const services::OneDriveError &e) { r = e; });
        const services::OneDriveError e = awaited(r);
        return {e.ok(), e.incomplete, e.ok() ? pages : QStringList()};
    }
    void pageBy(int entries) override { world.onedrive.pageSize = entries; }
    void limitListings(const services::ListingLimits &limits) override
    {
        auto o = world.client->options();
        o.listing = limits;
        world.client->setOptions(o);
    }

    OneDriveWorld world;
    std::unique_ptr<OneDriveBrowsing> browsing;
};

class Box : public Service {
public:
    Box() { browsing = std::make_unique<BoxBrowsing>(world.signedIn()); }
    void put(const QString &name, const QByteArray &bytes) override { world.box.addFile("0", name, bytes); }
    void cutDownloads(std::optional<Cut> cut) override
    {
        world.box.clearFaults();
        if (cut) {
            services::fake::FakeBox::Fault f;
            f.withoutLength = cut->withoutLength;
            f.cutAfterBodyBytes = cut->after;
            world.box.inject(services::fake::FakeBox::Route::Download, f, -1);
        }
    }
    bool download(const QString &name, const QString &folder) override
    {
        std::optional<QList<services::BoxItem>> items;
        browsing->list("0", [&](bool ok, const QList<services::BoxItem> &all, bool) {
            EXPECT_TRUE(ok);
            items = all;
        });
        for (const services::BoxItem &item : awaited(items)) {
            if (item.name != name)
                continue;
            std::optional<BoxBrowsing::Download> r;
            browsing->download(item, folder, [&](const BoxBrowsing::Download &d) { r = d; }, {});
            return awaited(r).outcome == BoxBrowsing::Download::Outcome::Done;
        }
        ADD_FAILURE() << "not listed";
        return false;
    }
    bool replaces() const override { return false; }
    testsupport::TestEnvironment &home() override { return world.home; }
    Listed list() override
    {
        std::optional<Listed> r;
        browsing->list("0", [&](bool ok, const QList<services::BoxItem> &items, bool incomplete) {
            Listed shown{ok, incomplete, {}};
            for (const auto &item : items)
                shown.names << item.name;
            r = shown;
        });
        return awaited(r);
    }
    void pageBy(int entries) override
    {
        auto o = browsing->client()->options();
        o.pageLimit = entries;
        browsing->client()->setOptions(o);
    }
    void limitListings(const services::ListingLimits &limits) override
    {
        auto o = browsing->client()->options();
        o.listing = limits;
        browsing->client()->setOptions(o);
    }

    BoxWorld world;
    std::unique_ptr<BoxBrowsing> browsing;
};

class SugarSync : public Service {
public:
    SugarSync()
    {
        browsing = std::make_unique<SugarsyncBrowsing>(world.client());
        std::optional<services::SugarSyncError> r;
        browsing->signIn(SugarSyncWorld::User, SugarSyncWorld::Password,
                         [&](const services::SugarSyncError &e) { r = e; });
        EXPECT_TRUE(awaited(r).ok());
    }
    void put(const QString &name, const QByteArray &bytes) override
    {
        world.sugarsync.addFile(world.sugarsync.magicBriefcase(), name, bytes);
    }
    void cutDownloads(std::optional<Cut> cut) override
    {
        world.sugarsync.clearFaults();
        if (cut) {
            services::fake::FakeSugarSync::Fault f;
            f.withoutLength = cut->withoutLength;
            f.cutAfterBodyBytes = cut->after;
            world.sugarsync.inject(services::fake::FakeSugarSync::Route::GetData, f, -1);
        }
    }
    bool download(const QString &name, const QString &folder) override
    {
        std::optional<SugarsyncBrowsing::Listing> listing;
        browsing->listRoot([&](const SugarsyncBrowsing::Listing &l) { listing = l; });
        for (const services::SugarSyncItem &file : awaited(listing).files) {
            if (file.displayName != name)
                continue;
            std::optional<SugarsyncBrowsing::Download> r;
            browsing->download(file, folder, [&](const SugarsyncBrowsing::Download &d) { r = d; });
            return awaited(r).outcome == SugarsyncBrowsing::Download::Outcome::Done;
        }
        ADD_FAILURE() << "not listed";
        return false;
    }
    bool replaces() const override { return true; }
    testsupport::TestEnvironment &home() override { return world.home; }
    Listed list() override
    {
        std::optional<SugarsyncBrowsing::Listing> r;
        browsing->listRoot([&](const SugarsyncBrowsing::Listing &l) { r = l; });
        const SugarsyncBrowsing::Listing l = awaited(r);
        Listed shown{l.ok, l.incomplete, {}};
        for (const auto &item : l.folders + l.files)
            shown.names << item.displayName;
        return shown;
    }
    void pageBy(int entries) override { world.sugarsync.pageSize = entries; }
    void limitListings(const services::ListingLimits &limits) override
    {
        auto o = world.client().options();
        o.listing = limits;
        world.client().setOptions(o);
    }

    SugarSyncWorld world;
    std::unique_ptr<SugarsyncBrowsing> browsing;
};

// Every service of the table, by name.
struct ServiceRow {
    const char *name;
    std::function<std::unique_ptr<Service>()> make;
};
inline QList<ServiceRow> everyService()
{
    return {
        {"Dropbox", [] { return std::unique_ptr<Service>(new Dropbox); }},
        {"Google Drive", [] { return std::unique_ptr<Service>(new GoogleDrive); }},
        {"OneDrive", [] { return std::unique_ptr<Service>(new OneDrive); }},
        {"Box", [] { return std::unique_ptr<Service>(new Box); }},
        {"SugarSync", [] { return std::unique_ptr<Service>(new SugarSync); }},
    };
}

} // namespace cloudtest
