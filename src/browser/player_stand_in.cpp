#include "player_stand_in.h"

#include <QPainter>
#include <QPainterPath>

namespace rf {

PlayerStandIn::PlayerStandIn(const QColor& background, QWidget* parent)
    : QWidget(parent), m_background(background)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
}

void PlayerStandIn::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_background);
    painter.setRenderHint(QPainter::Antialiasing);
    // The browser's audio controls with nothing loaded: a pale rounded bar holding a play
    // button, the time, an empty track, the volume and the menu.
    const QRectF bar = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = bar.height() / 2;
    QPainterPath outline;
    outline.addRoundedRect(bar, radius, radius);
    painter.fillPath(outline, QColor(0xf1, 0xf3, 0xf4));
}

}  // namespace rf
