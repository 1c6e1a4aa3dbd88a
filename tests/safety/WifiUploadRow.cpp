// The WiFi page's upload as a row of the table: a browser's multipart POST, served in this
// process while a client thread sends it.
#include "SafetyTable.h"

#include "../platform/net/RawHttpClient.h"
#include "platform/net/FileTransferServer.h"
#include "wifi/WifiTransfer.h"

namespace safety {

namespace {

// 8 MiB of upload content, also the row's byte count, which sets the half-way kill point and the
// room left on a full disk.
constexpr qint64 kUpload = 8 << 20;

QByteArray uploadRequest(const QByteArray &fileName, const QByteArray &content)
{
    // The multipart body is built by hand: one part named newfile with the file name and content;
    // Content-Length is taken from the finished body so the server reads exactly that many bytes.
    const QByteArray body = "--XyZ\r\nContent-Disposition: form-data; name=\"newfile\"; filename=\"" + fileName
                            + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + content + "\r\n--XyZ--\r\n";
    return "POST /files HTTP/1.1\r\nHost: h\r\nContent-Type: multipart/form-data; boundary=XyZ\r\nContent-Length: "
           + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

} // namespace

Row wifiUploadRow()
{
    // The set-up writes one recording, Take.wav, which the upload must leave as it was; on a full
    // disk the message is checked for "#failed=" rather than "space".
    return {
        "WiFi upload",
        false,
        [](const Home &h) { writeFile(h.doc("Take.wav"), noise(1 << 16, 11)); },
        [](const Home &) {
            WifiTransfer transfer;
            net::FileTransferServer server;
            // Port 0 lets the system choose; the port in use is read back after start.
            server.setPort(0);
            server.setListenAddress(QHostAddress::LocalHost);
            server.setDelegate(&transfer, &transfer);
            QString error;
            if (!server.start(&error))
                return Outcome{false, error};
            const quint16 port = server.listeningPort();
            const QByteArray request = uploadRequest("Upload.wav", noise(kUpload, 12));
            const nettest::Response answer = nettest::whileServing([&] {
                nettest::RawHttpClient client;
                client.connect(port);
                client.send(request);
                // The answer is read with a 60000 ms limit.
                return client.read(60000);
            });
            const QByteArray location = answer.header("Location");
            // Only a 302 redirect to "/" counts as success; any other status or target fails with
            // both in the message, such as "the page was sent to /x (500)".
            if (answer.status != 302 || location != "/")
                return Outcome{
                    false,
                    QStringLiteral("the page was sent to %1 (%2)").arg(QString::fromUtf8(location)).arg(answer.status)};
            return Outcome{true, QString()};
        },
        {"D/Take.wav", "D/Upload.wav"},
        kUpload,
        "#failed="};
}

} // namespace safety
