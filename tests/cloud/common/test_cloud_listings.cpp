#include "FiveServices.h"

#include "platform/foundation/Localization.h"

#include <functional>

using namespace cloudtest;

namespace {

// A listing that would go on past its bounds (more pages or entries than allowed, as a
// service that keeps giving new page markers does) stops there with an error, and the browser
// shows nothing of it rather than a part as if it were the whole folder; within its bounds
// every page is listed.
TEST(CloudListingTest, AListingPastItsBoundsStopsAndShowsNothingOfItself)
{
    struct Row {
        const char *name;
        services::ListingLimits limits;
        bool whole;
    };
    services::ListingLimits pages;
    pages.maxPages = 4;
    services::ListingLimits entries;
    entries.maxEntries = 5;
    const Row rows[] = {
        {"more pages than allowed", pages, false},
        {"more entries than allowed", entries, false},
        {"within its bounds", services::ListingLimits{}, true},
    };
    QStringList expected;
    for (int i = 0; i < 12; ++i)
        expected << QStringLiteral("take %1.m4a").arg(i, 2, 10, QLatin1Char('0'));
    for (const ServiceRow &service : everyService()) {
        SCOPED_TRACE(service.name);
        std::unique_ptr<Service> s = service.make();
        for (const QString &name : expected)
            s->put(name, "x");
        s->pageBy(2);
        for (const Row &row : rows) {
            SCOPED_TRACE(row.name);
            s->limitListings(row.limits);
            const Service::Listed listed = s->list();
            EXPECT_EQ(listed.ok, row.whole);
            EXPECT_EQ(listed.incomplete, !row.whole);
            QStringList shown = listed.names;
            shown.sort();
            EXPECT_EQ(shown, row.whole ? expected : QStringList()) << "a part is never shown as the folder";
        }
    }
}

// The Cancel of a listing's spinner stops it at every service, and so does the browser's going
// away: no answer comes, and the service is asked nothing more (the failing page is not asked
// again).
TEST(CloudListingTest, CancellingAListingStopsItAtEveryService)
{
    struct Row {
        const char *name;
        std::function<void(Service &)> stop;
    };
    const Row rows[] = {
        {"Cancel", [](Service &s) { s.cancelListing(); }},
        {"the browser goes away", [](Service &s) { s.closeBrowser(); }},
    };
    // Every case runs at once: the quiet after a stop is waited for once.
    struct Case {
        std::string name;
        std::unique_ptr<Service> service;
        int asked = 0;
        bool answered = false;
    };
    std::vector<std::unique_ptr<Case>> cases;
    for (const ServiceRow &service : everyService()) {
        for (const Row &row : rows) {
            auto c = std::make_unique<Case>();
            c->name = std::string(service.name) + ", " + row.name;
            c->service = service.make();
            Service &s = *c->service;
            s.put("take.m4a", "x");
            s.stallListings();
            const int before = s.listingRequests();
            Case *seen = c.get();
            s.startList([seen] { seen->answered = true; });
            EXPECT_TRUE(waitUntil([&] { return s.listingRequests() > before; })) << c->name;
            row.stop(s);
            c->asked = s.listingRequests();
            cases.push_back(std::move(c));
        }
    }
    EXPECT_FALSE(waitUntil(
        [&] {
            for (const auto &c : cases) {
                if (c->answered || c->service->listingRequests() > c->asked)
                    return true;
            }
            return false;
        },
        2500))
        << "a stopped listing answers nothing and asks nothing more";
    for (const auto &c : cases) {
        EXPECT_FALSE(c->answered) << c->name;
        EXPECT_EQ(c->service->listingRequests(), c->asked) << c->name;
    }
}

// A page that comes too late for the listing's time ends it the same way; cancelling a slow
// listing stops it: no answer, and no more pages are asked for.
TEST(CloudListingTest, ASlowListingEndsInTimeAndCancellingStopsIt)
{
    DropboxWorld world;
    services::DropboxClient &client = world.signedInClient();
    for (int i = 0; i < 10; ++i)
        world.dropbox.putFile(QStringLiteral("/t%1.m4a").arg(i), "x");
    world.dropbox.pageSize = 1;
    services::fake::FakeDropbox::Fault slow;
    slow.delayMs = 150;
    world.dropbox.inject("/2/files/list_folder/continue", slow, -1);
    auto o = client.options();
    o.listing.maxMs = 600;
    client.setOptions(o);
    DropboxBrowsing browsing(client);

    std::optional<DropboxBrowsing::Listing> late;
    browsing.list(QString(), [&](const DropboxBrowsing::Listing &l) { late = l; });
    ASSERT_TRUE(await(late));
    EXPECT_FALSE(late->ok);
    EXPECT_TRUE(late->incomplete);
    EXPECT_TRUE(late->files.isEmpty());
    EXPECT_EQ(late->alertMessage, foundation::localized("cloud_listing_incomplete"));

    o.listing = services::ListingLimits{};
    client.setOptions(o);
    std::optional<DropboxBrowsing::Listing> cancelled;
    browsing.list(QString(), [&](const DropboxBrowsing::Listing &l) { cancelled = l; });
    ASSERT_TRUE(waitUntil([&] { return world.dropbox.count("/2/files/list_folder/continue") > 0; }));
    browsing.cancelListing();
    const int asked = world.dropbox.count("/2/files/list_folder/continue");
    EXPECT_FALSE(await(cancelled, 1500)) << "a cancelled listing answers nothing";
    EXPECT_LE(world.dropbox.count("/2/files/list_folder/continue"), asked + 1) << "and asks for no more pages";
}

} // namespace
