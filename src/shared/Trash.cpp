/*
 * Moves entries into the trash folder under a name not yet taken there, and hands that step to
 * replacing copies, replacing moves and the start-up repair of leftovers. keep() first makes sure
 * the trash is a real folder, then lets FreeName::place offer candidate names, each tried as one
 * move of the entry. An empty name back from place means nothing was moved. The replacing
 * operations and repairLeftovers only pass keep() on as a callback, under the last path component
 * of the target or the original.
 */
#include "shared/Trash.h"

#include "platform/foundation/Paths.h"
#include "shared/FixedFolders.h"
#include "shared/FreeName.h"

#include <cerrno>

namespace Trash {

bool keep(const QString &path, const QString &name, foundation::FileError *error)
{
    const auto &fm = foundation::FileManager::defaultManager();
    const QString trash = FixedFolders::pathOf(FixedFolders::Trash);
    foundation::FileError failure;
    if (!fm.ensureRealDirectory(trash, &failure)) {
        if (error)
            *error = failure;
        return false;
    }
    // Only EEXIST reports the candidate as taken so another name can be tried; any other move
    // error stops the search as failed. failure keeps the last attempt's error.
    const QString kept = FreeName::place(trash, name, QStringLiteral(" "), 0, [&](const QString &candidate) {
        if (fm.moveItem(path, candidate, &failure))
            return FreeName::Attempt::Placed;
        return failure.code == EEXIST ? FreeName::Attempt::Taken : FreeName::Attempt::Failed;
    });
    if (kept.isEmpty() && error) {
        *error = failure;
        // When the last attempt left no message, a generic EEXIST error naming the entry is
        // reported instead.
        if (error->message.isEmpty())
            *error = {EEXIST, QStringLiteral("The trash has no free name for “%1”.").arg(name)};
    }
    return !kept.isEmpty();
}

foundation::FileManager::KeepReplaced keepReplacedEntryOf(const QString &target)
{
    const QString name = foundation::Paths::lastComponent(target);
    // name is captured by value, so the callback stays usable after target's string is gone.
    return [name](const QString &replaced, foundation::FileError *error) { return keep(replaced, name, error); };
}

bool copyReplacing(const QString &source, const QString &target, foundation::FileError *error)
{
    return foundation::FileManager::defaultManager().copyItemReplacing(source, target, keepReplacedEntryOf(target),
                                                                       error);
}

bool moveReplacing(const QString &source, const QString &target, foundation::FileError *error)
{
    return foundation::FileManager::defaultManager().moveItemReplacing(source, target, keepReplacedEntryOf(target),
                                                                       error);
}

foundation::TemporaryNames::Repair repairLeftovers()
{
    return foundation::TemporaryNames::repairAtStart([](const QString &temporary, const QString &original) {
        // No error pointer is passed, so the reason a leftover could not be kept is not reported
        // here.
        return keep(temporary, foundation::Paths::lastComponent(original));
    });
}

} // namespace Trash
