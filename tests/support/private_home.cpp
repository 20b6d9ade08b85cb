// Linked into every test program: before main runs, HOME and the XDG folders point into a
// fresh temporary folder, removed at exit. Whatever a test, the program under test or a
// child process they start writes there stays out of the developer's home. The caller's
// display goes too: the tests draw offscreen, and a display would only make the browser inside
// them try to start a session bus, which a CI machine never does.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace {

class PrivateHome {
public:
    PrivateHome()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "ringfetch-home-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            // Running on in the real home is what this file exists to prevent.
            std::fprintf(stderr, "cannot make a home folder from %s: %s\n", pattern.c_str(), std::strerror(errno));
            std::abort();
        }
        m_path = pattern;
        m_owner = getpid();
        setenv("HOME", m_path.c_str(), 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        for (const auto& [variable, folder] :
             {std::pair{"XDG_CONFIG_HOME", ".config"}, std::pair{"XDG_DATA_HOME", ".local/share"},
              std::pair{"XDG_STATE_HOME", ".local/state"}, std::pair{"XDG_CACHE_HOME", ".cache"}}) {
            const std::filesystem::path path = m_path / folder;
            std::error_code error;
            std::filesystem::create_directories(path, error);
            setenv(variable, path.c_str(), 1);
        }
    }
    ~PrivateHome()
    {
        // A forked child that exits normally must not take its parent's home with it.
        if (getpid() != m_owner)
            return;
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }

private:
    std::filesystem::path m_path;
    pid_t m_owner = 0;
};

// Made before any other static object of the program, so none of them sees the real home.
[[gnu::init_priority(101)]] PrivateHome g_privateHome;

}  // namespace
