#pragma once

#include <QByteArray>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QSaveFile>
#include <QUrl>

#include <memory>

// Downloads one URL into a file. Only a 2xx answer is written, streamed into a temporary file
// that replaces the target when complete (QSaveFile); a failure or a cut answer writes nothing.
// isDownLoadRunning is set while one runs and cleared at every end.
class AsyncImageView : public QObject {
    Q_OBJECT
public:
    explicit AsyncImageView(QObject *parent = nullptr);
    ~AsyncImageView() override; // cancels a running download

    void loadImageFromURL(const QUrl &url, const QString &path);

    QLabel *progressLabel() const { return m_progressLabel.get(); }
    static bool isDownLoadRunning();

signals:
    // percent is -1 while the length is unknown (indeterminate progress).
    void progress(double percent, qint64 expectedLength);
    // ok: the file is in place. Otherwise message says what went wrong.
    void finished(bool ok, const QString &message);

private:
    void metaDataChanged();
    void readyRead();
    void replyFinished();
    void end(bool ok, const QString &message);

    std::unique_ptr<QLabel> m_progressLabel;
    QNetworkAccessManager m_network;
    QPointer<QNetworkReply> m_reply;
    std::unique_ptr<QSaveFile> m_file;
    QString m_path;
    qint64 m_expected = -1;
    qint64 m_received = 0;
    bool m_accepted = false;
};
