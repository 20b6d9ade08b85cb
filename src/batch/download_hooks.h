#pragma once
#include <QPoint>

namespace rf {

class MainWindow;

// The window's download, playback and sound-list menu events. Event routing calls these;
// download_hooks_default.cpp implements them as doing nothing, and the download side
// brings its own implementation (src/app/download_hooks.cmake) in its place.
void onStartButtonClicked(MainWindow& window);
void onStopButtonClicked(MainWindow& window);
void onDownloadSingleButtonClicked(MainWindow& window);
void onSoundListRightButtonPressed(MainWindow& window, const QPoint& globalPos);
void onPlayMenuItemSelected(MainWindow& window);
void onDeleteMenuItemSelected(MainWindow& window);
void onClearMenuItemSelected(MainWindow& window);
void onResolveTimerTick(MainWindow& window);
void onPlayTimerTick(MainWindow& window);
void onProgressTimerTick(MainWindow& window);
void onSpeedTimerTick(MainWindow& window);
void onQueueTimerTick(MainWindow& window);

}  // namespace rf
