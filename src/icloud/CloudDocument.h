#pragma once

#include "platform/ubiquity/Document.h"

#include <QByteArray>
#include <QUrl>

#include <functional>
#include <memory>

// A document of raw bytes at a URL the caller names (in the container's Documents tree),
// with class operations that create, open and delete one. No current folder, no delegate.
class CloudDocument : public ubiquity::Document {
    Q_OBJECT
public:
    explicit CloudDocument(const QUrl &fileURL);

    // Saves data as a new document and closes it; nothing is reported, and an existing file
    // is left as it is.
    static void createURL(const QUrl &url, const QByteArray &data);
    // Same, telling done (main thread) whether the document was made.
    static void createURL(const QUrl &url, const QByteArray &data, std::function<void(bool created)> done);
    // Shows the spinner (SimpleHUD) while the document opens; on success calls onSuccess
    // with it. The document is closed afterwards, saving what onSuccess changed.
    static void openURL(const QUrl &url, std::function<void(std::shared_ptr<CloudDocument>)> onSuccess);
    // Removes the item on the global queue under file coordination; nothing is reported. Only
    // an item below the container's Documents is removed, never through a link on the way.
    static void deleteURL(const QUrl &url);
    // Same, telling done (main thread) whether the item was removed, and why not.
    static void deleteURL(const QUrl &url, std::function<void(bool removed, const QString &message)> done);

    // Sets new bytes as a change. A document in conflict first drops the other versions, so
    // the next save writes these bytes as the only version.
    void changeData(const QByteArray &data);

    QByteArray data; // null until set or loaded

protected:
    std::optional<QByteArray> contentsForType(const QString &typeName, foundation::FileError *error) override;
    bool loadFromContents(const QByteArray &contents, const QString &typeName, foundation::FileError *error) override;
};
