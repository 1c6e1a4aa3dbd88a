#pragma once

#include "icloud/iCloud.h"

#include <QString>

// Hand-offs of local files into the iCloud component's current folder: the recording screen's
// take, the cloud browsers' downloads and the iCloud Drive import.
//
// A hand-off never replaces a document the mirror did not fetch. A file of the mirror folder
// that is the mirror's copy of a document (MirrorRecord::containerNameOfRow) goes over that
// document while it is still as fetched, the replaced one kept in the trash as a paste keeps
// what it replaces. Anything else goes under its name when the container's folder does not
// hold that name, else under the first free "name n.ext" that no other entry of the local
// folder holds either. A file of the mirror folder of the current folder is then recorded as
// the copy of the document it became, so the mirror's next pass neither fetches it back nor
// replaces anything for it.
class ICloudHandOff {
public:
    ICloudHandOff() = delete;

    // Sends the regular file at localPath (opened now, copied off the main thread, never read
    // into memory) under name. completion, on the main thread, gets the error or nothing; the
    // operation's name checks and availability answer as the component's document saves do.
    static void send(iCloud *cloud, const QString &localPath, const QString &name,
                     iCloud::ErrorCompletion completion = nullptr);
};
