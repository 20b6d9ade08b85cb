#pragma once
#include <QPoint>

namespace rf {

class MainWindow;

// The sound list's menu and playback: the window's handlers.
void onSoundListRightButtonPressed(MainWindow& window, const QPoint& globalPos);
void onPlayMenuItemSelected(MainWindow& window);
void onDeleteMenuItemSelected(MainWindow& window);
void onClearMenuItemSelected(MainWindow& window);
void onPlayTimerTick(MainWindow& window);

}  // namespace rf
