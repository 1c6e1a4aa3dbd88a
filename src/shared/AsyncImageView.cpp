/*
 * Downloads one URL into a file at a given path through QSaveFile, so the target is replaced only
 * on a successful commit. loadImageFromURL starts a GET request. metaDataChanged opens the file
 * only after a 2xx status. readyRead appends data and reports progress. replyFinished drains the
 * remaining data, checks the length, and then commits or cancels. end clears the reply and the
 * shared running flag, then emits finished.
 */
#include "shared/AsyncImageView.h"

#include <QNetworkReply>
#include <QNetworkRequest>

namespace {
// This is one flag for all instances; a start sets it, and end() or the destructor clears it.
bool s_downloadRunning = false;
} // namespace

bool AsyncImageView::isDownLoadRunning()
{
    return s_downloadRunning;
}

AsyncImageView::AsyncImageView(QObject *parent)
    : QObject(parent)
    , m_progressLabel(std::make_unique<QLabel>())
{
    m_progressLabel->setGeometry(10, 10, 220, 20);
    m_progressLabel->setStyleSheet(QStringLiteral("background: transparent; color: black;"));
    QFont font = m_progressLabel->font();
    font.setPointSizeF(11);
    m_progressLabel->setFont(font);
    m_progressLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

AsyncImageView::~AsyncImageView()
{
    // Disconnecting before abort keeps the finished signal that abort raises from reaching
    // replyFinished on an object being destroyed.
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
        if (m_file)
            m_file->cancelWriting();
        s_downloadRunning = false;
    }
}

void AsyncImageView::loadImageFromURL(const QUrl &url, const QString &path)
{
    // A call made while a download is in progress is ignored, not queued.
    if (m_reply)
        return;
    m_path = path;
    m_expected = -1;
    m_received = 0;
    m_accepted = false;
    QNetworkRequest request(url);
    // The transfer times out after 60000 ms with no bytes moving.
    request.setTransferTimeout(60000);
    // Redirects are followed, but not from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    m_reply = m_network.get(request);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &AsyncImageView::metaDataChanged);
    connect(m_reply, &QNetworkReply::readyRead, this, &AsyncImageView::readyRead);
    connect(m_reply, &QNetworkReply::finished, this, &AsyncImageView::replyFinished);
    s_downloadRunning = true;
}

void AsyncImageView::metaDataChanged()
{
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // metaDataChanged can fire more than once. m_accepted ensures the file is opened only once,
    // and a non-2xx status leaves the reply unaccepted, so its body is discarded.
    if (status < 200 || status > 299 || m_accepted)
        return;
    m_file = std::make_unique<QSaveFile>(m_path);
    if (!m_file->open(QIODevice::WriteOnly)) {
        const QString message = m_file->errorString();
        m_file.reset();
        // Disconnecting first keeps the aborted reply's finished signal from ending this download
        // a second time.
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
        end(false, message);
        return;
    }
    m_accepted = true;
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    // A missing or zero Content-Length gives -1, so the label shows megabytes instead of a
    // percentage.
    m_expected = length.isValid() && length.toLongLong() > 0 ? length.toLongLong() : -1;
}

void AsyncImageView::readyRead()
{
    if (!m_accepted) {
        m_reply->readAll(); // an error page is not the file
        return;
    }
    const QByteArray piece = m_reply->readAll();
    // After a short write, m_received is not advanced, so a known length then fails the check in
    // replyFinished.
    if (m_file->write(piece) != piece.size())
        return; // the write error is reported at the end
    m_received += piece.size();
    // For example, 512 of 2048 bytes shows 25.00 %, while 3145728 bytes of unknown length shows
    // 3.00 MB and reports -1.
    const double percent = m_expected > 0 ? double(m_received) / double(m_expected) * 100.0 : -1.0;
    if (percent >= 0)
        m_progressLabel->setText(QString::asprintf("%.2f %%", percent));
    else
        m_progressLabel->setText(QString::asprintf("%.2f MB", double(m_received) / 1048576.0));
    emit progress(percent, m_expected);
}

void AsyncImageView::replyFinished()
{
    // The reply is kept in a local because end() clears m_reply, and deleteLater leaves the reply
    // readable for the rest of this call.
    QNetworkReply *reply = m_reply;
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || !m_accepted) {
        if (m_file)
            m_file->cancelWriting();
        const QString message = reply->error() != QNetworkReply::NoError ? reply->errorString()
                                                                         : QStringLiteral("HTTP %1").arg(status);
        m_file.reset();
        end(false, message);
        return;
    }
    // Drains any bytes still buffered in the reply before the length check.
    readyRead();
    // For example, 1500 of an expected 2048 bytes is discarded; with an unknown length, any amount
    // is accepted.
    if (m_expected > 0 && m_received != m_expected) {
        m_file->cancelWriting();
        m_file.reset();
        end(false, QStringLiteral("The download was cut short."));
        return;
    }
    // commit moves the temporary file onto the path; on failure, errorString gives the reason.
    const bool ok = m_file->commit();
    const QString message = ok ? QString() : m_file->errorString();
    m_file.reset();
    end(ok, message);
}

void AsyncImageView::end(bool ok, const QString &message)
{
    // Clearing m_reply before the emit lets a slot connected to finished start a new download at
    // once.
    m_reply = nullptr;
    s_downloadRunning = false;
    emit finished(ok, message);
}
