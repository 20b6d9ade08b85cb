/*
 * Wires the main window's buttons, lists, menu items, edit boxes and timers to the handler
 * functions of the catalogue, the batch window, the player and the folder helpers. The handlers
 * capture raw pointers to the catalogue, window and batch window reached through ProgramWindow.
 * Every connection uses the window as its context object, so Qt drops the connections when the
 * window is destroyed. Qt does not merge duplicate connections, so a second call would run each
 * handler twice per event.
 */
#include "event_routing.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>

#include <algorithm>
#include <filesystem>
#include <QPushButton>
#include <QTimer>

#include "app/app_config.h"
#include "catalogue/category_list.h"
#include "catalogue/sound_list.h"
#include "player/player_handlers.h"
#include "main/batch_window.h"
#include "app/folder_chooser.h"
#include "app/main_window.h"
#include "app/open_folder.h"
#include "program_window.h"
#include "app/report_list_widget.h"

namespace rf {

void connectEvents(ProgramWindow& program)
{
    MainWindow& w = program.window();
    Catalogue* c = &program.catalogue();
    MainWindow* win = &w;
    BatchWindow* b = &program.batchWindow();

    // Shorthands for the two most common shapes: a button's clicked signal and a timer's timeout,
    // both with the window as context.
    const auto onClick = [win](ButtonControl& button, auto handler) {
        QObject::connect(button.widget(), &QPushButton::clicked, win, handler);
    };
    const auto onTick = [win](TimerControl& timer, auto handler) {
        QObject::connect(timer.widget(), &QTimer::timeout, win, handler);
    };

    // Catalogue.
    QObject::connect(w.channelList.widget(), &ReportListWidget::doubleClicked, win,
                     [c] { onChannelDoubleClicked(*c); });
    // Double-clicking a channel or a category opens it; Enter on the same lists is wired below to
    // the same handlers.
    QObject::connect(w.categoryList.widget(), &ReportListWidget::doubleClicked, win,
                     [c] { onCategoryDoubleClicked(*c); });
    onClick(w.prevCategoryPageButton, [c] { onPrevCategoryPageClicked(*c); });
    onClick(w.nextCategoryPageButton, [c] { onNextCategoryPageClicked(*c); });
    onClick(w.fetchSoundsButton, [c] { onFetchSoundsClicked(*c); });
    onClick(w.prevSoundPageButton, [c] { onPrevSoundPageClicked(*c); });
    onClick(w.nextSoundPageButton, [c] { onNextSoundPageClicked(*c); });

    // Save directory.
    onClick(w.chooseDirButton, [win] { onChooseDirButtonClicked(*win, appConfig().settingsPath); });
    // Choosing the folder is wired just above with the settings path; this button only opens the
    // current one.
    onClick(w.openDirButton, [win] { onOpenDirButtonClicked(*win); });

    // Download, playback and the sound list's menu.
    onClick(w.startButton, [b] { onStartButtonClicked(*b); });
    // Stop is not blocked behind a start; each button has its own HandlerKey in the batch window's
    // handlers.
    onClick(w.stopButton, [b] { onStopButtonClicked(*b); });
    onClick(w.downloadSingleButton, [b] { onDownloadSingleButtonClicked(*b); });
    QObject::connect(w.soundList.widget(), &ReportListWidget::rightButtonPressed, win,
                     [win](const QPoint& pos) { onSoundListRightButtonPressed(*win, pos); });
    QObject::connect(w.playMenuItem, &QAction::triggered, win, [win] { onPlayMenuItemSelected(*win); });
    QObject::connect(w.deleteMenuItem, &QAction::triggered, win, [win] { onDeleteMenuItemSelected(*win); });
    QObject::connect(w.clearMenuItem, &QAction::triggered, win, [win] { onClearMenuItemSelected(*win); });
    // "打开所在目录" is offered for a row whose file is in the save folder.
    const auto selectedFile = [win, b] { return b->batch().savedFileOfRow(win->soundList.selection()); };
    // Maps a row to its saved file through the batch; an empty string means the row has no file in
    // the save folder.
    const auto fileOfRow = [b](int32_t row) { return b->batch().savedFileOfRow(row); };
    // Runs each time the menu opens. Open-folder shows only when the selected row has a file, and
    // make-ringtone shows when any selected row has one. For example, if rows 2 and 5 are selected
    // and only row 5 has a file, make-ringtone shows.
    QObject::connect(w.soundMenu, &QMenu::aboutToShow, win, [win, selectedFile, fileOfRow] {
        win->openFileFolderMenuItem->setVisible(!selectedFile().empty());
        const std::vector<int> rows = win->soundList.selectedRows();
        win->makeRingtoneMenuItem->setVisible(
            std::any_of(rows.begin(), rows.end(), [&](int row) { return !fileOfRow(row).empty(); }));
    });
    // The handler is given fileOfRow so that it can look up each selected row itself.
    QObject::connect(w.makeRingtoneMenuItem, &QAction::triggered, win,
                     [win, fileOfRow] { onMakeRingtoneMenuItemSelected(*win, fileOfRow); });
    // Looks the file up again when the item is triggered rather than reusing the result from when
    // the menu opened; an empty path does nothing.
    QObject::connect(w.openFileFolderMenuItem, &QAction::triggered, win, [selectedFile] {
        const std::string path = selectedFile();
        if (!path.empty())
            openFolder(std::filesystem::path(path).parent_path().string());
    });
    QObject::connect(w.retryFailedMenuItem, &QAction::triggered, win, [b] { onRetryFailedSelected(*b); });
    // The resolve tick drives the batch's page reader, while the play tick goes to the player's
    // handler with the window.
    onTick(w.resolveTimer, [b] { onResolveTimerTick(*b); });
    onTick(w.playTimer, [win] { onPlayTimerTick(*win); });
    onTick(w.progressTimer, [b] { onProgressTimerTick(*b); });
    onTick(w.speedTimer, [b] { onSpeedTimerTick(*b); });
    onTick(w.queueTimer, [b] { onQueueTimerTick(*b); });

    // Keyboard: Enter in a box does what its button does, Enter on a list row what a
    // double-click does; Delete on the sound list deletes as its menu does.
    const auto onReturn = [win](EditControl& edit, auto handler) {
        // The same handler runs for the box's Enter as for its button, so both paths share one
        // handler key.
        QObject::connect(edit.widget(), &QLineEdit::returnPressed, win, handler);
    };
    onReturn(w.customCategoryEdit, [c] { onFetchSoundsClicked(*c); });
    onReturn(w.singleUrlEdit, [b] { onDownloadSingleButtonClicked(*b); });
    // Enter on a list row does the same as a double-click on it.
    QObject::connect(w.channelList.widget(), &ReportListWidget::returnPressed, win,
                     [c] { onChannelDoubleClicked(*c); });
    QObject::connect(w.categoryList.widget(), &ReportListWidget::returnPressed, win,
                     [c] { onCategoryDoubleClicked(*c); });
    // The Delete key on the sound list goes through the same handler as the menu's delete item.
    QObject::connect(w.soundList.widget(), &ReportListWidget::deletePressed, win,
                     [win] { onDeleteMenuItemSelected(*win); });
}

}  // namespace rf
