/*
 * Reads the embedded style sheet once into a static cache and sets it on a window.
 */
#include "skin.h"

#include <QFile>
#include <QString>
#include <QWidget>

// Outside any namespace, as the resource system requires.
static void initSkinResource()
{
    Q_INIT_RESOURCE(skin);
}

namespace rf {
namespace {
QString& skinText()
{
    static QString text;
    return text;
}
}  // namespace

bool loadSkin()
{
    // A cached text skips the read; an empty or unreadable resource leaves the cache empty, so
    // later calls try again.
    if (!skinText().isEmpty())
        return true;
    initSkinResource();
    QFile file(QStringLiteral(":/skin/ringfetch.qss"));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    skinText() = QString::fromUtf8(file.readAll());
    return !skinText().isEmpty();
}

void applySkin(QWidget& mainWindow)
{
    if (loadSkin())
        mainWindow.setStyleSheet(skinText());
}

}  // namespace rf
