/*
 * Keeps window handlers from running inside a page-reading handler's wait: while one runs, other
 * handlers queue by key in one shared static gate, then run in arrival order once it ends. A key
 * already queued keeps its first body and drops later ones.
 */
#include "handler_gate.h"

#include <utility>
#include <vector>

namespace rf {
namespace {

struct HandlerGate {
    bool readingPage = false;
    std::vector<std::pair<HandlerKey, std::function<void()>>> deferred;
};

HandlerGate& gate()
{
    static HandlerGate instance;
    return instance;
}

}  // namespace

void runHandler(HandlerKey key, std::function<void()> body)
{
    HandlerGate& g = gate();
    if (g.readingPage) {
        for (const auto& entry : g.deferred) {
            if (entry.first == key)
                return;
        }
        g.deferred.emplace_back(key, std::move(body));
        return;
    }
    body();
}

void runPageReadingHandler(HandlerKey key, std::function<void()> body)
{
    HandlerGate& g = gate();
    if (g.readingPage) {
        runHandler(key, [key, body] { runPageReadingHandler(key, body); });
        return;
    }
    g.readingPage = true;
    body();
    g.readingPage = false;
    while (!g.deferred.empty()) {
        // Removed before running, so the handler can queue its key again.
        auto next = std::move(g.deferred.front());
        g.deferred.erase(g.deferred.begin());
        next.second();
    }
}

}  // namespace rf
