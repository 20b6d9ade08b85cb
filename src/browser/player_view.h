#pragma once
#include <QWebEngineView>
#include <string>

namespace rf {

class PlayerStandIn;

// The web-browser view that hosts the player (playerView). There is no Flash here: for the
// player's ".swf" address it shows our HTML5 audio player page with the same parameters;
// any other address loads as given.
class PlayerView : public QWebEngineView {
    Q_OBJECT
public:
    explicit PlayerView(QWidget* parent = nullptr);

    // Code page 936 text; an empty address changes nothing.
    void navigate(const std::string& ansiAddress);
    // Shows the player of an address that carries no sound without a renderer behind it: a
    // drawn stand-in of the same look, until the next navigate. Any other address navigates.
    void showIdle(const std::string& ansiAddress);
    // True while the stand-in shows (nothing has been loaded since showIdle).
    bool showsStandIn() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    PlayerStandIn* m_standIn = nullptr;
    bool m_loadedOnce = false;
};

}  // namespace rf
