/*
 * Checks that isUtf8 sorts raw file-name bytes correctly and that showableName turns any such
 * bytes into readable text without a "/". It also checks that a file URL built with
 * fileUrlForNativePath gives back the exact native bytes, even after being encoded to text and
 * parsed again.
 */
#include "platform/foundation/NativeNames.h"

#include <gtest/gtest.h>

using namespace foundation;

TEST(NativeNames, NamesThatAreNotUtf8GetAShowableNameAndUrlsKeepTheirBytes)
{
    struct Case {
        QByteArray native;
        bool utf8;
        QString shown;
    };
    const Case cases[] = {
        {"Take 1.m4a", true, "Take 1.m4a"},
        {"caf\xc3\xa9 \xe9\x8c\xb2.m4a", true, "café 録.m4a"},
        {"caf\xe9.m4a", false, "café.m4a"},                    // Latin-1
        {"\xc4\x8d\xe8ky.wav", false, "\u010d\u00e8ky.wav"},   // UTF-8 and Latin-1 mixed
        {"\x85note\x9f.m4a", false, "\uFFFDnote\uFFFD.m4a"},   // C1 bytes
        {"\xc0\xaf.m4a", false, "\u00c0\u00af.m4a"},           // an overlong "/" is no "/"
        {"\xed\xa0\x80.m4a", false, "\u00ed\u00a0\uFFFD.m4a"}, // a surrogate is not UTF-8
        {"\xf0\x9f\x8e", false, "\u00f0\uFFFD\uFFFD"},         // cut short
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.native.toHex().toStdString());
        EXPECT_EQ(isUtf8(c.native), c.utf8);
        const QString shown = showableName(c.native);
        EXPECT_EQ(shown, c.shown);
        EXPECT_FALSE(shown.contains(QLatin1Char('/')));

        // Each name is placed inside a full absolute path, so the round trip covers a whole path
        // and not a bare name.
        const QByteArray path = "/home/u/Downloads/" + c.native;
        const QUrl url = fileUrlForNativePath(path);
        EXPECT_TRUE(url.isLocalFile());
        EXPECT_EQ(nativePathOfFileUrl(url), path);
        EXPECT_EQ(nativePathOfFileUrl(QUrl::fromEncoded(url.toEncoded())), path)
            << "as the running instance is handed it";
    }
    // "%" and "#" in a local path must come back literally, not be read as an escape or a
    // fragment.
    EXPECT_EQ(nativePathOfFileUrl(QUrl::fromLocalFile("/tmp/50% off #1.m4a")), QByteArray("/tmp/50% off #1.m4a"));
}
