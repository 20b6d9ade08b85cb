/*
 * Builds a script that gives each document the old browser's DOM names, and registers it with a
 * page. pageCompatScript only turns the embedded source into a QString. installPageCompat wraps
 * that source in a QWebEngineScript that runs as each document is created, in the main frame and
 * in every subframe, inside the world that kBridgeWorld names. The script sets a flag on the
 * window, so a second run in the same window does nothing. It adds a name only where the prototype
 * lacks an own property of that name, so a member the browser already defines is kept.
 */
#include "page_compat.h"

#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include "browser/page_bridge.h"

namespace rf {
namespace {

// Added names are configurable, and methods are also writable, so later code can still replace
// them. The list helper returns plain arrays that also answer item(), as the old collections did:
// table.cells gathers each row's cells in row order, and tags('TD') keeps the entries whose
// tagName matches in any case. FireEvent('onclick') dispatches a bubbling, cancelable "click"
// event and returns dispatchEvent's answer. It returns false at once when the name lacks the "on"
// prefix or the element has no such handler property.
const char* const kCompatSource = R"JS(
(function () {
  if (window.__rfCompat) return;
  window.__rfCompat = true;
  var define = function (proto, name, desc) {
    if (!proto || Object.prototype.hasOwnProperty.call(proto, name)) return;
    desc.configurable = true;
    Object.defineProperty(proto, name, desc);
  };
  var getter = function (proto, name, get) { define(proto, name, {get: get}); };
  var method = function (proto, name, fn) { define(proto, name, {value: fn, writable: true}); };
  // An array that also answers the collection method "item".
  var list = function (array) {
    array.item = function (i) { return this[arguments.length ? i : 0]; };
    return array;
  };

  // item() without an index gives the first entry, as the old collections did.
  [NodeList, HTMLCollection, HTMLAllCollection].forEach(function (type) {
    var own = type.prototype.item;
    if (typeof own !== 'function') return;
    type.prototype.item = function (i) { return own.call(this, arguments.length ? i : 0); };
  });
  var tags = function (name) {
    var wanted = String(name).toLowerCase();
    return list(Array.prototype.filter.call(this, function (e) {
      return String(e.tagName).toLowerCase() === wanted;
    }));
  };
  method(HTMLCollection.prototype, 'tags', tags);
  method(HTMLAllCollection.prototype, 'tags', tags);

  getter(Element.prototype, 'all', function () { return this.getElementsByTagName('*'); });
  getter(Element.prototype, 'document', function () { return this.ownerDocument; });
  getter(HTMLTableElement.prototype, 'cells', function () {
    var cells = [];
    for (var r = 0; r < this.rows.length; ++r)
      for (var c = 0; c < this.rows[r].cells.length; ++c) cells.push(this.rows[r].cells[c]);
    return list(cells);
  });
  method(Element.prototype, 'FireEvent', function (name, template) {
    var handler = String(name).toLowerCase();
    if (handler.slice(0, 2) !== 'on' || !(handler in this)) return false;
    return this.dispatchEvent(new Event(handler.slice(2), {bubbles: true, cancelable: true}));
  });

  getter(Document.prototype, 'parentWindow', function () { return this.defaultView; });
  getter(Document.prototype, 'frames', function () {
    var w = this.defaultView, frames = [];
    if (w) for (var i = 0; i < w.frames.length; ++i) frames.push(w.frames[i]);
    return list(frames);
  });
  method(Document.prototype, 'Close', function () { this.close(); });
  getter(Document.prototype, 'selection', function () {
    var doc = this;
    return {
      // With nothing selected the range is the empty one at the end of the body, where
      // the old browser's empty range stood.
      createRange: function () {
        var selection = doc.getSelection(), range;
        if (selection && selection.rangeCount > 0) {
          range = selection.getRangeAt(0);
        } else {
          var root = doc.body || doc.documentElement;
          if (!root) return null;
          range = doc.createRange();
          range.selectNodeContents(root);
          range.collapse(false);
        }
        return {
          get Text() { return range.toString(); },
          get text() { return range.toString(); },
          get htmlText() {
            var holder = doc.createElement('div');
            holder.appendChild(range.cloneContents());
            return holder.innerHTML;
          },
          pasteHTML: function (html) {
            range.deleteContents();
            range.insertNode(range.createContextualFragment(String(html)));
          }
        };
      }
    };
  });

  // The window of a frame is told by its element's id as well as its name.
  getter(Window.prototype, 'id', function () {
    var element = this.frameElement;
    return element ? element.id : '';
  });
  method(Window.prototype, 'navigate', function (address) { this.location.href = String(address); });
  // A script element always runs in the page's main world, where the page's own scripts
  // live; only JavaScript runs here.
  method(Window.prototype, 'execScript', function (code, language) {
    var lang = String(language === undefined ? 'JScript' : language).toLowerCase();
    if (lang !== 'jscript' && lang !== 'javascript') return;
    var doc = this.document, script = doc.createElement('script');
    script.text = String(code);
    (doc.head || doc.documentElement || doc).appendChild(script);
    script.remove();
  });
})();
)JS";

}  // namespace

QString pageCompatScript()
{
    // The source is embedded as UTF-8 text, so it is decoded the same way.
    return QString::fromUtf8(kCompatSource);
}

void installPageCompat(QWebEnginePage* page)
{
    QWebEngineScript script;
    // The name lets this script be told apart from others in the page's collection.
    script.setName(QStringLiteral("rfPageCompat"));
    script.setSourceCode(pageCompatScript());
    // At document creation the names exist before any later script in the same world can call
    // them.
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    // The world must match the one the bridge scripts use, or their calls would not see these
    // names.
    script.setWorldId(kBridgeWorld);
    // Frames need the names as well, since frame windows are reached through frames, id and
    // navigate.
    script.setRunsOnSubFrames(true);
    // The collection applies the script to documents created after the insert.
    page->scripts().insert(script);
}

}  // namespace rf
