#pragma once
#include <QColor>
#include <QWidget>

namespace rf {

// What the player page draws while it has no sound, painted by the widget itself: the strip
// looks the same before the first play without a browser renderer behind it.
class PlayerStandIn : public QWidget {
    Q_OBJECT
public:
    PlayerStandIn(const QColor& background, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_background;
};

}  // namespace rf
