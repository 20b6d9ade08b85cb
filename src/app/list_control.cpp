/*
 * Wraps a ReportListModel and its widget so every row, cell and selection call runs through
 * runOnUiThread, with the lambda writing its result into the caller's local by reference. attach
 * builds the model from the column list and must come first, since the other methods use m_model
 * and m_widget directly.
 */
#include "list_control.h"

#include <algorithm>

#include <QItemSelectionModel>

#include "report_list_model.h"
#include "report_list_widget.h"
#include "ui_dispatch.h"

namespace rf {

void ListControl::attach(ReportListWidget* widget, const std::vector<Column>& columns)
{
    QStringList headers;
    std::vector<bool> centred;
    std::vector<int> widths;
    for (const Column& c : columns) {
        headers << QString::fromUtf8(c.header);
        centred.push_back(c.centred);
        widths.push_back(c.width);
    }
    m_widget = widget;
    m_model = new ReportListModel(headers, std::move(centred), widget);
    widget->setListModel(m_model, widths);
}

void ListControl::deleteAll()
{
    runOnUiThread([&] { m_model->deleteAll(); });
}

bool ListControl::deleteRow(int row)
{
    // This false, like the -1 and empty text below, is what the caller gets when the window is
    // closing and nothing runs.
    bool done = false;
    runOnUiThread([&] { done = m_model->deleteRow(row); });
    return done;
}

int ListControl::appendRow()
{
    int index = -1;
    runOnUiThread([&] { index = m_model->appendRow(); });
    return index;
}

int ListControl::appendRows(std::vector<std::string> cells, int width)
{
    int index = -1;
    runOnUiThread([&] { index = m_model->appendRows(std::move(cells), width); });
    return index;
}

bool ListControl::setCell(int row, int column, const std::string& ansiText)
{
    bool done = false;
    runOnUiThread([&] { done = m_model->setCell(row, column, ansiText); });
    return done;
}

std::string ListControl::cell(int row, int column) const
{
    std::string text;
    runOnUiThread([&] {
        // A missing row or column gives a null pointer, so the text stays empty.
        if (const std::string* found = m_model->cell(row, column))
            text = *found;
    });
    return text;
}

int ListControl::rowCount() const
{
    int count = 0;
    runOnUiThread([&] { count = m_model->rows(); });
    return count;
}

uint64_t ListControl::shapeVersion() const
{
    uint64_t version = 0;
    runOnUiThread([&] { version = m_model->shapeVersion(); });
    return version;
}

int ListControl::selection() const
{
    int index = -1;
    runOnUiThread([&] {
        // For example, current row 3 selected gives 3; current row 3 unselected with rows 5 and 2
        // selected gives 2, since QModelIndex orders by row first.
        const QItemSelectionModel* selection = m_widget->selectionModel();
        const QModelIndex current = selection->currentIndex();
        if (current.isValid() && selection->isRowSelected(current.row()))
            index = current.row();
        else if (const QModelIndexList rows = selection->selectedRows(); !rows.isEmpty())
            index = std::min_element(rows.begin(), rows.end())->row();
    });
    return index;
}

std::vector<int> ListControl::selectedRows() const
{
    std::vector<int> rows;
    runOnUiThread([&] {
        for (const QModelIndex& index : m_widget->selectionModel()->selectedRows())
            rows.push_back(index.row());
    });
    // The widget reports rows in selection order; sorting here keeps the ascending order the
    // header promises.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void ListControl::select(int row)
{
    runOnUiThread([&] {
        m_model->flush();
        QItemSelectionModel* selection = m_widget->selectionModel();
        const QModelIndex index = m_model->index(row, 0);
        // Row -1, or a row past the end, has no valid index and clears the selection.
        if (!index.isValid()) {
            selection->clear();
            return;
        }
        // Makes it the current row and the only selected one, the whole row.
        selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    });
}

}  // namespace rf
