#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace rf {

class ReportListModel;
class ReportListWidget;

// A report list by row and column. Every operation may be called from any thread: off the
// window's thread it is carried out there while the caller waits, and once the window is
// closing it does nothing and gives the empty result.
class ListControl {
public:
    struct Column {
        const char* header;  // UTF-8
        int width;           // the form's width; 0: holds data but is not seen
        bool centred;
    };

    ListControl() = default;
    ListControl(const ListControl&) = delete;
    ListControl& operator=(const ListControl&) = delete;

    void attach(ReportListWidget* widget, const std::vector<Column>& columns);
    ReportListWidget* widget() const { return m_widget; }
    ReportListModel* model() const { return m_model; }

    void deleteAll();
    bool deleteRow(int row);
    int appendRow();  // index of the new row, -1 when it could not be added
    // Many rows in one step: `cells` holds the first `width` cells of each row, row after row.
    // The index of the first new row, -1 when they could not be added.
    int appendRows(std::vector<std::string> cells, int width);
    bool setCell(int row, int column, const std::string& ansiText);
    std::string cell(int row, int column) const;  // empty for a missing row or column
    int rowCount() const;
    uint64_t shapeVersion() const;  // changes whenever rows are added or removed
    // The current row when it is selected, else the first selected row; -1 for none.
    int selection() const;
    std::vector<int> selectedRows() const;  // in ascending order
    void select(int row);                   // -1 clears the selection

private:
    ReportListWidget* m_widget = nullptr;
    ReportListModel* m_model = nullptr;
};

}  // namespace rf
