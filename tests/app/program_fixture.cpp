#include "program_fixture.h"

#include "app/app_config.h"
#include "app/main_window.h"
#include "app/message_box.h"
#include "main/program_window.h"
#include "web/codepage.h"

namespace rf::test {

ProgramFixture::ProgramFixture(rf::demo::DemoSiteOptions siteOptions) : m_site(std::move(siteOptions)) {}

ProgramFixture::~ProgramFixture()
{
    waitForWorkers();
    m_program.reset();
    setMessageBoxHandler({});
    m_site.stop();
}

std::string ProgramFixture::settingsPath() const
{
    return (m_dir.path() / "Data.ini").string();
}

MainWindow& ProgramFixture::window()
{
    return m_program->window();
}

bool ProgramFixture::open()
{
    if (!m_site.start())
        return false;
    AppConfig& config = appConfig();
    config.siteBase = m_site.baseUrl();
    config.vendorBase = m_site.baseUrl();
    config.settingsPath = settingsPath();
    config.defaultSaveDir = utf8ToAnsi((m_dir.path() / "Music" / "LS").string() + "/");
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
        if (target.rfind("/ls/", 0) != 0 && target.rfind("/favicon", 0) != 0)
            requests.push_back(target);
    }
    return requests;
}

}  // namespace rf::test
