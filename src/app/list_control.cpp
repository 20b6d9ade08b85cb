#include "list_control.h"

#include <QHeaderView>
#include <QTreeWidgetItem>

#include "qt_text.h"
#include "report_list_widget.h"
#include "ui_dispatch.h"

namespace rf {

void ListControl::attach(ReportListWidget* widget, const std::vector<Column>& columns)
{
    m_widget = widget;
    m_centred.clear();
    QStringList headers;
    for (const Column& c : columns) {
        headers << QString::fromUtf8(c.header);
        m_centred.push_back(c.centred);
    }
    widget->setColumnCount(static_cast<int>(columns.size()));
    widget->setHeaderLabels(headers);
    for (size_t i = 0; i < columns.size(); ++i) {
        const int col = static_cast<int>(i);
        widget->setColumnWidth(col, columns[i].width);
        const Qt::Alignment align = (columns[i].centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter;
        widget->headerItem()->setTextAlignment(col, align);
    }
}

void ListControl::deleteAll()
{
    runOnUiThread([&] { m_widget->clear(); });
}

bool ListControl::deleteRow(int row)
{
    bool done = false;
    runOnUiThread([&] {
        if (row < 0 || row >= m_widget->topLevelItemCount())
            return;
        delete m_widget->takeTopLevelItem(row);
        done = true;
    });
    return done;
}

int ListControl::appendRow()
{
    int index = -1;
    runOnUiThread([&] {
        auto* item = new QTreeWidgetItem;
        for (size_t i = 0; i < m_centred.size(); ++i) {
            if (m_centred[i])
                item->setTextAlignment(static_cast<int>(i), Qt::AlignHCenter | Qt::AlignVCenter);
        }
        m_widget->addTopLevelItem(item);
        index = m_widget->topLevelItemCount() - 1;
    });
    return index;
}

bool ListControl::setCell(int row, int column, const std::string& ansiText)
{
    bool done = false;
    runOnUiThread([&] {
        QTreeWidgetItem* item = m_widget->topLevelItem(row);
        if (item == nullptr || column < 0 || column >= m_widget->columnCount())
            return;
        item->setText(column, toQString(ansiText));
        done = true;
    });
    return done;
}

std::string ListControl::cell(int row, int column) const
{
    std::string text;
    runOnUiThread([&] {
        QTreeWidgetItem* item = m_widget->topLevelItem(row);
        if (item == nullptr || column < 0 || column >= m_widget->columnCount())
            return;
        text = fromQString(item->text(column));
    });
    return text;
}

int ListControl::rowCount() const
{
    int count = 0;
    runOnUiThread([&] { count = m_widget->topLevelItemCount(); });
    return count;
}

int ListControl::selection() const
{
    int index = -1;
    runOnUiThread([&] {
        const QList<QTreeWidgetItem*> selected = m_widget->selectedItems();
        if (!selected.isEmpty())
            index = m_widget->indexOfTopLevelItem(selected.first());
    });
    return index;
}

void ListControl::select(int row)
{
    runOnUiThread([&] {
        QTreeWidgetItem* item = m_widget->topLevelItem(row);
        if (item == nullptr) {
            m_widget->clearSelection();
            m_widget->setCurrentItem(nullptr);
            return;
        }
        m_widget->setCurrentItem(item);
        item->setSelected(true);
    });
}

}  // namespace rf
