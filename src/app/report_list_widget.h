#pragma once
#include <vector>

#include <QModelIndex>
#include <QPoint>
#include <QRect>
#include <QTreeView>

namespace rf {

class ReportListModel;

// A report-style list over a ReportListModel. Reports a double-click anywhere in it (on a row
// or on empty space) and a right-button press, each after the list has updated its selection,
// and Enter and Delete pressed on it. Column widths follow the content and the list's width:
// the widest column of the form takes what the others leave, so no column is pushed out of
// sight and no horizontal scroll bar appears; a column of width 0 stays hidden.
class ReportListWidget : public QTreeView {
    Q_OBJECT
public:
    explicit ReportListWidget(QWidget* parent = nullptr);

    // `formWidths`: the form's width of each column; 0 hides a column.
    void setListModel(ReportListModel* model, const std::vector<int>& formWidths);
    ReportListModel* listModel() const { return m_model; }
    // The row's cells in viewport coordinates; empty for a missing row.
    QRect rowRect(int row);

signals:
    void doubleClicked();
    void rightButtonPressed(const QPoint& globalPos);
    void returnPressed();  // with a row selected
    void deletePressed();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fitColumns();

    ReportListModel* m_model = nullptr;
    std::vector<int> m_formWidths;
    int m_fillColumn = -1;
};

}  // namespace rf
