/*
 * Tests the pure helpers behind the Dropbox browser, which touch no network and no view. The first
 * test checks how an upload's remote path is built from the current folder and a local file, and
 * which new-folder names are refused. The second test checks how a list of Dropbox entries becomes
 * a listing, with and without an error from the listing request. It also checks which alert title
 * and message each kind of error gets.
 */
#include "cloud/dropbox/DropboxBrowsing.h"
#include "platform/foundation/Localization.h"

#include <gtest/gtest.h>

namespace {

using services::DropboxEntry;
using services::DropboxError;

TEST(DropboxBrowsingTest, PathsOfUploadsAndNewFolders)
{
    struct Upload {
        QString folder, local, remote;
    };
    // A root folder given as "" or "/" gives the same "/take.m4a", so no double slash appears.
    // Only the local file's last component is appended, and its case and spaces are kept as they
    // are.
    for (const Upload &u :
         {Upload{"", "/home/u/Takes/take.m4a", "/take.m4a"}, Upload{"/", "/home/u/Takes/take.m4a", "/take.m4a"},
          Upload{"/music", "/home/u/Takes/Take.m4a", "/music/Take.m4a"},
          Upload{"/music/live", "/x/My Take.m4a", "/music/live/My Take.m4a"}})
        EXPECT_EQ(DropboxBrowsing::uploadDestination(u.folder, u.local), u.remote) << u.folder.toStdString();

    struct Folder {
        QString current, name, path;
    };
    // Each case with an empty path is a refused name: an empty name, a name containing a slash,
    // "..", or ".". A refusal gives an empty string rather than an error.
    for (const Folder &f : {Folder{"", "Songs", "/Songs"}, Folder{"/music", "Live Takes", "/music/Live Takes"},
                            Folder{"", "", ""}, Folder{"/music", "a/b", ""}, Folder{"", "..", ""}, Folder{"", ".", ""}})
        EXPECT_EQ(DropboxBrowsing::newFolderPath(f.current, f.name), f.path) << f.name.toStdString();
}

TEST(DropboxBrowsingTest, ListingsSplitByKindAndFailuresGetTheirAlert)
{
    // Loaded first so that foundation::localized, used for the expected Auth message below,
    // resolves to the table's text.
    foundation::loadLocalizationTable();
    auto entry = [](DropboxEntry::Kind kind, const QString &name) {
        DropboxEntry e;
        e.kind = kind;
        e.name = name;
        return e;
    };
    // Deleted entries are dropped. Folders and files keep the order they arrived in, so "Z" comes
    // before "A" and "b.m4a" before "a.m4a".
    const QList<DropboxEntry> entries{entry(DropboxEntry::Kind::File, "b.m4a"), entry(DropboxEntry::Kind::Folder, "Z"),
                                      entry(DropboxEntry::Kind::Deleted, "gone"),
                                      entry(DropboxEntry::Kind::File, "a.m4a"), entry(DropboxEntry::Kind::Folder, "A")};
    // An empty error means success: ok is set and no alert text is expected.
    const DropboxBrowsing::Listing ok = DropboxBrowsing::listingFrom(entries, {});
    ASSERT_TRUE(ok.ok);
    ASSERT_EQ(ok.folders.size(), 2);
    ASSERT_EQ(ok.files.size(), 2);
    EXPECT_EQ(ok.folders[0].name, "Z") << "in the order received";
    EXPECT_EQ(ok.files[0].name, "b.m4a");

    struct Case {
        DropboxError error;
        QString title, message;
    };
    DropboxError pathError{DropboxError::Kind::Route, 409, "path/not_found/..", "path", "not_found",
                           "path/not_found/.."};
    DropboxError otherRoute{DropboxError::Kind::Route, 409, "too_many_files/..",
                            "too_many_files",          "",  "too_many_files/.."};
    DropboxError server{DropboxError::Kind::Server, 503, "", "", "", "HTTP 503"};
    DropboxError auth{DropboxError::Kind::Auth, 401, "", "", "", "refused"};
    DropboxError local{DropboxError::Kind::Local, 0, "", "", "", "disk"};
    // Only a Route error whose tags are path and not_found gets a detailed message, built from the
    // second tag. Other Route errors keep the route title with an empty message. Server errors
    // pass their own message through, Auth errors get the localized sign-in-again text, and Local
    // errors get an empty message.
    for (const Case &c : {Case{pathError, "Route-specific error", "Invalid path: not_found"},
                          Case{otherRoute, "Route-specific error", ""}, Case{server, "Generic request error", "HTTP 503"},
                          Case{auth, "Generic request error", foundation::localized("dropbox_sign_in_again")},
                          Case{local, "Generic request error", ""}}) {
        // The first two entries are one file and one folder, so the count of 2 shows that a
        // failure still returns what was split before it.
        const DropboxBrowsing::Listing failed = DropboxBrowsing::listingFrom(entries.mid(0, 2), c.error);
        EXPECT_FALSE(failed.ok);
        EXPECT_EQ(failed.alertTitle, c.title) << c.error.message.toStdString();
        EXPECT_EQ(failed.alertMessage, c.message) << c.error.message.toStdString();
        EXPECT_EQ(failed.files.size() + failed.folders.size(), 2) << "what was gathered stays";
    }
}

} // namespace
