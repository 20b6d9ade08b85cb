#include "program_window.h"

#include <chrono>
#include <filesystem>

#include <QCheckBox>
#include <QSettings>
#include <QTimer>

#include "app/app_config.h"
#include "app/message_box.h"
#include "app/open_address.h"
#include "batch/batch_session.h"
#include "web/codepage.h"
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
      m_catalogue{m_window->channelList,        m_window->categoryList, m_window->soundList, m_window->appendCheck,
                  m_window->customCategoryEdit, m_window->statusLabel,  appConfig().siteBase}
{
    initDownloadObjects(m_state);
    registerTearDown(m_state);
    m_batch = std::make_unique<Batch>(*m_window, *m_state.downloadEngine);
    m_catalogue.listReplaced = [batch = m_batch.get()] { onSoundListReplaced(*batch); };
    m_batch->describeList = [catalogue = &m_catalogue, window = m_window.get()](BatchSession& session) {
        session.listAddress = catalogue->soundPosition.listAddress;
        session.page = catalogue->soundPosition.pageNumber;
        session.append = window->appendCheck.checked();
    };
    connectEvents(*this);
}

ProgramWindow::~ProgramWindow()
{
    tearDown(m_state);
}

namespace {

// The batch's own settings, beside Data.ini (never in it).
QString batchSettingsPath()
{
    return QString::fromStdString((std::filesystem::path(appConfig().configDir) / "batch.ini").string());
}

// A run the last instance left unfinished is shown again and offered to continue.
void offerSavedRun(ProgramWindow& program)
{
    Batch& batch = program.batch();
    auto saved = openSession(batch, QString::fromStdString(appConfig().dataDir));
    if (!saved)
        return;
    const BatchSession& session = saved->first;
    program.catalogue().soundPosition = {session.listAddress, std::max(1, session.page)};
    program.window().appendCheck.setChecked(session.append);
    const std::string question = utf8ToAnsi("上次的批量下载没有完成（共") + std::to_string(session.rows.size()) +
                                 utf8ToAnsi("首，从第") + std::to_string(saved->second + 1) +
                                 utf8ToAnsi("首起未完成）。是否继续下载？");
    if (messageBox(question, utf8ToAnsi("继续下载"), MessageButtons::YesNo) == kAnswerYes)
        continueSession(batch, saved->second);
    else
        discardSession(batch);
}

}  // namespace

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
    // The batch's options are the user's, kept in the config folder beside the window's placement.
    const std::pair<CheckControl*, QString> options[] = {
        {&window.skipRecordedCheck, QStringLiteral("skipDownloadedBefore")},
        {&window.tagFilesCheck, QStringLiteral("tagFiles")},
        {&window.makeRingtoneCheck, QStringLiteral("makeRingtones")},
    };
    for (const auto& [check, key] : options) {
        {
            QSettings batchSettings(batchSettingsPath(), QSettings::IniFormat);
            check->setChecked(batchSettings.value(key, false).toBool());
        }
        QObject::connect(check->widget(), &QCheckBox::toggled, &window, [key](bool on) {
            QSettings batchSettings(batchSettingsPath(), QSettings::IniFormat);
            batchSettings.setValue(key, on);
        });
    }
    checkForUpdate(config.vendorBase);
    // A renderer is most of a browser view's memory: the views let theirs go a minute after
    // their last page (a batch loads one every interval) and the next page brings one back.
    setHtmlViewIdleRelease(std::chrono::minutes(1));
    // Asked once the window is on screen, so the question has the window behind it.
    QTimer::singleShot(0, &window, [&program] { offerSavedRun(program); });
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
