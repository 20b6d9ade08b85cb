#pragma once
#include <QPoint>
#include <QTreeWidget>

namespace rf {

// A report-style list: reports a double-click anywhere in it (on a row or on empty space)
// and a right-button press, each after the list has updated its selection.
class ReportListWidget : public QTreeWidget {
    Q_OBJECT
public:
    explicit ReportListWidget(QWidget* parent = nullptr);

signals:
    void doubleClicked();
    void rightButtonPressed(const QPoint& globalPos);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};

}  // namespace rf
