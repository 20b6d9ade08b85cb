#include "user_agent.h"

#include <QWebEngineProfile>

#include "web/codepage.h"

namespace rf {

bool setBrowserUserAgent(const std::string& ansiText)
{
    QWebEngineProfile* profile = QWebEngineProfile::defaultProfile();
    if (!profile)
        return false;
    const QString agent = QString::fromStdString(ansiToUtf8(ansiText));
    profile->setHttpUserAgent(agent);
    return profile->httpUserAgent() == agent;
}

}  // namespace rf
