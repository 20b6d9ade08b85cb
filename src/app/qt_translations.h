#pragma once

class QLocale;

namespace rf {

// Installs Qt's own translations for `locale` (dialog buttons, the folder dialog, the edit
// boxes' and the browser's context menus). False when Qt has none for that language.
bool installQtTranslations(const QLocale& locale);

}  // namespace rf
