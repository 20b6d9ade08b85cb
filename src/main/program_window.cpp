#include "program_window.h"

#include <chrono>

#include "app/app_config.h"
#include "app/open_address.h"
#include "batch/batch.h"
#include "batch/batch_handlers.h"
#include "browser/browser_document.h"
#include "browser/html_view.h"
#include "browser/player_view.h"
#include "browser/user_agent.h"
#include "catalogue/category_list.h"
#include "catalogue/channel_list.h"
#include "catalogue/catalogue_pages.h"
#include "event_routing.h"
#include "app/main_window.h"
#include "app/save_directory.h"
#include "app/skin.h"
#include "app/update_check.h"

namespace rf {

ProgramWindow::ProgramWindow()
    : m_window(std::make_unique<MainWindow>(appConfig().siteBase)),
      m_catalogue{m_window->channelList,  m_window->categoryList,       m_window->soundList,
                  m_window->appendCheck,  m_window->customCategoryEdit, m_window->statusLabel,
                  appConfig().siteBase}
{
    initDownloadObjects(m_state);
    registerTearDown(m_state);
    m_batch = std::make_unique<Batch>(*m_window, *m_state.downloadEngine);
    m_catalogue.listReplaced = [batch = m_batch.get()] { onSoundListReplaced(*batch); };
    connectEvents(*this);
}

ProgramWindow::~ProgramWindow()
{
    tearDown(m_state);
}

void onWindowCreated(ProgramWindow& program)
{
    MainWindow& window = program.window();
    Catalogue& catalogue = program.catalogue();
    const AppConfig& config = appConfig();

    applySkin(window);
    // A document's shellOpen opens its target the way the program opens addresses.
    setShellOpener(openAddress);
    // The first category page is the channel page itself, fetched without a page parameter.
    catalogue.categoryPosition = {config.siteBase + kChannelPagePath, 1};
    loadChannelList(catalogue);
    loadCategoryPage(catalogue, catalogue.categoryPosition.listAddress);
    restoreSaveDirectory(window.saveDirEdit, config.settingsPath, config.defaultSaveDir);
    checkForUpdate(config.vendorBase);
    // A renderer is most of a browser view's memory: the views let theirs go a minute after
    // their last page (a batch loads one every interval) and the next page brings one back.
    setHtmlViewIdleRelease(std::chrono::minutes(1));
    // The browser views are made once the window has first been painted; the agent is set
    // then, as reaching the browser's profile starts the browser.
    window.whenViewsReady([&window, vendorBase = config.vendorBase] {
        setBrowserUserAgent(kBrowserUserAgent);
        // Loaded for its request alone, never read.
        window.statsView->navigateAndRelease(vendorBase + "/ls/tj.htm");
        window.playerView->showIdle(vendorBase + "/ls/swf/VuriVe3Varidu.swf");
    });
}

}  // namespace rf
