#pragma once
#include <cstdint>
#include <string>
#include <vector>

class QWidget;

namespace rf {

// A 32-bit window handle over the QWidget tree; 0 is "no window" (or, where a parent is
// expected, the desktop: every top-level window).
using WindowHandle = uint32_t;

// The handle of a widget, assigned on first use and kept for the widget's life; 0 for null.
WindowHandle windowHandle(QWidget* widget);
// The live widget of a handle, or null.
QWidget* widgetFromHandle(WindowHandle handle);

// The class name of a window: the name set for the widget, else the name its parent set for
// its focus proxy, else the Qt class name. Empty for a handle without a live widget.
std::string windowClassName(WindowHandle handle);
void setWindowClassName(QWidget* widget, const std::string& className);
// Names whatever widget is `parent`'s focus proxy at the time of the question (for views
// whose document widget is created and replaced by the toolkit itself).
void setFocusProxyClassName(QWidget* parent, const std::string& className);

// The direct child windows of a window in creation order; for 0, every top-level window,
// in the order in which they were first given a handle.
std::vector<WindowHandle> childWindows(WindowHandle parent);

}  // namespace rf
