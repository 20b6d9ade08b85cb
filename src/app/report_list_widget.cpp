/*
 * Shows a ReportListModel as a flat, single-selection, read-only list whose column widths follow
 * their text. setListModel takes the form's widths and picks the widest column as the one that
 * stretches. Columns are refitted whenever the model resets, gains rows or reports longer text,
 * and when the widget's size, font or style changes. Mouse and key handlers clear the selection on
 * clicks off the rows and turn Enter, Delete, double-clicks and right presses into the widget's
 * own signals.
 */
#include "report_list_widget.h"

#include <algorithm>

#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

#include "qt_text.h"
#include "report_list_model.h"

namespace rf {
namespace {

// Room around a cell's or a header's text.
constexpr int kCellPadding = 12;
constexpr int kHeaderPadding = 16;

// A click on the empty space below the rows leaves no row selected, so a double-click or a
// menu there acts on no row rather than on the one selected before.
void deselectOffRows(QTreeView* list, const QPoint& at)
{
    if (!list->indexAt(at).isValid()) {
        list->clearSelection();
        list->setCurrentIndex(QModelIndex());
    }
}

}  // namespace

ReportListWidget::ReportListWidget(QWidget* parent) : QTreeView(parent)
{
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // fitColumns sizes the columns to the viewport, so the horizontal scroll bar is kept off.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets a form width of 0 keep a column hidden.
    header()->setMinimumSectionSize(0);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
}

void ReportListWidget::setListModel(ReportListModel* model, const std::vector<int>& formWidths)
{
    m_model = model;
    m_formWidths = formWidths;
    // One width per model column: missing ones become 0 and extra ones are dropped.
    m_formWidths.resize(static_cast<size_t>(model->columnCount()), 0);
    setModel(model);
    // Among equal largest widths the first one stretches.
    m_fillColumn = static_cast<int>(std::max_element(m_formWidths.begin(), m_formWidths.end()) - m_formWidths.begin());
    for (int c = 0; c < static_cast<int>(m_formWidths.size()); ++c) {
        const int width = m_formWidths[static_cast<size_t>(c)];
        header()->setSectionResizeMode(c, c == m_fillColumn ? QHeaderView::Stretch : QHeaderView::Interactive);
        setColumnWidth(c, width);
    }
    connect(model, &QAbstractItemModel::modelReset, this, &ReportListWidget::fitColumns);
    connect(model, &QAbstractItemModel::rowsInserted, this, &ReportListWidget::fitColumns);
    connect(model, &ReportListModel::longestTextChanged, this, &ReportListWidget::fitColumns);
    // An initial fit, as the model may already hold rows.
    fitColumns();
}

// Each column other than the widest of the form fits its header and its longest text; when
// they would leave the widest column less than its share, the ones that grew beyond the form's
// width give the room back. The widest column stretches over the rest.
void ReportListWidget::fitColumns()
{
    if (m_model == nullptr || m_fillColumn < 0)
        return;
    const int columns = static_cast<int>(m_formWidths.size());
    const QFontMetrics cellMetrics(font());
    const QFontMetrics headerMetrics(header()->font());
    std::vector<int> want(m_formWidths.size(), 0);
    int total = 0;
    int excess = 0;
    for (int c = 0; c < columns; ++c) {
        const auto i = static_cast<size_t>(c);
        // Hidden columns stay hidden and the stretching column takes what is left, so neither is
        // measured.
        if (c == m_fillColumn || m_formWidths[i] == 0)
            continue;
        const int headerWidth = headerMetrics.horizontalAdvance(m_model->headerData(c, Qt::Horizontal).toString());
        const int textWidth = cellMetrics.horizontalAdvance(toQString(m_model->longestText(c)));
        // The wider of the header text plus its padding and the longest cell text plus its
        // padding.
        want[i] = std::max(headerWidth + kHeaderPadding, textWidth + kCellPadding);
        total += want[i];
        // excess sums how far columns want to go past their form widths; no more than that can be
        // taken back.
        excess += std::max(0, want[i] - m_formWidths[i]);
    }
    const int available = viewport()->width();
    // The stretching column is promised its form width, but never more than half the viewport.
    const int fillMinimum = std::min(m_formWidths[static_cast<size_t>(m_fillColumn)], available / 2);
    // How far the columns overrun the viewport, capped by excess so no column is pushed below its
    // form width.
    const int overflow = std::min(total + fillMinimum - available, excess);
    for (int c = 0; c < columns; ++c) {
        const auto i = static_cast<size_t>(c);
        if (c == m_fillColumn || m_formWidths[i] == 0)
            continue;
        int width = want[i];
        if (overflow > 0 && width > m_formWidths[i])
            width -= static_cast<int>(static_cast<long long>(overflow) * (width - m_formWidths[i]) / excess);
        setColumnWidth(c, width);
    }
}

QRect ReportListWidget::rowRect(int row)
{
    if (m_model == nullptr)
        return {};
    // Pending rows reach the view first, so visualRect can place a row that was just appended.
    m_model->flush();
    QRect rect;
    for (int c = 0; c < m_model->columnCount(); ++c) {
        // Hidden columns are left out of the rectangle.
        if (columnWidth(c) > 0)
            rect |= visualRect(m_model->index(row, c));
    }
    return rect;
}

void ReportListWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Base handling first, then the clearing, so a double-click below the rows leaves nothing
    // selected when doubleClicked is emitted.
    QTreeView::mouseDoubleClickEvent(event);
    deselectOffRows(this, event->position().toPoint());
    if (event->button() == Qt::LeftButton)
        emit doubleClicked();
}

void ReportListWidget::mousePressEvent(QMouseEvent* event)
{
    QTreeView::mousePressEvent(event);
    deselectOffRows(this, event->position().toPoint());
    // Emitted after the selection is updated, with the global position for a context menu.
    if (event->button() == Qt::RightButton)
        emit rightButtonPressed(event->globalPosition().toPoint());
}

void ReportListWidget::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter with no row selected is consumed without a signal.
        if (selectionModel() != nullptr && selectionModel()->hasSelection())
            emit returnPressed();
        event->accept();
        return;
    case Qt::Key_Delete:
        // Delete is signalled even with nothing selected.
        emit deletePressed();
        event->accept();
        return;
    default:
        QTreeView::keyPressEvent(event);
    }
}

void ReportListWidget::resizeEvent(QResizeEvent* event)
{
    QTreeView::resizeEvent(event);
    // Fitted widths depend on the viewport width, so a resize refits them.
    fitColumns();
}

void ReportListWidget::changeEvent(QEvent* event)
{
    QTreeView::changeEvent(event);
    // Text widths are measured with the fonts, so a font or style change refits the columns.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        fitColumns();
}

}  // namespace rf
