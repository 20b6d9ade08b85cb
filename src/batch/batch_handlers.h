#pragma once

namespace rf {

class MainWindow;

// The batch queue, the single-sound download and the progress and speed display: the
// window's handlers.
void onStartButtonClicked(MainWindow& window);
void onStopButtonClicked(MainWindow& window);
void onDownloadSingleButtonClicked(MainWindow& window);
void onResolveTimerTick(MainWindow& window);
void onProgressTimerTick(MainWindow& window);
void onSpeedTimerTick(MainWindow& window);
void onQueueTimerTick(MainWindow& window);

}  // namespace rf
