/*
 * Keeps a table of system-text cells in one flat vector and tells attached views of new rows in
 * batches. Appending raises m_rowTotal and queues one flush on the event loop. flush then reports
 * rows from m_rowsShown up to m_rowTotal - 1 as a reset or an insert, so rowCount and data only
 * cover rows the views have heard of. noteLength tracks each column's longest text, and
 * longestTextChanged lets a view refit its columns.
 */
#include "report_list_model.h"

#include <QMetaObject>

#include "qt_text.h"

namespace rf {

// The column count comes from the headers. centred is cut or padded with false to match, and
// m_longest starts with one empty text per column.
ReportListModel::ReportListModel(const QStringList& headers, std::vector<bool> centred, QObject* parent)
    : QAbstractTableModel(parent),
      m_headers(headers),
      m_centred(std::move(centred)),
      m_columns(static_cast<int>(headers.size())),
      m_longest(static_cast<size_t>(headers.size()))
{
    m_centred.resize(static_cast<size_t>(m_columns), false);
}

int ReportListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rowsShown;
}

int ReportListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_columns;
}

QVariant ReportListModel::data(const QModelIndex& index, int role) const
{
    // Pending rows at or beyond m_rowsShown answer nothing, matching rowCount.
    if (!index.isValid() || index.row() >= m_rowsShown)
        return {};
    switch (role) {
    case Qt::ToolTipRole: {
        const size_t column = static_cast<size_t>(index.column());
        // A source column set with setToolTipSource wins when its cell has text; otherwise the
        // cell's own text is the tooltip.
        if (column < m_toolTipSource.size() && m_toolTipSource[column] >= 0) {
            const std::string* source = cell(index.row(), m_toolTipSource[column]);
            if (source && !source->empty())
                return toQString(*source);
        }
        // The row is below m_rowsShown and the column comes from the view, so cell() cannot be
        // null here.
        return toQString(*cell(index.row(), index.column()));  // the whole text of a cell too narrow for it
    }
    case Qt::DisplayRole:
        return toQString(*cell(index.row(), index.column()));
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(
            (m_centred[static_cast<size_t>(index.column())] ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter));
    default:
        return {};
    }
}

QVariant ReportListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns)
        return {};
    if (role == Qt::DisplayRole)
        return m_headers[section];
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(
            (m_centred[static_cast<size_t>(section)] ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter));
    return {};
}

int ReportListModel::appendRow()
{
    // The new row's cells are empty, so there is no length to note.
    m_cells.resize(m_cells.size() + static_cast<size_t>(m_columns));
    ++m_rowTotal;
    ++m_shapeVersion;
    scheduleFlush();
    // Index of the new row; views see it only after the flush.
    return m_rowTotal - 1;
}

int ReportListModel::appendRows(std::vector<std::string> cells, int width)
{
    if (width < 1 || width > m_columns)
        return -1;
    const int first = m_rowTotal;
    // A partial last row is dropped: 7 cells of width 3 give 2 rows, and the seventh cell is
    // ignored.
    const size_t rows = cells.size() / static_cast<size_t>(width);
    ++m_shapeVersion;
    m_cells.reserve(m_cells.size() + rows * static_cast<size_t>(m_columns));
    for (size_t r = 0; r < rows; ++r) {
        for (int column = 0; column < m_columns; ++column) {
            if (column < width) {
                // Moved out of the caller's vector, which this function owns by value.
                std::string& text = cells[r * static_cast<size_t>(width) + static_cast<size_t>(column)];
                noteLength(column, text);
                m_cells.push_back(std::move(text));
            } else {
                m_cells.emplace_back();
            }
        }
    }
    m_rowTotal += static_cast<int>(rows);
    if (rows > 0)
        scheduleFlush();
    return first;
}

bool ReportListModel::deleteRow(int row)
{
    if (row < 0 || row >= m_rowTotal)
        return false;
    ++m_shapeVersion;
    const auto first = m_cells.begin() + static_cast<std::ptrdiff_t>(row) * m_columns;
    // A row the views know is removed between begin/endRemoveRows; a pending row is simply
    // dropped, as the views never saw it.
    if (row < m_rowsShown) {
        beginRemoveRows(QModelIndex(), row, row);
        // Erasing shifts every later row up by one, so their indices change.
        m_cells.erase(first, first + m_columns);
        --m_rowTotal;
        --m_rowsShown;
        endRemoveRows();
    } else {
        m_cells.erase(first, first + m_columns);
        --m_rowTotal;
    }
    return true;
}

void ReportListModel::deleteAll()
{
    ++m_shapeVersion;
    // A reset is signalled only when the views held rows; an empty view has nothing to reset.
    const bool shown = m_rowsShown > 0;
    if (shown)
        beginResetModel();
    m_cells.clear();
    m_rowTotal = 0;
    m_rowsShown = 0;
    // The longest texts start over, so columns can shrink after the next fill.
    for (std::string& text : m_longest)
        text.clear();
    m_longestGrew = false;
    if (shown)
        endResetModel();
}

bool ReportListModel::setCell(int row, int column, const std::string& ansiText)
{
    if (row < 0 || row >= m_rowTotal || column < 0 || column >= m_columns)
        return false;
    m_cells[static_cast<size_t>(row) * m_columns + column] = ansiText;
    noteLength(column, ansiText);
    // Views hear of the change only for rows they know. For a pending row, both the new text and a
    // grown longest text reach them with the flush, since m_longestGrew stays set.
    if (row < m_rowsShown) {
        const QModelIndex at = index(row, column);
        emit dataChanged(at, at, {Qt::DisplayRole, Qt::ToolTipRole});
        if (m_longestGrew) {
            m_longestGrew = false;
            emit longestTextChanged();
        }
    }
    return true;
}

void ReportListModel::setToolTipSource(int column, int sourceColumn)
{
    if (column < 0 || column >= m_columns || sourceColumn >= m_columns)
        return;
    // Filled with -1 on first use, so columns never set keep their own text.
    m_toolTipSource.resize(static_cast<size_t>(m_columns), -1);
    m_toolTipSource[static_cast<size_t>(column)] = sourceColumn;
}

const std::string* ReportListModel::cell(int row, int column) const
{
    if (row < 0 || row >= m_rowTotal || column < 0 || column >= m_columns)
        return nullptr;
    return &m_cells[static_cast<size_t>(row) * m_columns + column];
}

void ReportListModel::flush()
{
    // Cleared first, so an append made by a slot during the signals below queues another flush.
    m_flushQueued = false;
    // Nothing to insert when only cells changed or rows were only deleted; rowRect may also call
    // this with nothing pending.
    if (m_rowTotal > m_rowsShown) {
        // Filling an empty list is a reset: the cheapest way for a view to take many rows.
        if (m_rowsShown == 0) {
            beginResetModel();
            m_rowsShown = m_rowTotal;
            endResetModel();
        } else {
            // E.g. 10 rows shown and 25 in total: rows 10 to 24 are inserted in one step.
            beginInsertRows(QModelIndex(), m_rowsShown, m_rowTotal - 1);
            m_rowsShown = m_rowTotal;
            endInsertRows();
        }
    }
    if (m_longestGrew) {
        m_longestGrew = false;
        emit longestTextChanged();
    }
}

void ReportListModel::scheduleFlush()
{
    // At most one flush is queued, however many appends come before the event loop runs it.
    if (m_flushQueued)
        return;
    m_flushQueued = true;
    // Queued, so it runs from the event loop once the current work has returned.
    QMetaObject::invokeMethod(this, &ReportListModel::flush, Qt::QueuedConnection);
}

void ReportListModel::noteLength(int column, const std::string& text)
{
    std::string& longest = m_longest[static_cast<size_t>(column)];
    // Measured in bytes, so a double-byte character counts as two.
    if (text.size() > longest.size()) {
        longest = text;
        m_longestGrew = true;
    }
}

}  // namespace rf
