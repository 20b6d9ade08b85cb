/*
 * Gives widgets stable 32-bit handles. The first request stores the handle both in a process-wide
 * map of guarded pointers and as a property on the widget, so later requests read the property,
 * and a lookup by handle returns null once the widget is destroyed. Class names are also kept as
 * widget properties. childWindows builds on windowHandle, so listing windows gives handles to any
 * widgets that had none.
 */
#include "window_registry.h"

#include <QApplication>
#include <QHash>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <map>

namespace rf {
namespace {

constexpr const char* kClassNameProperty = "rfWindowClassName";
constexpr const char* kFocusProxyClassNameProperty = "rfFocusProxyClassName";
constexpr const char* kHandleProperty = "rfWindowHandle";

struct Registry {
    // Handles advance by 4: the first widgets get 0x10000, 0x10004, 0x10008.
    WindowHandle nextHandle = 0x10000;  // clear of small numbers that look like counts
    std::map<WindowHandle, QPointer<QWidget>> widgets;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

}  // namespace

WindowHandle windowHandle(QWidget* widget)
{
    if (!widget)
        return 0;
    const QVariant known = widget->property(kHandleProperty);
    // A widget that already has a handle gets the same one back without touching the map.
    if (known.isValid())
        return known.toUInt();
    Registry& r = registry();
    // Forget dead widgets now and then so the map stays small.
    if (r.widgets.size() > 4096)
        std::erase_if(r.widgets, [](const auto& entry) { return entry.second.isNull(); });
    const WindowHandle handle = r.nextHandle;
    r.nextHandle += 4;
    r.widgets[handle] = widget;
    widget->setProperty(kHandleProperty, QVariant::fromValue<uint>(handle));
    return handle;
}

QWidget* widgetFromHandle(WindowHandle handle)
{
    const Registry& r = registry();
    const auto it = r.widgets.find(handle);
    // A handle whose widget was destroyed yields null, the same as a handle never given out.
    return it == r.widgets.end() ? nullptr : it->second.data();
}

std::string windowClassName(WindowHandle handle)
{
    QWidget* widget = widgetFromHandle(handle);
    if (!widget)
        return {};
    const QVariant own = widget->property(kClassNameProperty);
    // A name set on the widget itself wins over one its parent set for its focus proxy.
    if (own.isValid())
        return own.toByteArray().toStdString();
    QWidget* parent = widget->parentWidget();
    // The parent's name applies only while this widget is the parent's current focus proxy; a
    // replaced document widget loses it.
    if (parent && parent->focusProxy() == widget) {
        const QVariant named = parent->property(kFocusProxyClassNameProperty);
        if (named.isValid())
            return named.toByteArray().toStdString();
    }
    // Fallback: the widget's Qt class name, such as "QWidget".
    return widget->metaObject()->className();
}

void setWindowClassName(QWidget* widget, const std::string& className)
{
    if (widget)
        widget->setProperty(kClassNameProperty, QByteArray::fromStdString(className));
}

void setFocusProxyClassName(QWidget* parent, const std::string& className)
{
    if (parent)
        parent->setProperty(kFocusProxyClassNameProperty, QByteArray::fromStdString(className));
}

std::vector<WindowHandle> childWindows(WindowHandle parent)
{
    std::vector<WindowHandle> result;
    if (parent == 0) {
        QWidgetList tops = QApplication::topLevelWidgets();
        // topLevelWidgets() comes from a hash; handles give a stable order.
        for (QWidget* top : tops) {
            // First pass: windows that already have handles, sorted ascending, which is the order
            // they were first given handles.
            if (top->property(kHandleProperty).isValid())
                result.push_back(windowHandle(top));
        }
        std::sort(result.begin(), result.end());
        // Second pass: windows without a handle get new ones here, each larger than any before, so
        // the whole result stays in ascending handle order.
        for (QWidget* top : tops) {
            if (!top->property(kHandleProperty).isValid())
                result.push_back(windowHandle(top));
        }
        return result;
    }
    QWidget* widget = widgetFromHandle(parent);
    if (!widget)
        return result;
    // Non-widget children are skipped; each child widget is given a handle if it had none.
    for (QObject* child : widget->children()) {
        if (child->isWidgetType())
            result.push_back(windowHandle(static_cast<QWidget*>(child)));
    }
    return result;
}

}  // namespace rf
