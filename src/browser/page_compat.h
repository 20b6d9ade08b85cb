#pragma once
#include <QString>

class QWebEnginePage;

namespace rf {

// The old browser's names that the document operations call and Chromium lacks
// (`parentWindow`, `execScript`, `all`/`tags`, `frames`, `selection.createRange`,
// `htmlText`, `pasteHTML`, `createPopup`, `FireEvent`, `Close`, `navigate`, `cells`,
// `item()` without an index ...), defined in our isolated world only: the page's own
// scripts never see them.
QString pageCompatScript();
// Installs the script for the page and every frame in it, at document creation.
void installPageCompat(QWebEnginePage* page);

}  // namespace rf
