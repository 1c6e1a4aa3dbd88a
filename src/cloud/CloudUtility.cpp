/*
 * Forwards the colour, alert and network checks to the shared Utility helpers and adds two helpers
 * of its own. One turns a byte count into a size text, and the other maps a file extension to an
 * icon name through a table built on first use.
 */
#include "cloud/CloudUtility.h"

#include "platform/ui/look/Image.h"
#include "shared/Utility.h"

#include <QHash>

#include <algorithm>
#include <cstdio>

namespace {

// Templated so that the float and the double entry points share one formatting; the value is
// widened to double only for snprintf.
template <class Real>
QString sizeText(Real bytes)
{
    // A size the service did not give (-1) reads 0 KB.
    const Real megabytes = std::max(Real(0), bytes) / Real(1048576);
    char text[64];
    // For example, 1,572,864 bytes gives 1.5 and reads "1.5 MB", while 524,288 bytes gives 0.5,
    // which times 1024 is 512 and reads "512 KB".
    if (megabytes >= Real(1))
        std::snprintf(text, sizeof text, "%0.1f MB", double(megabytes));
    else
        std::snprintf(text, sizeof text, "%0.0f KB", double(megabytes * Real(1024)));
    return QString::fromLatin1(text);
}

const QHash<QString, QString> &imageTable()
{
    // As a function-local static the table is built on the first lookup only. Its keys are lower
    // case, which matches the lowering done in imageNameForExtension.
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> t;
        for (const char *e : {"doc", "docx", "xl", "pptx", "rtf", "txt", "html", "iwork"})
            t.insert(e, QStringLiteral("cloud_doc"));
        t.insert(QStringLiteral("pdf"), QStringLiteral("cloud_pdf"));
        for (const char *e : {"rar", "cbr", "zip", "archive"})
            t.insert(e, QStringLiteral("cloud_zip"));
        for (const char *e : {"m4a", "caf", "mp3", "wav"})
            t.insert(e, QStringLiteral("cloud_sound"));
        for (const char *e : {"jpeg", "jpg", "png"})
            t.insert(e, QStringLiteral("cloud_img"));
        t.insert(QStringLiteral("mov"), QStringLiteral("cloud_vid"));
        return t;
    }();
    return table;
}

} // namespace

QColor CloudUtility::getColor(const QString &hex)
{
    return Utility::getColor(hex);
}

void CloudUtility::showAlrtWithTitle(const QString &title, const QString &message)
{
    Utility::showAlrtWithTitle(title, message);
}

bool CloudUtility::connectedToNetwork()
{
    return Utility::connectedToNetwork();
}

QString CloudUtility::fileSize(float bytes)
{
    return sizeText(bytes);
}

QString CloudUtility::OneDrivefileSize(double bytes)
{
    return sizeText(bytes);
}

QString CloudUtility::imageNameForExtension(const QString &extension)
{
    return imageTable().value(extension.toLower(), QStringLiteral("cloud_other"));
}

ui::Image CloudUtility::getTheImage(const QString &extension)
{
    return ui::Image::named(imageNameForExtension(extension));
}
