/*
 * Keeps the status label in step with the three list loads through two catalogue fields:
 * lastLoadStatus is the caption this code last set, and idleStatus is the caption to give back
 * once no load is pending. A caption that differs from lastLoadStatus was set elsewhere.
 * showLoading saves such a caption as idleStatus, and showLoaded leaves it in place.
 */
#include "load_status.h"

#include "app/label_control.h"
#include "app/list_control.h"
#include "app/qt_text.h"
#include "catalogue.h"

namespace rf {
namespace {

std::string loadingText(CatalogueList list)
{
    switch (list) {
    case CatalogueList::Channels:
        return ansiText("正在载入频道列表…");
    case CatalogueList::Categories:
        return ansiText("正在载入分类列表…");
    case CatalogueList::Sounds:
        break;
    }
    return ansiText("正在载入铃声列表…");
}

bool isLoadingText(const std::string& caption)
{
    for (CatalogueList list : {CatalogueList::Channels, CatalogueList::Categories, CatalogueList::Sounds}) {
        if (caption == loadingText(list))
            return true;
    }
    return false;
}

void show(Catalogue& c, const std::string& caption)
{
    c.statusLabel.setCaption(caption);
    c.lastLoadStatus = caption;
}

}  // namespace

void showLoading(Catalogue& c, CatalogueList list)
{
    const std::string caption = c.statusLabel.caption();
    if (caption != c.lastLoadStatus)
        c.idleStatus = caption;
    show(c, loadingText(list));
}

void showLoaded(Catalogue& c)
{
    const std::string caption = c.statusLabel.caption();
    // Only a loading caption that this code set is replaced; a failure text, or a caption set
    // elsewhere, stays.
    if (caption != c.lastLoadStatus || !isLoadingText(caption))
        return;
    // The first pending fetch, in channel, category, sound order, takes the label back; with none
    // pending, the saved idle caption returns.
    if (c.channelFetch.pending())
        show(c, loadingText(CatalogueList::Channels));
    else if (c.categoryFetch.pending())
        show(c, loadingText(CatalogueList::Categories));
    else if (c.soundFetch.pending())
        show(c, loadingText(CatalogueList::Sounds));
    else
        show(c, c.idleStatus);
}

void showLoadProblem(Catalogue& c, CatalogueList list, const std::string& text)
{
    const std::string caption = c.statusLabel.caption();
    const bool channelFailureShown = caption == c.lastLoadStatus && caption.starts_with(ansiText("频道列表载入失败："));
    if (list != CatalogueList::Channels && channelFailureShown && c.channelList.rowCount() == 0)
        return;
    show(c, text);
}

std::string channelLoadFailure(const std::string& ansiReason)
{
    return ansiText("频道列表载入失败：") + ansiReason + ansiText("，双击频道列表重新载入");
}

}  // namespace rf
