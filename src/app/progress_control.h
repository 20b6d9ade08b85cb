/*
 * Wraps a progress bar attached after construction and never deleted here; every accessor
 * dereferences the pointer, so attach must come first.
 */
#pragma once

class QProgressBar;

namespace rf {

// A progress bar.
class ProgressControl {
public:
    ProgressControl() = default;
    ProgressControl(const ProgressControl&) = delete;
    ProgressControl& operator=(const ProgressControl&) = delete;

    void attach(QProgressBar* widget) { m_widget = widget; }
    QProgressBar* widget() const { return m_widget; }

    int position() const;
    void setPosition(int position);
    int minimum() const;
    int maximum() const;

private:
    QProgressBar* m_widget = nullptr;
};

}  // namespace rf
