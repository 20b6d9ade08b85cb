#pragma once
#include <functional>

namespace rf {

// The handlers that go through the gate, one key each.
enum class HandlerKey {
    Start,
    Stop,
    Single,
    Resolve,
    Progress,
    Speed,
    Queue,
    Menu,
    Play,
    Delete,
    Clear,
    PlayTick,
    Ringtone,
};

// Window handlers that read a browser view wait for the page in a nested event loop. Handlers
// that fire meanwhile run right after it instead of in the middle of it, so each handler still
// sees and leaves the window as one step. `key` names the handler: a timer that ticked twice
// during the wait runs once. Window thread only.
void runHandler(HandlerKey key, std::function<void()> body);
// Runs a handler that reads a view, then whatever was deferred while it waited.
void runPageReadingHandler(HandlerKey key, std::function<void()> body);

}  // namespace rf
