#include "player_stand_in.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace rf {

PlayerStandIn::PlayerStandIn(const QColor& background, QWidget* parent) : QWidget(parent), m_background(background)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
}

// The browser's audio controls with nothing loaded, as they draw in a 22-pixel strip: a pale
// rounded bar holding a greyed play button, "0:00 / 0:00", an empty track, a greyed speaker
// and the menu's three dots.
void PlayerStandIn::paintEvent(QPaintEvent* /*event*/)
{
    const qreal w = width();
    const qreal h = height();
    QPainter painter(this);
    painter.fillRect(rect(), m_background);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);

    QPainterPath bar;
    bar.addRoundedRect(QRectF(0, 0, w, h), h / 2, h / 2);
    painter.fillPath(bar, QColor(0xf1, 0xf3, 0xf4));

    const QColor greyed(0xa9, 0xaa, 0xab);
    const qreal mid = h / 2;
    painter.setBrush(greyed);
    const QPointF play[] = {{22, mid - 5.5}, {22, mid + 5.5}, {31, mid}};
    painter.drawPolygon(play, 3);

    QFont font = painter.font();
    font.setPixelSize(15);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    painter.setFont(font);
    painter.setPen(QColor(0x1f, 0x20, 0x20));
    const QRectF timeBox(47, 0, 100, h);
    QRectF drawn;
    painter.drawText(timeBox, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("0:00 / 0:00"), &drawn);
    painter.setPen(Qt::NoPen);

    const qreal trackLeft = std::max<qreal>(138, drawn.right() + 16);
    const qreal trackRight = w - 90;
    if (trackRight > trackLeft) {
        painter.setBrush(QColor(0xc1, 0xc3, 0xc3));
        painter.drawRoundedRect(QRectF(trackLeft, mid - 2, trackRight - trackLeft, 4), 2, 2);
    }

    // The speaker: a box and a cone, then one sound wave.
    const qreal sx = w - 66;
    painter.setBrush(greyed);
    const QPointF cone[] = {{sx, mid - 3},     {sx + 3.5, mid - 3}, {sx + 8, mid - 7},
                            {sx + 8, mid + 7}, {sx + 3.5, mid + 3}, {sx, mid + 3}};
    painter.drawPolygon(cone, 6);
    QPen wave(greyed, 1.8);
    painter.setPen(wave);
    painter.setBrush(Qt::NoBrush);
    painter.drawArc(QRectF(sx + 4, mid - 6, 10, 12), -60 * 16, 120 * 16);
    painter.setPen(Qt::NoPen);

    painter.setBrush(Qt::black);
    const qreal dx = w - 26.5;
    for (qreal dy : {-5.5, 0.0, 5.0})
        painter.drawEllipse(QPointF(dx, mid + dy), 1.6, 1.6);
}

}  // namespace rf
