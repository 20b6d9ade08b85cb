/*
 * Emulates window-message requests over Qt widgets with two process-wide tables: one gives each
 * registered name a fixed message number, and the other keeps objects handed over as tokens until
 * someone takes them. sendMessageTimeout turns the handle into its live widget, lets that widget
 * answer (or the parent whose focus proxy it is), and reports 0 when no one handles the request.
 */
#include "window_messages.h"

#include <QWidget>
#include <map>

namespace rf {
namespace {

struct MessageTables {
    std::map<std::string, uint32_t> names;
    // Each new name takes the next number and keeps it, so numbers are never reused within a run.
    uint32_t nextMessage = 0xC000;
    std::map<intptr_t, AutomationObject> handedOver;
    intptr_t nextToken = 1;
};

MessageTables& tables()
{
    static MessageTables instance;
    return instance;
}

WindowMessageTarget* targetOf(QWidget* widget)
{
    // A widget that is a target answers itself; otherwise its parent answers, but only while this
    // widget is that parent's current focus proxy.
    if (auto* target = dynamic_cast<WindowMessageTarget*>(widget))
        return target;
    QWidget* parent = widget->parentWidget();
    if (parent && parent->focusProxy() == widget)
        return dynamic_cast<WindowMessageTarget*>(parent);
    return nullptr;
}

}  // namespace

uint32_t registerWindowMessage(const std::string& name)
{
    MessageTables& t = tables();
    const auto it = t.names.find(name);
    if (it != t.names.end())
        return it->second;
    const uint32_t message = t.nextMessage++;
    t.names.emplace(name, message);
    return message;
}

bool sendMessageTimeout(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam, uint32_t /*flags*/,
                        int timeoutMs, intptr_t* result)
{
    intptr_t answer = 0;
    bool handled = false;
    if (QWidget* widget = widgetFromHandle(window)) {
        if (WindowMessageTarget* target = targetOf(widget))
            handled = target->handleWindowMessage(window, message, wParam, lParam, timeoutMs, &answer);
    }
    // An unhandled request reports 0 even if the target wrote into answer before returning false.
    if (!handled)
        answer = 0;
    if (result)
        *result = answer;
    return handled;
}

intptr_t lresultFromObject(const AutomationObject& object)
{
    if (object.isEmpty())
        return 0;
    MessageTables& t = tables();
    // A token that nobody takes is dropped once many newer ones exist.
    while (t.handedOver.size() > 64)
        t.handedOver.erase(t.handedOver.begin());
    // Tokens start at 1 and an empty object returns 0, so 0 never names an object.
    const intptr_t token = t.nextToken++;
    t.handedOver.emplace(token, object);
    return token;
}

bool objectFromLresult(intptr_t lresult, AutomationObject* object)
{
    MessageTables& t = tables();
    const auto it = t.handedOver.find(lresult);
    if (it == t.handedOver.end())
        return false;
    if (object)
        *object = it->second;
    // A token works once: taking the object forgets it.
    t.handedOver.erase(it);
    return true;
}

}  // namespace rf
