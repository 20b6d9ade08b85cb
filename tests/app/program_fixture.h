#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "demo_site.h"
#include "support/temp_dir.h"
#include "support/worker_wait.h"

namespace rf {
class ProgramWindow;
class MainWindow;
}  // namespace rf

namespace rf::test {

// The program's window as start-up builds it, against a demo site of its own, with
// Data.ini and the default save folder inside a temporary folder. Message boxes are
// answered with OK and recorded ("title|text", UTF-8).
class ProgramFixture {
public:
    explicit ProgramFixture(rf::demo::DemoSiteOptions siteOptions = {});
    ~ProgramFixture();

    // Runs the creation sequence and shows the window. False when the site did not start.
    bool open();
    rf::demo::DemoSite& site() { return m_site; }
    const std::filesystem::path& folder() const { return m_dir.path(); }
    std::string settingsPath() const;
    ProgramWindow& program() { return *m_program; }
    MainWindow& window();
    std::vector<std::string>& messages() { return m_messages; }

    // Requests the sound site received, without the maker's files (which the browser views
    // load in their own time).
    std::vector<std::string> siteRequests() const;

private:
    rf::demo::DemoSite m_site;
    TempDir m_dir;
    std::vector<std::string> m_messages;
    std::vector<std::optional<std::string>> m_savedFolders;
    std::unique_ptr<ProgramWindow> m_program;
};

}  // namespace rf::test
