#include "player_view.h"

#include <QWebEngineSettings>

#include "browser/player_page.h"
#include "web/codepage.h"

namespace rf {

PlayerView::PlayerView(QWidget* parent) : QWebEngineView(parent)
{
    // The player starts by itself when autoStart asks for it, as the Flash player did.
    settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
}

void PlayerView::navigate(const std::string& ansiAddress)
{
    if (ansiAddress.empty())
        return;
    const QUrl address(QString::fromStdString(ansiToUtf8(ansiAddress)));
    if (isFlashPlayerAddress(address))
        setHtml(playerPageHtml(address), address);
    else
        setUrl(address);
}

}  // namespace rf
