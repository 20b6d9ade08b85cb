#pragma once
#include <functional>

namespace rf {

// A window's widget that is made after the window's first paint, or when first used if that
// comes sooner. Reads like a plain pointer; using it creates it.
template <typename W> class LateWidget {
public:
    explicit LateWidget(std::function<void()> create) : m_create(std::move(create)) { }
    LateWidget(const LateWidget&) = delete;
    LateWidget& operator=(const LateWidget&) = delete;

    W* get()
    {
        if (m_widget == nullptr && m_create)
            m_create();
        return m_widget;
    }
    W* operator->() { return get(); }
    operator W*() { return get(); }
    bool exists() const { return m_widget != nullptr; }
    void set(W* widget) { m_widget = widget; }

private:
    std::function<void()> m_create;
    W* m_widget = nullptr;
};

}  // namespace rf
