#pragma once
#include <QString>
#include <QVariant>

class QWebEnginePage;

namespace rf {

// Our script in every page keeps the page's objects that C++ holds in a table of numbered
// references; each page load starts a new table with a new nonce, so a reference from an
// earlier page never reaches an object of a later one.
QString pageBridgeScript();
// Installs the script into the page's scripts so it runs at document creation.
void installPageBridge(QWebEnginePage* page);

// The world our scripts run in: isolated from the page's own scripts, sharing its DOM.
constexpr unsigned kBridgeWorld = 1;

// Runs `body` as the body of a function that has the table as `R`, and waits in a nested
// event loop (no user input) up to timeoutMs for its value. An invalid QVariant when the
// page is gone, the script threw or no answer came in time.
QVariant runBridgeScript(QWebEnginePage* page, const QString& body, int timeoutMs);
// Runs a script in the page's main world, where the page's own scripts live, and waits the
// same way for it to finish. False when the page is gone or no answer came in time.
bool runPageScript(QWebEnginePage* page, const QString& script, int timeoutMs);
// Runs `body` the same way without waiting for an answer.
void postBridgeScript(QWebEnginePage* page, const QString& body);

}  // namespace rf
