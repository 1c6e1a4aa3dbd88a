/*
 * Builds a complete mail in MIME form and streams it into a device. writeMimeMessage writes the
 * headers and the quoted-printable text part in one write, then each attachment as its own base64
 * part, and ends with the closing boundary. File attachments are read in blocks, so a large file
 * is never held whole in memory. The helpers shape header values: line breaks become spaces,
 * non-ASCII text goes into encoded words, and names go into quoted or percent-encoded parameters.
 * A failed write or read stops at once, leaving what was already written in the device.
 */
#include "platform/ui/mail/MimeMessage.h"

#include <QFile>
#include <QLocale>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>

namespace ui {

namespace {

// Anything up to 0x7e passes, control characters included.
bool isAscii(const QString &s)
{
    for (QChar c : s) {
        if (c.unicode() > 0x7e)
            return false;
    }
    return true;
}

QString oneLine(QString s)
{
    s.replace(QRegularExpression(QStringLiteral("[\\r\\n\\t]+")), QStringLiteral(" "));
    return s;
}

// An RFC 2047 encoded word (several when long) for a header value that is not plain ASCII.
QByteArray headerText(const QString &value)
{
    const QString line = oneLine(value);
    // ASCII longer than 900 characters is encoded too, which spreads it over folded lines.
    if (isAscii(line) && line.size() <= 900)
        return line.toLatin1();
    QByteArray out;
    QByteArray chunk;
    // Whole characters per word, at most 45 bytes (60 in base64) each.
    for (int i = 0; i < line.size();) {
        // A surrogate pair is taken as one character, so no UTF-8 sequence is split across two
        // words.
        const int len = line[i].isHighSurrogate() && i + 1 < line.size() ? 2 : 1;
        const QByteArray bytes = line.mid(i, len).toUtf8();
        // Each word is 72 characters: 10 of prefix, 60 of base64 and 2 of suffix. Example: 50 "é"
        // (100 bytes) make words of 44, 44 and 12 bytes, because a 2-byte character that would
        // pass 45 starts the next word.
        if (chunk.size() + bytes.size() > 45) {
            out += (out.isEmpty() ? "" : "\r\n ") + QByteArray("=?UTF-8?B?") + chunk.toBase64() + "?=";
            chunk.clear();
        }
        chunk += bytes;
        i += len;
    }
    if (!chunk.isEmpty())
        out += (out.isEmpty() ? "" : "\r\n ") + QByteArray("=?UTF-8?B?") + chunk.toBase64() + "?=";
    return out;
}

QByteArray quotedPrintable(const QString &text)
{
    QString normalized = text;
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QByteArray out;
    // Each line ends in CRLF, including an empty one after a final newline; a lone CR stays in the
    // text and is encoded as "=0D".
    for (const QString &lineText : normalized.split(u'\n')) {
        const QByteArray line = lineText.toUtf8();
        QByteArray encoded;
        int column = 0;
        for (int i = 0; i < line.size(); ++i) {
            const auto c = uchar(line[i]);
            // A space or tab that ends a line is encoded, so "a " becomes "a=20"; "=" always
            // becomes "=3D".
            const bool trailingSpace = (c == ' ' || c == '\t') && i == line.size() - 1;
            QByteArray piece;
            if ((c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !trailingSpace))
                piece = QByteArray(1, char(c));
            else
                piece = "=" + QByteArray::number(c, 16).toUpper().rightJustified(2, '0');
            // A soft break "=" keeps every line at 76 characters or fewer, and never splits an
            // "=XX" sequence.
            if (column + piece.size() > 75) {
                encoded += "=\r\n";
                column = 0;
            }
            encoded += piece;
            column += int(piece.size());
        }
        out += encoded + "\r\n";
    }
    return out;
}

QByteArray percentEncoded(const QString &s)
{
    // Also encodes ' ( ) *, leaving only letters, digits and - . _ ~ bare, as RFC 2231 values
    // allow.
    return QUrl::toPercentEncoding(s, QByteArray(), QByteArray("'()*"));
}

QByteArray quotedAscii(const QString &s)
{
    QByteArray q = oneLine(s).toLatin1();
    q.replace('\\', "\\\\").replace('"', "\\\"");
    return '"' + q + '"';
}

// name="..." and filename="..." parameters, with RFC 2231 forms for names that are not ASCII.
QByteArray nameParameter(const char *key, const QString &name)
{
    if (isAscii(name))
        return QByteArray(key) + '=' + quotedAscii(name);
    return QByteArray(key) + "*=UTF-8''" + percentEncoded(name);
}

QByteArray mimeType(const QString &type)
{
    static const QRegularExpression valid(QStringLiteral("^[A-Za-z0-9!#$&^_.+-]+/[A-Za-z0-9!#$&^_.+-]+$"));
    // A type with parameters, spaces or line breaks, such as "text/plain; charset=x", fails the
    // pattern and becomes application/octet-stream.
    return valid.match(type).hasMatch() ? type.toLatin1() : QByteArray("application/octet-stream");
}

QByteArray addresses(const QStringList &list)
{
    QStringList clean;
    for (const QString &a : list)
        clean << oneLine(a);
    return headerText(clean.join(QStringLiteral(", ")));
}

bool writeBase64(QIODevice &out, const QByteArray &data)
{
    // 57 input bytes give one base64 line of 76 characters.
    for (qsizetype i = 0; i < data.size(); i += 57) {
        if (out.write(data.mid(i, 57).toBase64() + "\r\n") < 0)
            return false;
    }
    return true;
}

} // namespace

bool writeMimeMessage(QIODevice &out, const MailMessage &message, const QString &from, const QDateTime &date,
                      QString *error)
{
    const auto fail = [error](const QString &message) {
        if (error)
            *error = message;
        return false;
    };
    // A random 64-bit number in base 36 gives a boundary that the text is unlikely to contain.
    const QByteArray boundary = "=_murmelo_" + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
    QByteArray head;
    head += "From: " + headerText(from) + "\r\n";
    if (!message.toRecipients.isEmpty())
        head += "To: " + addresses(message.toRecipients) + "\r\n";
    if (!message.ccRecipients.isEmpty())
        head += "Cc: " + addresses(message.ccRecipients) + "\r\n";
    if (!message.bccRecipients.isEmpty())
        head += "Bcc: " + addresses(message.bccRecipients) + "\r\n";
    head += "Subject: " + headerText(message.subject) + "\r\n";
    // The offset is in minutes: -16200 seconds gives -270, written "-0430". The C locale keeps day
    // and month names in English whatever the user's locale.
    const int offset = date.offsetFromUtc() / 60;
    head += "Date: " + QLocale::c().toString(date, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss ")).toLatin1()
            + (offset < 0 ? "-" : "+") + QByteArray::number(qAbs(offset) / 60).rightJustified(2, '0')
            + QByteArray::number(qAbs(offset) % 60).rightJustified(2, '0') + "\r\n";
    head += "Message-ID: <" + QByteArray::number(QRandomGenerator::global()->generate64(), 36) + "@murmelo.invalid>\r\n";
    head += "MIME-Version: 1.0\r\n";
    head += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    head += "--" + boundary + "\r\n";
    head += QByteArray("Content-Type: text/") + (message.bodyIsHtml ? "html" : "plain") + "; charset=UTF-8\r\n";
    head += "Content-Transfer-Encoding: quoted-printable\r\n\r\n";
    head += quotedPrintable(message.body);
    if (out.write(head) < 0)
        return fail(QStringLiteral("The message could not be written."));

    for (const MailAttachment &a : message.attachments) {
        QByteArray part = "--" + boundary + "\r\n";
        part += "Content-Type: " + mimeType(a.mimeType) + "; " + nameParameter("name", a.fileName) + "\r\n";
        part += "Content-Disposition: attachment; " + nameParameter("filename", a.fileName) + "\r\n";
        part += "Content-Transfer-Encoding: base64\r\n\r\n";
        if (out.write(part) < 0)
            return fail(QStringLiteral("The message could not be written."));
        if (a.filePath.isEmpty()) {
            if (!writeBase64(out, a.data))
                return fail(QStringLiteral("The message could not be written."));
            continue;
        }
        QFile file(a.filePath);
        if (!file.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("The attachment “%1” could not be read.").arg(a.fileName));
        // Blocks of a multiple of 57 bytes keep the base64 lines whole.
        while (!file.atEnd()) {
            // Each read is 57 × 16384 = 933888 bytes. An empty block with an error means the read
            // failed; an empty block without one is followed by atEnd ending the loop.
            const QByteArray block = file.read(57 * 16384);
            if (block.isEmpty() && file.error() != QFile::NoError)
                return fail(QStringLiteral("The attachment “%1” could not be read.").arg(a.fileName));
            if (!writeBase64(out, block))
                return fail(QStringLiteral("The message could not be written."));
        }
    }
    if (out.write("--" + boundary + "--\r\n") < 0)
        return fail(QStringLiteral("The message could not be written."));
    return true;
}

} // namespace ui
