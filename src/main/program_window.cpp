#include "program_window.h"

#include <chrono>
#include <filesystem>

#include <QCheckBox>
#include <QLineEdit>
#include <QSettings>
#include <QTimer>

#include "app/app_config.h"
#include "app/message_box.h"
#include "app/open_address.h"
#include "batch/batch_session.h"
#include "web/codepage.h"
#include "batch/batch.h"
#include "main/batch_window.h"
#include "batch/batch_queue.h"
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
    m_batch = std::make_unique<BatchWindow>(*m_window, *m_state.downloadEngine, BatchConfig{appConfig().dataDir});
    m_catalogue.listReplaced = [batch = &m_batch->batch()] { batch->listReplaced(); };
    // The album of a tagged file: the name of the category the list came from, when it came
    // from the category list (a typed address has none).
    m_batch->batch().albumName = [catalogue = &m_catalogue, window = m_window.get()] {
        const ListControl& categories = window->categoryList;
        for (int row = 0; row < categories.rowCount(); ++row)
            if (categories.cell(row, 1) == catalogue->soundPosition.listAddress)
                return categories.cell(row, 0);
        return std::string();
    };
    m_batch->batch().describeList = [catalogue = &m_catalogue, window = m_window.get()](BatchSession& session) {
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

Batch& ProgramWindow::batch()
{
    return m_batch->batch();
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
    auto saved = batch.openSession(QString::fromStdString(appConfig().dataDir));
    if (!saved)
        return;
    const BatchSession& session = saved->first;
    program.catalogue().soundPosition = {session.listAddress, std::max(1, session.page)};
    program.window().appendCheck.setChecked(session.append);
    const std::string question = utf8ToAnsi("上次的批量下载没有完成（共") + std::to_string(session.rows.size()) +
                                 utf8ToAnsi("首，从第") + std::to_string(saved->second + 1) +
                                 utf8ToAnsi("首起未完成）。是否继续下载？");
    // Answering 否 drops the unfinished run, so Enter continues it.
    if (messageBox(question, utf8ToAnsi("继续下载"), MessageButtons::YesNo, kAnswerYes) == kAnswerYes)
        batch.continueSession(saved->second);
    else
        batch.discardSession();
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
    // So is the interval: a run continued after a restart goes on at the pace it had.
    {
        QSettings batchSettings(batchSettingsPath(), QSettings::IniFormat);
        const QString interval = batchSettings.value(QStringLiteral("interval")).toString();
        if (queueIntervalSeconds(interval.toStdString()))
            window.intervalEdit.setText(interval.toStdString());
    }
    QObject::connect(window.intervalEdit.widget(), &QLineEdit::textChanged, &window, [](const QString& text) {
        if (!queueIntervalSeconds(text.toStdString()))
            return;
        QSettings batchSettings(batchSettingsPath(), QSettings::IniFormat);
        batchSettings.setValue(QStringLiteral("interval"), text.trimmed());
    });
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
