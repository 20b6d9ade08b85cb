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
    // The browser drops the leading blank; the rest must have been taken as given.
    return profile->httpUserAgent().trimmed() == agent.trimmed();
}

std::string browserUserAgent()
{
    QWebEngineProfile* profile = QWebEngineProfile::defaultProfile();
    if (!profile)
        return {};
    return utf8ToAnsi(profile->httpUserAgent().trimmed().toStdString());
}

}  // namespace rf
