#include "player_handlers.h"

#include <QMenu>
#include <memory>
#include <vector>

#include "app/app_config.h"
#include "app/app_state.h"
#include "app/handler_gate.h"
#include "app/main_window.h"
#include "audio_page_reader.h"
#include "browser/html_view.h"
#include "browser/player_view.h"
#include "playback.h"

namespace rf {
namespace {

enum Key { kMenu = 100, kPlay, kDelete, kClear, kPlayTick };

// Playing reads the sound's page in a hidden view of its own: a batch reading its row's page
// in pageView at the same moment must not be handed the played page, nor the reverse.
AudioPageReader& reader(MainWindow& window)
{
    static QPointer<AudioPageReader> instance;
    if (!instance) {
        QWidget* parent = window.pageView->parentWidget();
        auto* view = new HtmlView(parent);
        view->setObjectName(QStringLiteral("playPageView"));
        view->setGeometry(window.pageView->geometry());
        view->setVisible(window.pageView->isVisibleTo(parent));
        instance = new AudioPageReader(view, window.playTimer, view);
    }
    return *instance;
}

void playSelected(MainWindow& window)
{
    const std::string address = window.soundList.cell(window.soundList.selection(), 2);
    appState().audioSource.clear();
    if (address.empty())
        return;
    QPointer<MainWindow> target(&window);
    reader(window).read(address, [target](const AudioPageResult& result) {
        if (!target)
            return;
        appState().audioSource = result.audioAddress;
        if (!result.found) {
            target->statusLabel.setCaption(result.reason);
            return;
        }
        target->playerView->navigate(playerAddress(appConfig().vendorBase, result.audioAddress));
    });
}

void playTick(MainWindow& window)
{
    reader(window).poll();
}

}  // namespace

void onSoundListRightButtonPressed(MainWindow& window, const QPoint& globalPos)
{
    runHandler(kMenu, [&window, globalPos] { window.soundMenu->popup(globalPos); });
}

void onPlayMenuItemSelected(MainWindow& window)
{
    runHandler(kPlay, [&window] { playSelected(window); });
}

void onDeleteMenuItemSelected(MainWindow& window)
{
    runHandler(kDelete, [&window] {
        // Several rows may be selected; the last goes first, so the others keep their places.
        const std::vector<int> rows = window.soundList.selectedRows();
        for (auto row = rows.rbegin(); row != rows.rend(); ++row)
            window.soundList.deleteRow(*row);
    });
}

void onClearMenuItemSelected(MainWindow& window)
{
    runHandler(kClear, [&window] { window.soundList.deleteAll(); });
}

void onPlayTimerTick(MainWindow& window)
{
    runPageReadingHandler(kPlayTick, [&window] { playTick(window); });
}

}  // namespace rf
