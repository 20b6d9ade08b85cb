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
#include "ringtone/conversion_queue.h"
#include "web/codepage.h"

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

// The list's columns: name, page address, status and its hidden reason.
constexpr int kNameColumn = 1;
constexpr int kAddressColumn = 2;
constexpr int kStatusColumn = 3;
constexpr int kReasonColumn = 4;

const std::string& statusConverting()
{
    static const std::string text = utf8ToAnsi(kConvertingStatus);
    return text;
}

// Rows may be deleted or moved while a conversion runs: the row is found again by its name and
// page address, as the batch finds its row in flight.
int findRow(const MainWindow& window, const std::string& name, const std::string& address)
{
    for (int row = 0; row < window.soundList.rowCount(); ++row) {
        if (window.soundList.cell(row, kAddressColumn) == address && window.soundList.cell(row, kNameColumn) == name)
            return row;
    }
    return -1;
}

void makeRingtones(MainWindow& window, const std::function<std::string(int32_t)>& savedFileOfRow)
{
    for (const int row : window.soundList.selectedRows()) {
        const std::string path = savedFileOfRow(row);
        if (path.empty() || window.soundList.cell(row, kStatusColumn) == statusConverting())
            continue;
        const std::string name = window.soundList.cell(row, kNameColumn);
        const std::string address = window.soundList.cell(row, kAddressColumn);
        const std::string status = window.soundList.cell(row, kStatusColumn);
        window.soundList.setCell(row, kStatusColumn, statusConverting());
        QPointer<MainWindow> target(&window);
        conversionQueueOf(window).add(
            path, ansiToUtf8(name), [target, name, address, status](const RingtoneResult& result) {
                if (!target)
                    return;
                MainWindow& w = *target;
                const int at = findRow(w, name, address);
                if (at >= 0 && w.soundList.cell(at, kStatusColumn) == statusConverting()) {
                    w.soundList.setCell(at, kStatusColumn, status);
                    const std::string note = utf8ToAnsi(ringtoneFailureNote(result.reason));
                    if (!result.made)
                        w.soundList.setCell(at, kReasonColumn, note);
                    else if (w.soundList.cell(at, kReasonColumn).rfind(utf8ToAnsi(ringtoneFailureNote({})), 0) == 0)
                        w.soundList.setCell(at, kReasonColumn, {});  // an earlier try's note no longer holds
                }
                w.statusLabel.setCaption(result.made ? utf8ToAnsi("已生成 iPhone 铃声 " + result.path)
                                                     : utf8ToAnsi(ringtoneFailureNote(result.reason)));
            });
    }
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

void onMakeRingtoneMenuItemSelected(MainWindow& window, const std::function<std::string(int32_t)>& savedFileOfRow)
{
    runHandler(HandlerKey::Ringtone, [&window, savedFileOfRow] { makeRingtones(window, savedFileOfRow); });
}

void onPlayTimerTick(MainWindow& window)
{
    runPageReadingHandler(HandlerKey::PlayTick, [&window] { playTick(window); });
}

}  // namespace rf
