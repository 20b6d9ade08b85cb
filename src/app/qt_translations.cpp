/*
 * Loads the qtbase and qtwebengine catalogues for a locale from Qt's own translations folder and
 * installs each one that loads.
 */
#include "qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace rf {

bool installQtTranslations(const QLocale& locale)
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    bool installed = false;
    for (const char* catalogue : {"qtbase", "qtwebengine"}) {
        // Parented to the application, which keeps an installed translator alive; one that fails
        // to load or install is deleted at once.
        auto* translator = new QTranslator(QCoreApplication::instance());
        if (translator->load(locale, QString::fromLatin1(catalogue), QStringLiteral("_"), folder) &&
            QCoreApplication::installTranslator(translator)) {
            installed = true;
        } else {
            delete translator;
        }
    }
    return installed;
}

}  // namespace rf
