/*
 * Runs scripts in a browser page and waits for their answers in a nested event loop. The bridge
 * source keeps, per page, a table on window in the isolated world that maps numbered ids to
 * objects behind a random nonce. installPageBridge injects it at document creation, and wrap also
 * prepends it to every bridge script, so the table exists either way.
 */
#include "page_bridge.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEnginePage>
#include <memory>

namespace rf {
namespace {

// Example on a fresh table: encode(5) gives {t:'n',v:5}, encode(Infinity) gives {t:'n',v:0}, and
// encode(document) gives {t:'o',v:1} after putting the document under id 1.
const char* const kBridgeSource = R"JS(
if (!window.__rfBridge) {
  window.__rfBridge = {
    nonce: Math.random().toString(36).slice(2) + Date.now().toString(36),
    next: 1,
    objects: new Map(),
    put: function (o) { var id = this.next++; this.objects.set(id, o); return id; },
    get: function (nonce, id) {
      if (nonce !== this.nonce || !this.objects.has(id)) throw new Error('stale reference');
      return this.objects.get(id);
    },
    release: function (nonce, id) { if (nonce === this.nonce) this.objects.delete(id); },
    encode: function (v) {
      var k = typeof v;
      // document.all is an object that calls itself undefined.
      if (k === 'undefined' && v !== undefined) return { t: 'o', v: this.put(v) };
      if (v === null || v === undefined) return { t: 'u' };
      if (k === 'string') return { t: 's', v: v };
      if (k === 'number') return { t: 'n', v: isFinite(v) ? v : 0 };
      if (k === 'boolean') return { t: 'b', v: v };
      if (k === 'bigint') return { t: 'n', v: Number(v) };
      if (k === 'object' || k === 'function') return { t: 'o', v: this.put(v) };
      return { t: 's', v: String(v) };
    },
    decode: function (a) {
      if (!a || a.t === 'u') return undefined;
      if (a.t === 'o') return this.get(this.nonce, a.v);
      return a.v;
    }
  };
}
)JS";

// Held by shared_ptr in both the caller and the callback, so a callback that arrives after a
// timeout still writes to live memory.
struct Wait {
    QVariant value;
    bool done = false;
    QEventLoop* loop = nullptr;
};

QString wrap(const QString& body)
{
    return QStringLiteral("(function(){") + QString::fromUtf8(kBridgeSource) +
           QStringLiteral("var R = window.__rfBridge; try {") + body +
           QStringLiteral("} catch (e) { return null; } })()");
}

// Runs the source in the world and waits in a nested event loop (no user input) up to
// timeoutMs for its value.
std::shared_ptr<Wait> runAndWait(QWebEnginePage* page, const QString& source, unsigned world, int timeoutMs)
{
    auto wait = std::make_shared<Wait>();
    page->runJavaScript(source, world, [wait](const QVariant& value) {
        wait->value = value;
        wait->done = true;
        // The loop is set only while waiting; a callback outside the wait just records the value.
        if (wait->loop)
            wait->loop->quit();
    });
    if (!wait->done) {
        QEventLoop loop;
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        // A destroyed page ends the wait at once instead of at the timeout.
        QObject::connect(page, &QObject::destroyed, &loop, &QEventLoop::quit);
        wait->loop = &loop;
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        // Cleared before the local loop goes out of scope, so a late callback never quits a
        // destroyed loop.
        wait->loop = nullptr;
    }
    return wait;
}

}  // namespace

QString pageBridgeScript()
{
    return QString::fromUtf8(kBridgeSource);
}

void installPageBridge(QWebEnginePage* page)
{
    QWebEngineScript script;
    script.setName(QStringLiteral("rfPageBridge"));
    script.setSourceCode(pageBridgeScript());
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(kBridgeWorld);
    script.setRunsOnSubFrames(false);
    page->scripts().insert(script);
}

QVariant runBridgeScript(QWebEnginePage* page, const QString& body, int timeoutMs)
{
    if (!page)
        return {};
    const auto wait = runAndWait(page, wrap(body), kBridgeWorld, timeoutMs);
    // On a timeout the callback has not run, so the result is an invalid QVariant.
    return wait->done ? wait->value : QVariant();
}

bool runPageScript(QWebEnginePage* page, const QString& script, int timeoutMs)
{
    if (!page)
        return false;
    // Only whether an answer came counts; its value is dropped.
    return runAndWait(page, script, QWebEngineScript::MainWorld, timeoutMs)->done;
}

void postBridgeScript(QWebEnginePage* page, const QString& body)
{
    if (page)
        page->runJavaScript(wrap(body), kBridgeWorld);
}

}  // namespace rf
