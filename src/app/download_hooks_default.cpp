/*
 * Gives every download hook of the window an empty body, so the start, stop and single-download
 * buttons, the sound list's menu and the timers do nothing with these definitions.
 */
#include "download_hooks.h"

namespace rf {

void onStartButtonClicked(MainWindow&) {}
void onStopButtonClicked(MainWindow&) {}
void onDownloadSingleButtonClicked(MainWindow&) {}
void onSoundListRightButtonPressed(MainWindow&, const QPoint&) {}
void onPlayMenuItemSelected(MainWindow&) {}
void onDeleteMenuItemSelected(MainWindow&) {}
void onClearMenuItemSelected(MainWindow&) {}
void onResolveTimerTick(MainWindow&) {}
void onPlayTimerTick(MainWindow&) {}
void onProgressTimerTick(MainWindow&) {}
void onSpeedTimerTick(MainWindow&) {}
void onQueueTimerTick(MainWindow&) {}

}  // namespace rf
