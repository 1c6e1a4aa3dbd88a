#pragma once
// A recorded message as a mail reader sees it (Python's email package): headers, body, and each
// attachment's type, file name, decoded bytes and, for a zip archive, its entry names.
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

namespace testsupport {

inline QJsonObject parseMessage(const QString &path)
{
    const char *script = R"(
import email, email.policy, json, sys, base64, io, zipfile
with open(sys.argv[1], "rb") as f:
    m = email.message_from_binary_file(f, policy=email.policy.default)
body = m.get_body(preferencelist=("plain", "html"))
def attachment(a):
    data = a.get_payload(decode=True)
    out = {"type": a.get_content_type(), "name": a.get_filename(), "data": base64.b64encode(data).decode()}
    if (a.get_filename() or "").endswith(".zip"):
        out["entries"] = sorted(zipfile.ZipFile(io.BytesIO(data)).namelist())
    return out
out = {"subject": str(m["subject"]), "to": str(m["to"] or ""), "cc": str(m["cc"] or ""), "from": str(m["from"]),
       "date": str(m["date"]), "body": body.get_content() if body else "", "bodyType": body.get_content_type() if body else "",
       "attachments": [attachment(a) for a in m.iter_attachments()],
       "defects": len(m.defects)}
print(json.dumps(out))
)";
    QProcess p;
    p.start(QFile::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3", {"-c", script, path});
    EXPECT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

} // namespace testsupport
