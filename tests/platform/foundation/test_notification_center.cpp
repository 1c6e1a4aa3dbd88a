/*
 * NotificationCenter calls the observers registered under a name synchronously and in the order
 * they were registered, each tied to an owner QObject. Observers can be removed by owner and name,
 * by owner alone, or by destroying the owner. The tests also cover changes made during a post and
 * posts made from inside an observer.
 */
#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <memory>

using foundation::Notification;
using foundation::NotificationCenter;

TEST(NotificationCenter, DeliversInOrderWithObjectAndUserInfo)
{
    NotificationCenter center;
    QObject a, b;
    QStringList calls;
    Notification seen;
    center.addObserver(&a, "DataUpdated", [&](const Notification &n) {
        calls << "a";
        seen = n;
    });
    center.addObserver(&b, "DataUpdated", [&](const Notification &) { calls << "b"; });
    center.addObserver(&b, "CHANGEVIEW", [&](const Notification &) { calls << "other"; });

    center.post("DataUpdated", QString("obj"), {{"path", "/x"}});
    EXPECT_EQ(calls, (QStringList{"a", "b"}));
    EXPECT_EQ(seen.name, "DataUpdated");
    EXPECT_EQ(seen.object.toString(), "obj");
    EXPECT_EQ(seen.userInfo.value("path").toString(), "/x");
    // observerCount is per name: b has one registration under each of the two names.
    EXPECT_EQ(center.observerCount("DataUpdated"), 2);

    center.removeObserver(&b, "DataUpdated");
    EXPECT_EQ(center.observerCount("DataUpdated"), 1);
    EXPECT_EQ(center.observerCount("CHANGEVIEW"), 1);
    // Without a name, removeObserver drops every remaining registration of that owner.
    center.removeObserver(&b);
    EXPECT_EQ(center.observerCount("CHANGEVIEW"), 0);
}

TEST(NotificationCenter, ObserverGoesAwayWithItsOwner)
{
    NotificationCenter center;
    int calls = 0;
    auto owner = std::make_unique<QObject>();
    center.addObserver(owner.get(), "PASTEDATA", [&](const Notification &) { ++calls; });
    // Destroying the owner before the post unregisters its observer, so nothing is called.
    owner.reset();
    center.post("PASTEDATA");
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(center.observerCount("PASTEDATA"), 0);
}

TEST(NotificationCenter, ChangesDuringAPost)
{
    NotificationCenter center;
    QObject first, second, third, added;
    auto doomed = std::make_unique<QObject>();
    QStringList calls;
    center.addObserver(&first, "N", [&](const Notification &) {
        calls << "first";
        center.removeObserver(&second); // removed during the post: not called afterwards
        doomed.reset();                 // owner destroyed during the post: likewise
        center.addObserver(&added, "N", [&](const Notification &) { calls << "added"; });
    });
    center.addObserver(&second, "N", [&](const Notification &) { calls << "second"; });
    center.addObserver(doomed.get(), "N", [&](const Notification &) { calls << "doomed"; });
    center.addObserver(&third, "N", [&](const Notification &) {
        calls << "third";
        center.removeObserver(&third); // removing itself is safe
    });

    center.post("N");
    // Within this post, second and doomed are skipped once first has run, and added is not called
    // yet; third runs and removes itself.
    EXPECT_EQ(calls, (QStringList{"first", "third"}));
    calls.clear();
    center.removeObserver(&first);
    center.post("N");
    // After first is removed, only added is left, because third removed itself in the previous
    // post.
    EXPECT_EQ(calls, (QStringList{"added"}));
}

TEST(NotificationCenter, ObserverPostingNestedNotification)
{
    NotificationCenter center;
    QObject o;
    QStringList calls;
    center.addObserver(&o, "outer", [&](const Notification &) {
        calls << "outer";
        center.post("inner");
    });
    center.addObserver(&o, "inner", [&](const Notification &) { calls << "inner"; });
    center.post("outer");
    // inner is delivered inside outer's callback, before post("outer") returns.
    EXPECT_EQ(calls, (QStringList{"outer", "inner"}));
}
