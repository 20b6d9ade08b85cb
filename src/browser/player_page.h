#pragma once
#include <QColor>
#include <QString>
#include <QUrl>

namespace rf {

// True for an address whose path ends in ".swf": the Flash player, which this platform
// replaces by an HTML5 audio page.
bool isFlashPlayerAddress(const QUrl& address);

// The HTML5 player page for a player address, honouring its query parameters: file (the
// audio address), autoStart ("true"), backColor and frontColor (hex colours without '#'),
// songVolume (0-100).
QString playerPageHtml(const QUrl& address);

// True when the player address names a sound to play (its "file" parameter).
bool playerHasSound(const QUrl& address);
// The page's background for a player address (backColor, black by default).
QColor playerBackground(const QUrl& address);

}  // namespace rf
