#pragma once

namespace rf {

struct Batch;

// The batch queue, the single-sound download and the progress and speed display: the
// window's handlers.
void onStartButtonClicked(Batch& batch);
void onStopButtonClicked(Batch& batch);
void onDownloadSingleButtonClicked(Batch& batch);
void onResolveTimerTick(Batch& batch);
void onProgressTimerTick(Batch& batch);
void onSpeedTimerTick(Batch& batch);
void onQueueTimerTick(Batch& batch);
// The catalogue put a new list in place (or opened one): the next row is the first.
void onSoundListReplaced(Batch& batch);

}  // namespace rf
