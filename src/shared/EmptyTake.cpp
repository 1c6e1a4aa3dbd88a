/*
 * Moves a take that holds no sound from Documents into the Deleted folder. It first checks that
 * the take is a plain file and not a link, then that it lies in Documents but outside the trash.
 */
#include "shared/EmptyTake.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "platform/media/recording/TakeContents.h"
#include "shared/FixedFolders.h"

#include <QFileInfo>

namespace EmptyTake {

bool moveToTrash(const QString &path)
{
    const QFileInfo take(path);
    const QString folder = take.absolutePath(), documents = FixedFolders::documents();
    // Matching on documents plus '/' keeps a sibling folder such as "/a/Documents2" from passing
    // as inside "/a/Documents".
    const bool inDocuments = folder == documents || folder.startsWith(documents + u'/');
    if (!inDocuments || FixedFolders::isInside(path, FixedFolders::Trash))
        return false;
    const auto &fm = foundation::FileManager::defaultManager();
    const QString trash = FixedFolders::pathOf(FixedFolders::Trash);
    // The trash is a real folder: a link there is replaced, never moved into.
    return fm.ensureRealDirectory(trash)
           && fm.moveItem(path, foundation::Paths::appendingComponent(trash, take.fileName()));
}

bool moveToTrashIfSilent(const QString &path)
{
    const QFileInfo take(path);
    // Because of short-circuiting, a folder or a link is never opened by takeHoldsSound and is
    // never moved.
    return take.isFile() && !take.isSymLink() && !media::takeHoldsSound(path) && moveToTrash(path);
}

} // namespace EmptyTake
