/*
 * Table-driven unit tests for two parsers. parseByteRanges sorts a Range header into Partial,
 * Unsatisfiable or Whole for a given size and fills the ranges only when Partial. MultipartScanner
 * extracts the boundary from a Content-Type and takes the first part of a multipart body fed in
 * arbitrary pieces. The scan helper drives the scanner: it feeds the slices between the given
 * cuts, gathers everything passed to onContent, then reads the state, field name and file name
 * after the last feed.
 */
#include "platform/net/ByteRanges.h"
#include "platform/net/MultipartScanner.h"

#include <gtest/gtest.h>

using namespace net;

namespace {

// Every case uses a size of 1000, so the last valid byte is 999.
TEST(ByteRanges, ReadsTheFormsAgainstTheSize)
{
    struct Case {
        const char *header;
        RangeRequest kind;
        QList<ByteRange> ranges;
    };
    // "-100" is a suffix, 900-999, and "-5000" is clipped to the whole 0-999. Case and spaces are
    // tolerated, and order is kept. A range past the end is dropped when another is valid. All
    // past the end, or "-0", gives Unsatisfiable. "-950" means 50-999, which overlaps 0-99, so
    // that pair gives Whole, as do reversed, malformed, other-unit and overflowing ranges.
    const QList<Case> cases{
        {"bytes=0-99", RangeRequest::Partial, {{0, 99}}},
        {"bytes=900-", RangeRequest::Partial, {{900, 999}}},
        {"bytes=-100", RangeRequest::Partial, {{900, 999}}},
        {"bytes=-5000", RangeRequest::Partial, {{0, 999}}},
        {"bytes=990-2000", RangeRequest::Partial, {{990, 999}}},
        {"BYTES = 0-0 , 10-19", RangeRequest::Partial, {{0, 0}, {10, 19}}},
        {"bytes=500-599,0-9", RangeRequest::Partial, {{500, 599}, {0, 9}}},
        {"bytes=0-9,2000-3000", RangeRequest::Partial, {{0, 9}}},
        {"bytes=1000-", RangeRequest::Unsatisfiable, {}},
        {"bytes=1000-1010,5000-", RangeRequest::Unsatisfiable, {}},
        {"bytes=-0", RangeRequest::Unsatisfiable, {}},
        {"bytes=0-10,5-20", RangeRequest::Whole, {}},
        {"bytes=0-99,-950", RangeRequest::Whole, {}},
        {"bytes=10-5", RangeRequest::Whole, {}},
        {"bytes=abc", RangeRequest::Whole, {}},
        {"bytes=1-2-3", RangeRequest::Whole, {}},
        {"bytes=", RangeRequest::Whole, {}},
        {"items=0-5", RangeRequest::Whole, {}},
        {"bytes=99999999999999999999-", RangeRequest::Whole, {}},
    };
    for (const Case &c : cases) {
        QList<ByteRange> ranges;
        // ranges must stay empty in every case that is not Partial.
        EXPECT_EQ(parseByteRanges(c.header, 1000, &ranges), c.kind) << c.header;
        EXPECT_EQ(ranges, c.ranges) << c.header;
    }
}

TEST(MultipartScanner, FindsTheBoundaryInEveryFormOfTheContentType)
{
    // The parameter name and media type match in any case, and quotes are removed. Other
    // parameters are skipped. An unquoted value ends at a comma, so "a,b" gives "a". Only
    // multipart/form-data yields a boundary, and an empty quoted one gives "".
    const QList<QPair<QByteArray, QByteArray>> cases{
        {"multipart/form-data; boundary=----abc123", "----abc123"},
        {"Multipart/Form-Data; BOUNDARY=\"q b\"", "q b"},
        {"multipart/form-data; charset=utf-8; boundary=xyz; other=1", "xyz"},
        {"multipart/form-data; boundary=a,b", "a"},
        {"multipart/mixed; boundary=x", ""},
        {"application/x-www-form-urlencoded", ""},
        {"multipart/form-data", ""},
        {"multipart/form-data; boundary=\"\"", ""},
    };
    for (const auto &[type, boundary] : cases)
        EXPECT_EQ(MultipartScanner::boundaryOf(type), boundary) << type.constData();
}

// Everything a scan leaves behind: the final state, the names of the first part and its collected
// content.
struct Scan {
    MultipartScanner::State state;
    QString field, file;
    QByteArray content;
};

// cuts are ascending absolute offsets into body. Each feed gets the bytes between two consecutive
// cuts, and the last feed gets the rest. An empty list means one feed of the whole body.
Scan scan(const QByteArray &body, const QList<qsizetype> &cuts, bool msie = false, const QByteArray &boundary = "XyZ")
{
    // msie is passed straight to the scanner, which changes how file names with backslashes are
    // read (see ReadsTheNamesOfTheContentDisposition).
    MultipartScanner s(boundary, msie);
    Scan out;
    // Every part is accepted, so the outcome depends only on the scanner's own checks.
    s.onPart = [](const QString &, const QString &) { return true; };
    s.onContent = [&](QByteArrayView b) {
        out.content.append(b);
        return true;
    };
    qsizetype at = 0;
    for (qsizetype cut : cuts) {
        s.feed(QByteArrayView(body).sliced(at, cut - at));
        at = cut;
    }
    s.feed(QByteArrayView(body).sliced(at));
    out.state = s.state();
    out.field = s.fieldName();
    out.file = s.fileName();
    return out;
}

// A second part named "other" follows the first. The scan must return the first part's content
// only, never "value".
QByteArray upload(const QByteArray &disposition, const QByteArray &content)
{
    return "--XyZ\r\nContent-Disposition: form-data; " + disposition + "\r\nContent-Type: audio/mp4\r\n\r\n" + content
           + "\r\n--XyZ\r\nContent-Disposition: form-data; name=\"other\"\r\n\r\nvalue\r\n--XyZ--\r\n";
}

// The content holds near-copies of the separator: "\r\n--XY", "\r\n--XyQ", and a trailing
// "\r\n--Xy" right before the real "\r\n--XyZ". Only the real one may end the part.
TEST(MultipartScanner, KeepsTheFirstPartWhereverTheBodyIsCut)
{
    // Content that looks like the separator without being it.
    const QByteArray content = "abc\r\n--XY\r\n--XyQ\r\n-" + QByteArray(300, 'z') + "\r\n--Xy";
    const QByteArray body = upload("name=\"newfile\"; filename=\"It's.m4a\"", content);
    // Tries every single cut point from 1 to size-1, so each near-separator and the real one are
    // split at every byte.
    for (qsizetype cut = 1; cut < body.size(); ++cut) {
        const Scan s = scan(body, {cut});
        ASSERT_EQ(s.state, MultipartScanner::State::Done) << cut;
        ASSERT_EQ(s.content, content) << cut;
        ASSERT_EQ(s.file, "It's.m4a");
        ASSERT_EQ(s.field, "newfile");
    }
    // In pieces of one byte too.
    QList<qsizetype> cuts;
    // One cut per byte means a feed of one byte at a time.
    for (qsizetype i = 1; i < body.size(); ++i)
        cuts << i;
    EXPECT_EQ(scan(body, cuts).content, content);
}

TEST(MultipartScanner, ReadsTheNamesOfTheContentDisposition)
{
    struct Case {
        QByteArray disposition;
        bool msie;
        MultipartScanner::State state;
        QString field, file;
    };
    using S = MultipartScanner::State;
    // An unquoted name is accepted, but an unquoted filename is refused. A backslash-escaped quote
    // is unescaped. In msie mode only the text after the last backslash is kept, so
    // C:\Users\me\rec.m4a gives rec.m4a. Otherwise backslash escapes apply, so the bytes
    // C:\\Users\\rec.m4a give C:\Users\rec.m4a. UTF-8 is decoded, and another field or an open
    // quote is refused.
    const QList<Case> cases{
        {"name=\"newfile\"; filename=\"a b.m4a\"", false, S::Done, "newfile", "a b.m4a"},
        {"name=newfile; filename=\"x.wav\"", false, S::Done, "newfile", "x.wav"},
        {"name=\"newfile\"; filename=\"q\\\"uote.m4a\"", false, S::Done, "newfile", "q\"uote.m4a"},
        {"name=\"newfile\"; filename=\"C:\\Users\\me\\rec.m4a\"", true, S::Done, "newfile", "rec.m4a"},
        {"name=\"newfile\"; filename=\"\\\\server\\share\\rec.m4a\"", true, S::Done, "newfile", "rec.m4a"},
        {"name=\"newfile\"; filename=\"C:\\\\Users\\\\rec.m4a\"", false, S::Done, "newfile", "C:\\Users\\rec.m4a"},
        {"name=\"newfile\"; filename=\"Kl\xc3\xa4nge.m4a\"", false, S::Done, "newfile",
         QString::fromUtf8("Kl\xc3\xa4nge.m4a")},
        {"name=\"newfile\"; filename=unquoted.m4a", false, S::Refused, "", ""},
        {"name=\"other\"", false, S::Refused, "", ""},
        {"name=\"newfile\"; filename=\"open", false, S::Refused, "", ""},
    };
    for (const Case &c : cases) {
        // Each body carries the content "DATA", so Done must deliver exactly that, and a refusal
        // must deliver nothing.
        const Scan s = scan(upload(c.disposition, "DATA"), {}, c.msie);
        EXPECT_EQ(s.state, c.state) << c.disposition.constData();
        EXPECT_EQ(s.file, c.file) << c.disposition.constData();
        if (c.state == S::Done) {
            EXPECT_EQ(s.field, c.field) << c.disposition.constData();
            EXPECT_EQ(s.content, "DATA");
        } else {
            EXPECT_TRUE(s.content.isEmpty());
        }
    }
}

TEST(MultipartScanner, StoresNothingFromBodiesThatDoNotStartRight)
{
    // The bodies are: a preamble before the first separator; a separator not followed by CRLF; a
    // part with no headers; 9000 bytes of headers that never end; and an empty body.
    const QList<QByteArray> bodies{
        "preamble\r\n" + upload("name=\"newfile\"; filename=\"a\"", "x"),
        "--XyZ no line end\r\nContent-Disposition: form-data; name=\"newfile\"; filename=\"a\"\r\n\r\nx\r\n--XyZ--",
        "--XyZ\r\n\r\nno headers\r\n--XyZ--",
        "--XyZ\r\nContent-Disposition: form-data; name=\"newfile\"; filename=\"a\"\r\n" + QByteArray(9000, 'h'),
        "",
    };
    for (const QByteArray &body : bodies) {
        const Scan s = scan(body, {});
        EXPECT_NE(s.state, MultipartScanner::State::Done) << body.left(40).constData();
        EXPECT_TRUE(s.content.isEmpty());
    }
    // A body cut before its separator is not complete, and its held-back tail not written.
    const Scan cut = scan(
        "--XyZ\r\nContent-Disposition: form-data; name=\"newfile\"; filename=\"a\"\r\n\r\n" + QByteArray(100, 'c'), {});
    // EXPECT_LT instead of an exact count, because how much of the tail is held back is up to the
    // scanner.
    EXPECT_EQ(cut.state, MultipartScanner::State::Content);
    EXPECT_LT(cut.content.size(), 100);
}

// An MSIE token together with Windows is recognised. A Linux Chrome string is not.
TEST(MultipartScanner, KnowsOldInternetExplorerOnWindows)
{
    EXPECT_TRUE(
        MultipartScanner::userAgentIsMsieWindows("Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 6.1; Trident/4.0)"));
    EXPECT_FALSE(MultipartScanner::userAgentIsMsieWindows("Mozilla/5.0 (X11; Linux x86_64) Chrome/120.0"));
}

} // namespace
