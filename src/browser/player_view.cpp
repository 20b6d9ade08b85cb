#include "player_view.h"

#include <QResizeEvent>
#include <QWebEngineSettings>

#include "browser/player_page.h"
#include "browser/player_stand_in.h"
#include "web/codepage.h"

namespace rf {

PlayerView::PlayerView(QWidget* parent) : QWebEngineView(parent)
{
    // The player starts by itself when autoStart asks for it, as the Flash player did.
    settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    // Until a page's widget takes the focus for it, the view itself has its place in the
    // keyboard's tab order.
    setFocusPolicy(Qt::StrongFocus);
}

void PlayerView::navigate(const std::string& ansiAddress)
{
    if (ansiAddress.empty())
        return;
    const QUrl address(QString::fromStdString(ansiToUtf8(ansiAddress)));
    if (!m_loadedOnce) {
        m_loadedOnce = true;
        setFocusPolicy(Qt::NoFocus);
        page()->setVisible(isVisible());
    }
    if (m_standIn != nullptr) {
        // Kept until the page has drawn, so the strip never shows empty in between.
        PlayerStandIn* standIn = m_standIn;
        m_standIn = nullptr;
        standIn->raise();
        connect(this, &QWebEngineView::loadFinished, standIn, &QObject::deleteLater);
    }
    if (isFlashPlayerAddress(address))
        setHtml(playerPageHtml(address), address);
    else
        setUrl(address);
}

void PlayerView::showIdle(const std::string& ansiAddress)
{
    const QUrl address(QString::fromStdString(ansiToUtf8(ansiAddress)));
    if (ansiAddress.empty() || !isFlashPlayerAddress(address) || playerHasSound(address)) {
        navigate(ansiAddress);
        return;
    }
    if (m_standIn == nullptr)
        m_standIn = new PlayerStandIn(playerBackground(address), this);
    m_standIn->setGeometry(rect());
    m_standIn->show();
    m_standIn->raise();
}

bool PlayerView::showsStandIn() const
{
    return m_standIn != nullptr;
}

// A shown page starts a renderer even with nothing loaded: until the first load the view is
// shown as a plain widget.
void PlayerView::showEvent(QShowEvent* event)
{
    if (m_loadedOnce)
        QWebEngineView::showEvent(event);
    else
        QWidget::showEvent(event);  // NOLINT(bugprone-parent-virtual-call)
}

void PlayerView::hideEvent(QHideEvent* event)
{
    if (m_loadedOnce)
        QWebEngineView::hideEvent(event);
    else
        QWidget::hideEvent(event);  // NOLINT(bugprone-parent-virtual-call)
}

void PlayerView::resizeEvent(QResizeEvent* event)
{
    QWebEngineView::resizeEvent(event);
    for (QObject* child : children()) {
        if (auto* standIn = qobject_cast<PlayerStandIn*>(child))
            standIn->setGeometry(rect());
    }
}

}  // namespace rf
