#include "player_handlers.h"

#include <QMenu>
#include <memory>
#include <vector>

#include "app/app_config.h"
#include "app/handler_gate.h"
#include "app/main_window.h"
#include "browser/audio_page_reader.h"
#include "browser/html_view.h"
#include "browser/player_view.h"
#include "playback.h"

namespace rf {
namespace {

// Playing reads the sound's page in a hidden view of its own: a batch reading its row's page
// in pageView at the same moment must not be handed the played page, nor the reverse. The
// view and its reader belong to the window, made on first use.
AudioPageReader& reader(MainWindow& window)
{
    auto* instance = window.findChild<AudioPageReader*>(QStringLiteral("playPageReader"));
    if (!instance) {
        QWidget* parent = window.pageView->parentWidget();
        auto* view = new HtmlView(parent);
        view->setObjectName(QStringLiteral("playPageView"));
        view->setGeometry(window.pageView->geometry());
        view->setVisible(window.pageView->isVisibleTo(parent));
        instance = new AudioPageReader(view, *window.playTimer.widget(), view);
        instance->setObjectName(QStringLiteral("playPageReader"));
    }
    return *instance;
}

void playSelected(MainWindow& window)
{
    const std::string address = window.soundList.cell(window.soundList.selection(), 2);
    if (address.empty())
        return;
    QPointer<MainWindow> target(&window);
    reader(window).read(address, [target](const AudioPageResult& result) {
        if (!target)
            return;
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
    runHandler(HandlerKey::Menu, [&window, globalPos] { window.soundMenu->popup(globalPos); });
}

void onPlayMenuItemSelected(MainWindow& window)
{
    runHandler(HandlerKey::Play, [&window] { playSelected(window); });
}

void onDeleteMenuItemSelected(MainWindow& window)
{
    runHandler(HandlerKey::Delete, [&window] {
        // Several rows may be selected; the last goes first, so the others keep their places.
        const std::vector<int> rows = window.soundList.selectedRows();
        for (auto row = rows.rbegin(); row != rows.rend(); ++row)
            window.soundList.deleteRow(*row);
    });
}

void onClearMenuItemSelected(MainWindow& window)
{
    runHandler(HandlerKey::Clear, [&window] { window.soundList.deleteAll(); });
}

void onPlayTimerTick(MainWindow& window)
{
    runPageReadingHandler(HandlerKey::PlayTick, [&window] { playTick(window); });
}

}  // namespace rf
