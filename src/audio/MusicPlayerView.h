#pragma once

#include "platform/ui/navigation/ViewController.h"

#include <QString>

// The player of one recording.
class MusicPlayerView : public ui::ViewController {
    Q_OBJECT
public:
    // interfaceName: "MusicPlayerView" or "MusicPlayerView_ipad".
    explicit MusicPlayerView(const QString &interfaceName = QStringLiteral("MusicPlayerView"),
                             QObject *parent = nullptr);

    QString strSong() const { return m_strSong; }
    void setStrSong(const QString &name) { m_strSong = name; setTitle(name); }
    QString strSongPath() const { return m_strSongPath; }
    void setStrSongPath(const QString &path) { m_strSongPath = path; }
    QString nibName() const { return m_nibName; }

protected:
    void loadView() override;

private:
    QString m_nibName;
    QString m_strSong;
    QString m_strSongPath;
};
