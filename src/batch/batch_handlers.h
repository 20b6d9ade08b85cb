#pragma once
#include <cstdint>
#include <string>

#include <QString>
#include <cstdint>
#include <optional>

namespace rf {

struct Batch;
struct BatchSession;

// The batch queue, the single-sound download and the progress and speed display: the
// window's handlers.
void onStartButtonClicked(Batch& batch);
void onStopButtonClicked(Batch& batch);
// The sound list's "retry failed" command: a run over only the rows that failed, in order.
void onRetryFailedSelected(Batch& batch);
// The UTF-8 path of the file a sound row was saved to, when it is on disk (the newest the
// record holds for the row's page, so "name (2).mp3" too; else the row's own name in the
// save folder); empty when there is none.
std::string savedFileOfRow(Batch& batch, int32_t row);
void onDownloadSingleButtonClicked(Batch& batch);
void onResolveTimerTick(Batch& batch);
void onProgressTimerTick(Batch& batch);
void onSpeedTimerTick(Batch& batch);
void onQueueTimerTick(Batch& batch);
// The catalogue put a new list in place (or opened one): the next row is the first.
void onSoundListReplaced(Batch& batch);

// Takes the session kept in `folder` (the user's data folder). A saved list with rows not done
// is put back in the sound list and given back, with the row to continue at; nothing when
// there is none (or another instance keeps it; a damaged file is set aside and said).
std::optional<std::pair<BatchSession, int32_t>> openSession(Batch& batch, const QString& folder);
// Continues the saved run at `firstRow`: the program's partial files in the save folder are
// removed first, then the run starts as the start button would.
void continueSession(Batch& batch, int32_t firstRow);
// The user declined to continue: the list stays, the saved session goes.
void discardSession(Batch& batch);

}  // namespace rf
