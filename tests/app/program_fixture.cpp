/*
 * Runs the program against a demo site of its own, inside a temporary folder. The constructor
 * points the user-folder variables at that folder. open() starts the site, aims the configuration
 * at it and the folder, records message boxes and makes the window. The destructor puts everything
 * back. Call window() only after open() has returned true.
 */
#include "program_fixture.h"

#include <cstdlib>

#include "app/app_config.h"
#include "app/main_window.h"
#include "app/message_box.h"
#include "main/program_window.h"
#include "web/codepage.h"

namespace rf::test {

namespace {

// The variables redirected per fixture; m_savedFolders holds their old values in this same order.
const char* const kUserFolders[] = {"XDG_CONFIG_HOME", "XDG_DATA_HOME"};

}  // namespace

// The program keeps a session, a record and its window's place in the user's folders: each
// fixture gets folders of its own, so no test continues another's run or finds its record.
ProgramFixture::ProgramFixture(rf::demo::DemoSiteOptions siteOptions) : m_site(std::move(siteOptions))
{
    for (const char* name : kUserFolders) {
        // An unset variable is kept as nullopt, so the destructor unsets it rather than setting it
        // to an empty value.
        const char* old = std::getenv(name);
        m_savedFolders.emplace_back(old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name, (m_dir.path() / name).c_str(), 1);
    }
}

ProgramFixture::~ProgramFixture()
{
    // Workers finish before the program they use is freed; the site stops last, once nothing can
    // still request from it.
    waitForWorkers();
    m_program.reset();
    setMessageBoxHandler({});
    m_site.stop();
    for (size_t i = 0; i < m_savedFolders.size(); ++i) {
        if (m_savedFolders[i])
            ::setenv(kUserFolders[i], m_savedFolders[i]->c_str(), 1);
        else
            ::unsetenv(kUserFolders[i]);
    }
}

std::string ProgramFixture::settingsPath() const
{
    return (m_dir.path() / "Data.ini").string();
}

MainWindow& ProgramFixture::window()
{
    // m_program is null until open() succeeds.
    return m_program->window();
}

bool ProgramFixture::open()
{
    if (!m_site.start())
        return false;
    AppConfig& config = appConfig();
    config.siteBase = m_site.baseUrl();
    config.vendorBase = m_site.baseUrl();
    config.configDir = m_dir.path().string();
    config.settingsPath = settingsPath();
    config.dataDir = (m_dir.path() / "data").string();
    config.defaultSaveDir = utf8ToAnsi((m_dir.path() / "Music" / "LS").string() + "/");
    // Each box is answered OK without showing and stored as "title|text" in UTF-8, so a test can
    // check that no box came up.
    setMessageBoxHandler([this](const std::string& text, const std::string& title, MessageButtons) {
        m_messages.push_back(ansiToUtf8(title) + "|" + ansiToUtf8(text));
        return kAnswerOk;
    });
    m_program = std::make_unique<ProgramWindow>();
    onWindowCreated(*m_program);
    m_program->window().show();
    return true;
}

std::vector<std::string> ProgramFixture::siteRequests() const
{
    std::vector<std::string> requests;
    for (const std::string& target : m_site.requestLog()) {
        // Requests whose path starts with "/ls/" or "/favicon" are left out.
        if (target.rfind("/ls/", 0) != 0 && target.rfind("/favicon", 0) != 0)
            requests.push_back(target);
    }
    return requests;
}

}  // namespace rf::test
