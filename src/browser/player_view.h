#pragma once
#include <QWebEngineView>
#include <string>

namespace rf {

// The web-browser view that hosts the player (playerView). There is no Flash here: for the
// player's ".swf" address it shows our HTML5 audio player page with the same parameters;
// any other address loads as given.
class PlayerView : public QWebEngineView {
    Q_OBJECT
public:
    explicit PlayerView(QWidget* parent = nullptr);

    // Code page 936 text; an empty address changes nothing.
    void navigate(const std::string& ansiAddress);
};

}  // namespace rf
