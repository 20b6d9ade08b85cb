#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <QAbstractTableModel>

namespace rf {

// The rows of a report list, kept as system text. Rows appended while the window's thread is
// busy reach the views together when it is next idle, so a page of thousands of rows costs
// the views one step rather than one per row; cells are converted for display only when a
// view asks for them. Window's thread only (ListControl carries calls here).
class ReportListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    ReportListModel(const QStringList& headers, std::vector<bool> centred, QObject* parent = nullptr);

    // The rows the views have been told of; rows() counts the pending ones too.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    int rows() const { return m_rowTotal; }
    // Changes whenever rows are added or removed (not when a cell changes).
    uint64_t shapeVersion() const { return m_shapeVersion; }
    int appendRow();
    // Appends cells.size() / width rows at once, their first `width` cells taken row after row
    // from `cells` (the rest empty); the index of the first, or -1 when width does not fit.
    int appendRows(std::vector<std::string> cells, int width);
    bool deleteRow(int row);
    void deleteAll();
    bool setCell(int row, int column, const std::string& ansiText);
    // Null for a missing row or column.
    const std::string* cell(int row, int column) const;
    // The tooltip of `column` shows the text of `sourceColumn` of the same row when that is
    // not empty (a hidden column can explain a seen one).
    void setToolTipSource(int column, int sourceColumn);
    // Tells the views of the pending rows now.
    void flush();
    // The longest text (in bytes) the column has held since the list was last emptied.
    const std::string& longestText(int column) const { return m_longest[static_cast<size_t>(column)]; }

signals:
    // A column's longest text has grown.
    void longestTextChanged();

private:
    void scheduleFlush();
    void noteLength(int column, const std::string& text);

    QStringList m_headers;
    std::vector<bool> m_centred;
    int m_columns = 0;
    std::vector<std::string> m_cells;  // row after row, m_columns per row
    int m_rowTotal = 0;
    int m_rowsShown = 0;
    uint64_t m_shapeVersion = 0;  // rows the views know; never more than m_rowTotal
    bool m_flushQueued = false;
    bool m_longestGrew = false;
    std::vector<std::string> m_longest;
    std::vector<int> m_toolTipSource;  // per column; -1: its own text
};

}  // namespace rf
