#include "audio/MusicPlayerView.h"

#include "shared/PlaceholderView.h"

MusicPlayerView::MusicPlayerView(const QString &interfaceName, QObject *parent)
    : ui::ViewController(parent), m_nibName(interfaceName)
{
}

void MusicPlayerView::loadView()
{
    setView(makePlaceholderView(this, m_strSong));
}
