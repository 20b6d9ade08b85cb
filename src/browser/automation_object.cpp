/*
 * Wraps a live JavaScript object of a page as an entry in the page-side table R, keyed by a nonce
 * and an id, and runs every property read, write and method call as a short script through the
 * page bridge. runOperation packs the nonce, id, name and encoded arguments into a JSON payload,
 * looks the object up with R.get, runs one of the operation snippets and decodes the {ok, r}
 * answer into an AutomationValue. Copies share one Reference, and the last copy to go posts
 * R.release. Text is converted between the ANSI code page and UTF-8 at the boundary, and the typed
 * getters coerce the decoded variant.
 */
#include "automation_object.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QVariantMap>
#include <QWebEnginePage>
#include <cmath>
#include <limits>

#include "browser/page_bridge.h"
#include "web/codepage.h"

namespace rf {

// One page-side table entry, shared by every copy of an AutomationObject; the QPointer goes null
// when the page is destroyed.
struct AutomationObject::Reference {
    QPointer<QWebEnginePage> page;
    std::string nonce;
    int64_t id = 0;

    // Runs when the last copy goes away; a destroyed page has no table left, so nothing is posted
    // then.
    ~Reference()
    {
        if (!page)
            return;
        // The payload is serialised as JSON, so the nonce reaches the script as a literal; %1
        // appears twice in the script and both refer to this one object.
        QJsonObject payload{{"n", QString::fromStdString(nonce)}, {"i", double(id)}};
        postBridgeScript(page, QStringLiteral("R.release(%1.n, %1.i);")
                                   .arg(QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact))));
    }
};

namespace {

QString fromAnsi(const std::string& text)
{
    return QString::fromStdString(ansiToUtf8(text));
}

std::string toAnsi(const QString& text)
{
    return utf8ToAnsi(text.toStdString());
}

// Tags each value for R.decode: u nothing, s text, n number, b bool, o object. An int32 goes out
// as a plain number. An object gets a placeholder entry with id 0, which runOperation replaces
// with the real nonce and id.
QJsonObject encodeArg(const AutomationValue& value)
{
    return std::visit(
        [](const auto& v) -> QJsonObject {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return {{"t", "u"}};
            else if constexpr (std::is_same_v<T, std::string>)
                return {{"t", "s"}, {"v", fromAnsi(v)}};
            else if constexpr (std::is_same_v<T, int32_t> || std::is_same_v<T, double>)
                return {{"t", "n"}, {"v", double(v)}};
            else if constexpr (std::is_same_v<T, bool>)
                return {{"t", "b"}, {"v", v}};
            else
                return {{"t", "o"}, {"n", "stale"}, {"v", 0}};
        },
        value);
}

// An integral value below 1e15 prints with no decimal point (42.0 gives "42"). Any other value
// uses up to 17 significant digits (3.5 gives "3.5", 1e15 gives "1e+15").
std::string numberText(double v)
{
    if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e15)
        return std::to_string(static_cast<long long>(v));
    return QString::number(v, 'g', 17).toStdString();
}

}  // namespace

bool AutomationObject::isEmpty() const
{
    return !m_ref;
}

void AutomationObject::clear()
{
    m_ref.reset();
}

bool AutomationObject::sameReference(const AutomationObject& other) const
{
    // Compares shared pointers, so copies match, but two separate lookups of the same page object
    // do not; sameObject checks that case.
    return m_ref == other.m_ref;
}

// A null page or a non-positive id gives an empty object; id 0 is what items() sends for null
// entries.
AutomationObject AutomationObject::fromPage(QWebEnginePage* page, const std::string& nonce, int64_t id)
{
    AutomationObject object;
    if (!page || id <= 0)
        return object;
    object.m_ref = std::make_shared<Reference>();
    object.m_ref->page = page;
    object.m_ref->nonce = nonce;
    object.m_ref->id = id;
    return object;
}

namespace {

// Runs one operation on the referenced object; `op` sees P (payload), o (the object) and
// the table R, and returns {ok, r}. Returns the decoded result or nothing.
struct CallResult {
    bool ok = false;
    AutomationValue value;
};

// Any failure leaves ok false and the value as monostate, which the typed getters turn into their
// empty results.
CallResult runOperation(const std::shared_ptr<AutomationObject::Reference>& ref, const char* op,
                        const std::string& name, const std::vector<AutomationValue>& args)
{
    CallResult result;
    if (!ref || !ref->page)
        return result;
    QJsonArray encodedArgs;
    for (const AutomationValue& arg : args) {
        QJsonObject encoded = encodeArg(arg);
        if (const auto* object = std::get_if<AutomationObject>(&arg)) {
            // The object's page and nonce must match, or the page rejects the reference.
            const AutomationObject::Reference* argRef = object->reference();
            // An empty object argument, or one from another page, fails the whole call before
            // anything is sent.
            if (!argRef || argRef->page != ref->page)
                return result;
            encoded = {{"t", "o"}, {"n", QString::fromStdString(argRef->nonce)}, {"v", double(argRef->id)}};
        }
        encodedArgs.append(encoded);
    }
    const QJsonObject payload{
        {"n", QString::fromStdString(ref->nonce)}, {"i", double(ref->id)}, {"k", fromAnsi(name)}, {"a", encodedArgs}};
    const QString body =
        QStringLiteral("var P = %1; var o = R.get(P.n, P.i); %2")
            .arg(QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact)), QString::fromUtf8(op));
    const QVariant answer = runBridgeScript(ref->page, body, AutomationObject::kCallTimeoutMs);
    const QVariantMap map = answer.toMap();
    // A timeout or a missing answer yields an invalid QVariant whose map is empty, so "ok" reads
    // false.
    if (!map.value(QStringLiteral("ok")).toBool())
        return result;
    result.ok = true;
    const QVariantMap r = map.value(QStringLiteral("r")).toMap();
    const QString type = r.value(QStringLiteral("t")).toString();
    const QVariant v = r.value(QStringLiteral("v"));
    // Numbers always come back as double, never as int32. An object result shares the caller's
    // page and nonce. An unknown or missing tag leaves monostate even though ok is true.
    if (type == QLatin1String("s"))
        result.value = toAnsi(v.toString());
    else if (type == QLatin1String("n"))
        result.value = v.toDouble();
    else if (type == QLatin1String("b"))
        result.value = v.toBool();
    else if (type == QLatin1String("o"))
        result.value = AutomationObject::fromPage(ref->page, ref->nonce, v.toLongLong());
    return result;
}

// Object(o) wraps primitive values so that "in" also works on strings and numbers, and inherited
// properties count as present.
const char* const kGetOp = "if (!(P.k in Object(o))) return {ok: false};"
                           "return {ok: true, r: R.encode(o[P.k])};";
// The property's function is called with o as this only when arguments are given; with none, the
// function itself is returned.
const char* const kGetWithOp = "if (!(P.k in Object(o))) return {ok: false};"
                               "var v = o[P.k];"
                               "if (P.a.length && typeof v === 'function')"
                               "  v = v.apply(o, P.a.map(function (a) { return R.decode(a); }));"
                               "return {ok: true, r: R.encode(v)};";
// null and primitive values refuse the write. Reflect.set reports false instead of throwing when
// the property cannot be written.
const char* const kSetOp = "if (o === null || (typeof o !== 'object' && typeof o !== 'function')) return {ok: false};"
                           "return {ok: Reflect.set(o, P.k, R.decode(P.a[0]))};";
const char* const kCallOp = "var f = o[P.k]; if (typeof f !== 'function') return {ok: false};"
                            "var args = P.a.map(function (a) { return R.decode(a); });"
                            "return {ok: true, r: R.encode(f.apply(o, args))};";

// Strict identity in the page, so two table entries for one element compare true.
const char* const kSameOp = "return {ok: true, r: R.encode(o === R.decode(P.a[0]))};";

// Objects, monostate and int32 give empty text; true and false give "true" and "false".
std::string asText(const AutomationValue& value)
{
    if (const auto* s = std::get_if<std::string>(&value))
        return *s;
    if (const auto* d = std::get_if<double>(&value))
        return numberText(*d);
    if (const auto* b = std::get_if<bool>(&value))
        return *b ? "true" : "false";
    return {};
}

// Text is trimmed and parsed: " 12 " gives 12, and "abc" gives 0.
double asNumber(const AutomationValue& value)
{
    if (const auto* d = std::get_if<double>(&value))
        return *d;
    if (const auto* b = std::get_if<bool>(&value))
        return *b ? 1 : 0;
    if (const auto* s = std::get_if<std::string>(&value)) {
        bool ok = false;
        const double d = QString::fromStdString(*s).trimmed().toDouble(&ok);
        return ok ? d : 0;
    }
    return 0;
}

// Text always gives false, even "true"; only bool and non-zero numbers count as true.
bool asBool(const AutomationValue& value)
{
    if (const auto* b = std::get_if<bool>(&value))
        return *b;
    if (const auto* d = std::get_if<double>(&value))
        return *d != 0;
    return false;
}

}  // namespace

const AutomationObject::Reference* AutomationObject::reference() const
{
    return m_ref.get();
}

bool AutomationObject::sameObject(const AutomationObject& other) const
{
    if (isEmpty() || other.isEmpty())
        return false;
    // An argument from another page fails the operation, which decodes to monostate and so gives
    // false.
    return asBool(runOperation(m_ref, kSameOp, {}, {other}).value);
}

QWebEnginePage* AutomationObject::page() const
{
    return m_ref ? m_ref->page.data() : nullptr;
}

AutomationValue AutomationObject::getVariant(const std::string& name) const
{
    return runOperation(m_ref, kGetOp, name, {}).value;
}

AutomationValue AutomationObject::getVariant(const std::string& name, const std::vector<AutomationValue>& args) const
{
    return runOperation(m_ref, kGetWithOp, name, args).value;
}

std::string AutomationObject::getText(const std::string& name, const std::vector<AutomationValue>& args) const
{
    return asText(getVariant(name, args));
}

AutomationObject AutomationObject::getObject(const std::string& name, const std::vector<AutomationValue>& args) const
{
    AutomationValue value = getVariant(name, args);
    if (auto* object = std::get_if<AutomationObject>(&value))
        return *object;
    return {};
}

std::string AutomationObject::getText(const std::string& name) const
{
    return asText(getVariant(name));
}

double AutomationObject::getNumber(const std::string& name) const
{
    return asNumber(getVariant(name));
}

// Truncates first, then checks the range: -2.7 gives -2, 3e9 gives 0, and NaN fails both
// comparisons and gives 0.
int32_t AutomationObject::getInt(const std::string& name) const
{
    const double d = std::trunc(getNumber(name));
    if (!(d >= std::numeric_limits<int32_t>::min() && d <= std::numeric_limits<int32_t>::max()))
        return 0;
    return static_cast<int32_t>(d);
}

bool AutomationObject::getBool(const std::string& name) const
{
    return asBool(getVariant(name));
}

AutomationObject AutomationObject::getObject(const std::string& name) const
{
    AutomationValue value = getVariant(name);
    if (auto* object = std::get_if<AutomationObject>(&value))
        return *object;
    return {};
}

bool AutomationObject::setProperty(const std::string& name, const AutomationValue& value) const
{
    const CallResult result = runOperation(m_ref, kSetOp, name, {value});
    return result.ok;
}

AutomationValue AutomationObject::callVariant(const std::string& name, const std::vector<AutomationValue>& args) const
{
    return runOperation(m_ref, kCallOp, name, args).value;
}

// Same as callVariant with the result discarded; failure cannot be detected here.
void AutomationObject::call(const std::string& name, const std::vector<AutomationValue>& args) const
{
    callVariant(name, args);
}

bool AutomationObject::callBool(const std::string& name, const std::vector<AutomationValue>& args) const
{
    return asBool(callVariant(name, args));
}

std::string AutomationObject::callText(const std::string& name, const std::vector<AutomationValue>& args) const
{
    return asText(callVariant(name, args));
}

AutomationObject AutomationObject::callObject(const std::string& name, const std::vector<AutomationValue>& args) const
{
    AutomationValue value = callVariant(name, args);
    if (auto* object = std::get_if<AutomationObject>(&value))
        return *object;
    return {};
}

// Each non-null element gets a fresh table entry through R.put. "length >>> 0" turns a missing or
// odd length into an unsigned count.
std::vector<AutomationObject> AutomationObject::items() const
{
    std::vector<AutomationObject> result;
    if (!m_ref || !m_ref->page)
        return result;
    const QJsonObject payload{{"n", QString::fromStdString(m_ref->nonce)}, {"i", double(m_ref->id)}};
    const QString body = QStringLiteral("var P = %1; var o = R.get(P.n, P.i); var n = o.length >>> 0;"
                                        "var ids = []; for (var k = 0; k < n; ++k) {"
                                        "  var e = o[k]; ids.push(e === null || e === undefined ? 0 : R.put(e)); }"
                                        "return {ok: true, ids: ids};")
                             .arg(QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact)));
    const QVariantMap answer = runBridgeScript(m_ref->page, body, kCallTimeoutMs).toMap();
    if (!answer.value(QStringLiteral("ok")).toBool())
        return result;
    // Null and undefined elements come back as id 0 and are skipped, so later entries move up one
    // place and the result can be shorter than length.
    for (const QVariant& id : answer.value(QStringLiteral("ids")).toList()) {
        if (id.toLongLong() > 0)
            result.push_back(fromPage(m_ref->page, m_ref->nonce, id.toLongLong()));
    }
    return result;
}

}  // namespace rf
