/*
 * Adapts the five cloud browsers' work classes (DropboxBrowsing, GoogleDriveBrowsing,
 * OneDriveBrowsing, BoxBrowsing, SugarsyncBrowsing) to one Service interface, so a table of cases
 * can run unchanged against each service's fake world. A case builds a service through
 * everyService(), puts files into the fake, may inject faults, then lists or downloads through the
 * browsing object and checks the outcome and `said`. Each adapter's startDownload lists the root,
 * finds the entry by name, passes its size through asListed and hands the browser's answer on as a
 * bool. The only state shared between calls is m_sizeUnknown: cutKnowing writes it during
 * cutDownloads and asListed reads it, so cutDownloads must run before startDownload for a
 * sizeUnknown cut to take effect.
 */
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
// without close_notify) dropped after this many bytes (-1: never; the body then ends with the
// server's close, with close_notify).
struct Cut {
    // With both defaults, Cut{} sends a body with no Content-Length and drops the connection once
    // 30000 body bytes have gone out.
    bool withoutLength = true;
    qint64 after = 30000;
    // Neither the listing nor the answer's head gives the file's size: the download is asked
    // as a browser asks it from a listing without sizes, and Dropbox's answer names none.
    bool sizeUnknown = false;
};

// Records a test failure unless await(slot, 60000) returns true. It then returns the slot's value,
// or a value-initialised T when the slot is still empty, so an answer that never comes yields
// false, an empty list or ok == false rather than a throw.
template <class T>
T awaited(std::optional<T> &slot)
{
    EXPECT_TRUE(await(slot, 60000));
    return slot.value_or(T{});
}

// One service as a browser uses it: a listed file downloaded into a local folder.
class Service {
public:
    // Virtual, because everyService hands out each adapter as a std::unique_ptr<Service> and
    // deletes it through the base.
    virtual ~Service() = default;
    // Puts the file where this adapter's listings look: "/" plus the name on Dropbox, parent
    // "root" on OneDrive, folder "0" on Box, and the Magic Briefcase on SugarSync.
    virtual void put(const QString &name, const QByteArray &bytes) = 0;
    // Every download answer of the service cut so, until cut is empty.
    virtual void cutDownloads(std::optional<Cut> cut) = 0;
    // Every download answer of the service sent this many bytes a second (0: at full speed).
    virtual void slowDownloads(qint64 bytesPerSecond) = 0;
    // Lists the folder the file is in and starts the download of the listed file; answered(ok)
    // when the browser's work class answers. False when the file is not listed.
    virtual bool startDownload(const QString &name, const QString &folder, std::function<void(bool ok)> answered) = 0;
    // The Cancel of the download's progress alert.
    virtual void cancelDownload() = 0;
    // Lists the folder the file is in and downloads the listed file; true when it says done.
    bool download(const QString &name, const QString &folder)
    {
        // Stays empty until the browser answers, so a download that never answers comes back from
        // awaited as false.
        std::optional<bool> ok;
        if (!startDownload(name, folder, [&](bool done) { ok = done; })) {
            // Only reached when no entry of the name was in the root listing; no download was
            // started.
            ADD_FAILURE() << "not listed";
            return false;
        }
        // True only when the adapter's callback passed true, that is, when the work class reported
        // Done (OneDrive: d.ok).
        return awaited(ok);
    }
    // Whether a local file of the name is replaced (else kept, and the download fails or
    // takes a free name).
    virtual bool replaces() const = 0;
    // What the browser says of the last failed download's cause, where it words one itself
    // (CloudBrowsing::failureText; OneDrive's error message); empty after a success.
    QString said;
    // The fake world's temporary environment, where a case makes the local folder it downloads
    // into.
    virtual testsupport::TestEnvironment &home() = 0;

    // What a browser shows of a listing of the root (the Magic Briefcase for SugarSync).
    struct Listed {
        // Whether the browser's work class reported the listing as successful.
        bool ok = false;
        bool incomplete = false; // it ended before its last page
        QStringList names;       // the rows shown
    };
    virtual Listed list() = 0;
    // Starts a listing of that folder; answered when the browser's work class answers.
    virtual void startList(std::function<void()> answered) = 0;
    // The Cancel of the listing's spinner.
    virtual void cancelListing() = 0;
    // The browser goes away (its work class with it).
    virtual void closeBrowser() = 0;
    // Every listing request of the service is answered 503, a second late (a failure that is
    // asked again), until faults are cleared; how many listing requests the service has seen.
    virtual void stallListings() = 0;
    // Counted by the fake on the same route that stallListings faults, so a case can see how often
    // a stalled listing was asked again.
    virtual int listingRequests() const = 0;
    // The service answers listings this many entries a page.
    virtual void pageBy(int entries) = 0;
    // Copies the limits into the options of the client the browsing object uses and leaves every
    // other option as it was.
    virtual void limitListings(const services::ListingLimits &limits) = 0;

protected:
    // The size a browser hands on with a download of a listed file of that size.
    qint64 asListed(qint64 size) const { return m_sizeUnknown ? -1 : size; }
    // Example: cutDownloads(Cut{.sizeUnknown = true}) sets the flag, so asListed(5000) returns -1;
    // a later cutDownloads(std::nullopt) or a cut without sizeUnknown resets it, and
    // asListed(5000) gives 5000 again.
    void cutKnowing(const std::optional<Cut> &cut) { m_sizeUnknown = cut && cut->sizeUnknown; }

private:
    // False until the first cutDownloads, so downloads hand on the listed size by default.
    bool m_sizeUnknown = false;
};

// Dropbox through a signed-in client of a fake served over HTTPS, the TLS connection that Cut's
// close_notify cases need.
class Dropbox : public Service {
public:
    Dropbox() { browsing = std::make_unique<DropboxBrowsing>(world.signedInClient()); }
    // Dropbox paths are absolute, so the file lands in the root that list(QString()) reads.
    void put(const QString &name, const QByteArray &bytes) override { world.dropbox.putFile("/" + name, bytes); }
    void cutDownloads(std::optional<Cut> cut) override
    {
        // Every call first clears the fake's faults, so an empty cut leaves the fake without the
        // download faults of an earlier call.
        world.dropbox.clearFaults();
        cutKnowing(cut);
        if (cut) {
            services::fake::FakeDropbox::Fault f;
            f.withoutLength = cut->withoutLength;
            f.cutAfterBodyBytes = cut->after;
            // Only the Dropbox fake takes sizeUnknown onto its answer, since only Dropbox's answer
            // can name the size on its own.
            f.withoutSize = cut->sizeUnknown;
            world.dropbox.inject("/2/files/download", f, -1);
        }
    }
    void slowDownloads(qint64 bytesPerSecond) override
    {
        world.dropbox.clearFaults();
        // Zero or a negative rate stops here, after the clear, which is what "at full speed" means
        // for every adapter.
        if (bytesPerSecond <= 0)
            return;
        services::fake::FakeDropbox::Fault f;
        f.bytesPerSecond = bytesPerSecond;
        world.dropbox.inject("/2/files/download", f, -1);
    }
    bool startDownload(const QString &name, const QString &folder, std::function<void(bool)> answered) override
    {
        std::optional<DropboxBrowsing::Listing> listing;
        // An empty path asks for the root listing.
        browsing->list(QString(), [&](const DropboxBrowsing::Listing &l) { listing = l; });
        for (const services::DropboxEntry &e : awaited(listing).files) {
            if (e.name != name)
                continue;
            // Downloads by pathLower; asListed turns the listed size into -1 when the current cut
            // hides sizes.
            browsing->download(e.pathLower, asListed(e.size), folder,
                               [this, answered](const DropboxBrowsing::Download &d) {
                                   // Set before answered runs, so a case that reads said inside or
                                   // after the answer sees this download's text.
                                   said = d.said;
                                   answered(d.outcome == DropboxBrowsing::Download::Outcome::Done);
                               },
                               {});
            return true;
        }
        return false;
    }
    void cancelDownload() override { browsing->cancelDownload(); }
    bool replaces() const override { return true; }
    testsupport::TestEnvironment &home() override { return world.home; }
    Listed list() override
    {
        std::optional<DropboxBrowsing::Listing> r;
        browsing->list(QString(), [&](const DropboxBrowsing::Listing &l) { r = l; });
        const DropboxBrowsing::Listing l = awaited(r);
        // Folders come before files in names, the same order for every adapter that lists folders
        // and files apart.
        Listed shown{l.ok, l.incomplete, {}};
        for (const auto &e : l.folders + l.files)
            shown.names << e.name;
        return shown;
    }
    void startList(std::function<void()> answered) override
    {
        // Whether the listing succeeded is ignored; the case only learns that the work class
        // answered.
        browsing->list(QString(), [answered](const DropboxBrowsing::Listing &) { answered(); });
    }
    void cancelListing() override { browsing->cancelListing(); }
    // Destroys the work class; after this no other member that uses browsing may be called.
    void closeBrowser() override { browsing.reset(); }
    void stallListings() override
    {
        // A 503 answer held back 1000 ms on every list_folder request; no adapter's stallListings
        // clears it, but a later cutDownloads or slowDownloads clears faults first.
        services::fake::FakeDropbox::Fault f;
        f.status = 503;
        f.delayMs = 1000;
        world.dropbox.inject("/2/files/list_folder", f, -1);
    }
    int listingRequests() const override { return world.dropbox.count("/2/files/list_folder"); }
    // Dropbox pages are sized by the fake server, unlike Box, whose page size is set on the
    // client.
    void pageBy(int entries) override { world.dropbox.pageSize = entries; }
    void limitListings(const services::ListingLimits &limits) override
    {
        auto o = world.client->options();
        o.listing = limits;
        world.client->setOptions(o);
    }

    // The fake world and browsing are separate members: closeBrowser drops only browsing, and
    // world outlives it.
    DropboxWorld world{DropboxWorld::Serving::Https};
    std::unique_ptr<DropboxBrowsing> browsing;
};

class GoogleDrive : public Service {
public:
    GoogleDrive()
    {
        // signedInClient has to run before *world.signIn is dereferenced on the next line.
        services::GoogleDriveClient &client = world.signedInClient(); // makes the sign-in component too
        browsing = std::make_unique<GoogleDriveBrowsing>(client, *world.signIn);
    }
    void put(const QString &name, const QByteArray &bytes) override { world.drive.addFile(name, bytes); }
    void cutDownloads(std::optional<Cut> cut) override
    {
        world.drive.clearFaults();
        cutKnowing(cut);
        if (cut) {
            services::fake::FakeGoogleDrive::Fault f;
            f.withoutLength = cut->withoutLength;
            f.cutAfterBodyBytes = cut->after;
            // Download faults go on the fake's "media" route; listing stalls go on "list".
            world.drive.inject("media", f, -1);
        }
    }
    void slowDownloads(qint64 bytesPerSecond) override
    {
        world.drive.clearFaults();
        if (bytesPerSecond <= 0)
            return;
        services::fake::FakeGoogleDrive::Fault f;
        f.bytesPerSecond = bytesPerSecond;
        world.drive.inject("media", f, -1);
    }
    bool startDownload(const QString &name, const QString &folder, std::function<void(bool)> answered) override
    {
        std::optional<GoogleDriveBrowsing::Listing> listing;
        browsing->list(QString(), [&](const GoogleDriveBrowsing::Listing &l) { listing = l; });
        // Taken by value, so overwriting size below changes only the copy handed to download, not
        // the listing.
        for (services::DriveFile f : awaited(listing).files) {
            if (f.name != name)
                continue;
            f.size = asListed(f.size);
            browsing->download(f, folder,
                               [this, answered](const GoogleDriveBrowsing::Download &d) {
                                   said = d.said;
                                   answered(d.outcome == GoogleDriveBrowsing::Download::Outcome::Done);
                               },
                               {});
            return true;
        }
        return false;
    }
    void cancelDownload() override { browsing->cancelDownload(); }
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
    void startList(std::function<void()> answered) override
    {
        browsing->list(QString(), [answered](const GoogleDriveBrowsing::Listing &) { answered(); });
    }
    void cancelListing() override { browsing->cancelListing(); }
    void closeBrowser() override { browsing.reset(); }
    void stallListings() override
    {
        services::fake::FakeGoogleDrive::Fault f;
        f.status = 503;
        f.delayMs = 1000;
        // The same 503 stall as Dropbox, on Google Drive's "list" route.
        world.drive.inject("list", f, -1);
    }
    int listingRequests() const override { return world.drive.count("list"); }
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
    // OneDrive through a signed-in client; its work class reports pages and the final error
    // through two callbacks.
    OneDrive() { browsing = std::make_unique<OneDriveBrowsing>(world.signedInClient()); }
    void put(const QString &name, const QByteArray &bytes) override { world.onedrive.addFile("root", name, bytes); }
    void cutDownloads(std::optional<Cut> cut) override
    {
        world.onedrive.clearFaults();
        cutKnowing(cut);
        if (cut) {
            services::fake::FakeOneDrive::Fault f;
            f.withoutLength = cut->withoutLength;
            f.cutAfterBodyBytes = cut->after;
            world.onedrive.inject(services::fake::FakeOneDrive::Route::DownloadHost, f, -1);
        }
    }
    void slowDownloads(qint64 bytesPerSecond) override
    {
        world.onedrive.clearFaults();
        if (bytesPerSecond <= 0)
            return;
        services::fake::FakeOneDrive::Fault f;
        f.bytesPerSecond = bytesPerSecond;
        world.onedrive.inject(services::fake::FakeOneDrive::Route::DownloadHost, f, -1);
    }
    bool startDownload(const QString &name, const QString &folder, std::function<void(bool)> answered) override
    {
        // Collects every page the listing delivers; the error callback comes once at the end and
        // fills listed.
        QList<services::OneDriveItem> items;
        std::optional<services::OneDriveError> listed;
        browsing->listChildren(
            "root", [&](const QList<services::OneDriveItem> &page) { items += page; },
            [&](const services::OneDriveError &e) { listed = e; });
        // A failed listing is recorded as a failure, but items already delivered are still
        // searched for the name.
        EXPECT_TRUE(awaited(listed).ok());
        for (services::OneDriveItem item : items) {
            if (item.name != name)
                continue;
            item.size = asListed(item.size);
            browsing->download(item, folder,
                               [this, answered](const OneDriveBrowsing::Download &d) {
                                   // OneDrive's answer has no separate text, so said takes the
                                   // error's message on failure and is emptied on success.
                                   said = d.ok ? QString() : d.error.message;
                                   answered(d.ok);
                               },
                               {});
            return true;
        }
        return false;
    }
    void cancelDownload() override { browsing->cancelDownload(); }
    // OneDrive and Box do not replace a local file of the same name; the download fails or takes a
    // free name.
    bool replaces() const override { return false; }
    testsupport::TestEnvironment &home() override { return world.home; }
    // Pages arrive before the final callback, so the names are gathered as they come and dropped
    // if the ending error is not ok.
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
        // incomplete is read from the final error; example: three pages and then an ok error give
        // ok true and every page's names in order.
        return {e.ok(), e.incomplete, e.ok() ? pages : QStringList()};
    }
    void startList(std::function<void()> answered) override
    {
        // Pages are discarded; only the final callback counts as the answer.
        browsing->listChildren(
            "root", [](const QList<services::OneDriveItem> &) {},
            [answered](const services::OneDriveError &) { answered(); });
    }
    void cancelListing() override { browsing->cancelListing(); }
    void closeBrowser() override { browsing.reset(); }
    void stallListings() override
    {
        services::fake::FakeOneDrive::Fault f;
        f.status = 503;
        f.delayMs = 1000;
        world.onedrive.inject(services::fake::FakeOneDrive::Route::Children, f, -1);
    }
    // Counts requests on the children route, the route that stallListings faults for OneDrive.
    int listingRequests() const override { return world.onedrive.count(services::fake::FakeOneDrive::Route::Children); }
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
    // Box's root folder has id "0", which put and both listings use.
    Box() { browsing = std::make_unique<BoxBrowsing>(world.signedIn()); }
    void put(const QString &name, const QByteArray &bytes) override { world.box.addFile("0", name, bytes); }
    void cutDownloads(std::optional<Cut> cut) override
    {
        world.box.clearFaults();
        cutKnowing(cut);
        if (cut) {
            services::fake::FakeBox::Fault f;
            f.withoutLength = cut->withoutLength;
            f.cutAfterBodyBytes = cut->after;
            world.box.inject(services::fake::FakeBox::Route::Download, f, -1);
        }
    }
    void slowDownloads(qint64 bytesPerSecond) override
    {
        world.box.clearFaults();
        if (bytesPerSecond <= 0)
            return;
        services::fake::FakeBox::Fault f;
        f.bytesPerSecond = bytesPerSecond;
        world.box.inject(services::fake::FakeBox::Route::Download, f, -1);
    }
    bool startDownload(const QString &name, const QString &folder, std::function<void(bool)> answered) override
    {
        std::optional<QList<services::BoxItem>> items;
        // The third argument, whether the listing is incomplete, is ignored for downloads; a
        // failed listing is recorded as a test failure.
        browsing->list("0", [&](bool ok, const QList<services::BoxItem> &all, bool) {
            EXPECT_TRUE(ok);
            items = all;
        });
        for (services::BoxItem item : awaited(items)) {
            if (item.name != name)
                continue;
            item.size = asListed(item.size);
            browsing->download(item, folder,
                               [this, answered](const BoxBrowsing::Download &d) {
                                   said = d.said;
                                   answered(d.outcome == BoxBrowsing::Download::Outcome::Done);
                               },
                               {});
            return true;
        }
        return false;
    }
    void cancelDownload() override { browsing->cancelDownload(); }
    // Box keeps an existing local file, like OneDrive.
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
    void startList(std::function<void()> answered) override
    {
        browsing->list("0", [answered](bool, const QList<services::BoxItem> &, bool) { answered(); });
    }
    void cancelListing() override { browsing->cancelListing(); }
    void closeBrowser() override { browsing.reset(); }
    void stallListings() override
    {
        services::fake::FakeBox::Fault f;
        f.status = 503;
        f.delayMs = 1000;
        world.box.inject(services::fake::FakeBox::Route::Items, f, -1);
    }
    int listingRequests() const override { return world.box.count(services::fake::FakeBox::Route::Items); }
    // Box's page size is set through the client options' pageLimit on the browsing object's
    // client, not on the fake.
    void pageBy(int entries) override
    {
        auto o = browsing->client()->options();
        o.pageLimit = entries;
        browsing->client()->setOptions(o);
    }
    void limitListings(const services::ListingLimits &limits) override
    {
        // Uses browsing's own client, so this must run before closeBrowser.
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
        // SugarSync signs in through the work class itself, and the constructor waits for that
        // answer before a case can list or download.
        browsing = std::make_unique<SugarsyncBrowsing>(world.client());
        std::optional<services::SugarSyncError> r;
        browsing->signIn(SugarSyncWorld::User, SugarSyncWorld::Password,
                         [&](const services::SugarSyncError &e) { r = e; });
        // A failed sign-in is recorded as a test failure but still leaves a constructed service.
        EXPECT_TRUE(awaited(r).ok());
    }
    void put(const QString &name, const QByteArray &bytes) override
    {
        // The Magic Briefcase is the root that listRoot reads, so files put here show there.
        world.sugarsync.addFile(world.sugarsync.magicBriefcase(), name, bytes);
    }
    void cutDownloads(std::optional<Cut> cut) override
    {
        world.sugarsync.clearFaults();
        cutKnowing(cut);
        if (cut) {
            services::fake::FakeSugarSync::Fault f;
            f.withoutLength = cut->withoutLength;
            f.cutAfterBodyBytes = cut->after;
            world.sugarsync.inject(services::fake::FakeSugarSync::Route::GetData, f, -1);
        }
    }
    void slowDownloads(qint64 bytesPerSecond) override
    {
        world.sugarsync.clearFaults();
        if (bytesPerSecond <= 0)
            return;
        services::fake::FakeSugarSync::Fault f;
        f.bytesPerSecond = bytesPerSecond;
        world.sugarsync.inject(services::fake::FakeSugarSync::Route::GetData, f, -1);
    }
    bool startDownload(const QString &name, const QString &folder, std::function<void(bool)> answered) override
    {
        std::optional<SugarsyncBrowsing::Listing> listing;
        browsing->listRoot([&](const SugarsyncBrowsing::Listing &l) { listing = l; });
        // SugarSync items are matched by displayName, the same field list() shows.
        for (services::SugarSyncItem file : awaited(listing).files) {
            if (file.displayName != name)
                continue;
            file.size = asListed(file.size);
            // SugarSync's download takes no fourth argument, unlike the other four adapters.
            browsing->download(file, folder, [this, answered](const SugarsyncBrowsing::Download &d) {
                said = d.said;
                answered(d.outcome == SugarsyncBrowsing::Download::Outcome::Done);
            });
            return true;
        }
        return false;
    }
    void cancelDownload() override { browsing->cancelDownload(); }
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
    void startList(std::function<void()> answered) override
    {
        // The listing's content is ignored; only the fact of an answer reaches the case.
        browsing->listRoot([answered](const SugarsyncBrowsing::Listing &) { answered(); });
    }
    void cancelListing() override { browsing->cancelListing(); }
    void closeBrowser() override { browsing.reset(); }
    void stallListings() override
    {
        services::fake::FakeSugarSync::Fault f;
        f.status = 503;
        f.delayMs = 1000;
        world.sugarsync.inject(services::fake::FakeSugarSync::Route::Contents, f, -1);
    }
    int listingRequests() const override
    {
        // Counts requests on the Contents route, the route stallListings faults for SugarSync.
        return world.sugarsync.count(services::fake::FakeSugarSync::Route::Contents);
    }
    void pageBy(int entries) override { world.sugarsync.pageSize = entries; }
    void limitListings(const services::ListingLimits &limits) override
    {
        // world.client() is the same client the browsing object was built with in the constructor.
        auto o = world.client().options();
        o.listing = limits;
        world.client().setOptions(o);
    }

    SugarSyncWorld world;
    std::unique_ptr<SugarsyncBrowsing> browsing;
};

// Every service of the table, by name.
struct ServiceRow {
    // The name a table case shows for the service.
    const char *name;
    // Builds a fresh service with its own fake world each time it is called, so cases share no
    // fake state.
    std::function<std::unique_ptr<Service>()> make;
};
inline QList<ServiceRow> everyService()
{
    // Five rows in a fixed order; each make gives ownership of a new adapter to the caller.
    return {
        {"Dropbox", [] { return std::unique_ptr<Service>(new Dropbox); }},
        {"Google Drive", [] { return std::unique_ptr<Service>(new GoogleDrive); }},
        {"OneDrive", [] { return std::unique_ptr<Service>(new OneDrive); }},
        {"Box", [] { return std::unique_ptr<Service>(new Box); }},
        {"SugarSync", [] { return std::unique_ptr<Service>(new SugarSync); }},
    };
}

} // namespace cloudtest
