#include "report_list_widget.h"

#include <QHeaderView>
#include <QMouseEvent>

namespace rf {
namespace {

// A click on the empty space below the rows leaves no row selected, so a double-click or a
// menu there acts on no row rather than on the one selected before.
void deselectOffRows(QTreeWidget* list, const QPoint& at)
{
    if (list->itemAt(at) == nullptr) {
        list->clearSelection();
        list->setCurrentItem(nullptr);
    }
}

}  // namespace

ReportListWidget::ReportListWidget(QWidget* parent) : QTreeWidget(parent)
{
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    header()->setMinimumSectionSize(0);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
}

void ReportListWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTreeWidget::mouseDoubleClickEvent(event);
    deselectOffRows(this, event->position().toPoint());
    if (event->button() == Qt::LeftButton)
        emit doubleClicked();
}

void ReportListWidget::mousePressEvent(QMouseEvent* event)
{
    QTreeWidget::mousePressEvent(event);
    deselectOffRows(this, event->position().toPoint());
    if (event->button() == Qt::RightButton)
        emit rightButtonPressed(event->globalPosition().toPoint());
}

}  // namespace rf
