#pragma once
#include <QPoint>

#include <cstdint>
#include <functional>
#include <string>

namespace rf {

class MainWindow;

// The sound list's menu and playback: the window's handlers.
void onSoundListRightButtonPressed(MainWindow& window, const QPoint& globalPos);
void onPlayMenuItemSelected(MainWindow& window);
void onDeleteMenuItemSelected(MainWindow& window);
void onClearMenuItemSelected(MainWindow& window);
void onPlayTimerTick(MainWindow& window);
// "生成 iPhone 铃声": each selected row whose file `savedFileOfRow` finds (a UTF-8 path, "" for
// none) gets a ringtone beside it, one conversion at a time off the window's thread. The row
// shows "转换中" meanwhile, then its status before; a failure's reason goes to its tooltip.
void onMakeRingtoneMenuItemSelected(MainWindow& window, const std::function<std::string(int32_t row)>& savedFileOfRow);

}  // namespace rf
