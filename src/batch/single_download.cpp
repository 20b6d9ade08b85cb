/*
 * Supplies the single-sound download's rules and texts: when clearing the list needs confirmation,
 * the file name taken from the page title, and the question box's captions.
 */
#include "single_download.h"

#include "web/codepage.h"
#include "web/html_text.h"
#include "web/text_between.h"

namespace rf {

bool singleDownloadAsks(int32_t rowCount)
{
    return rowCount >= 2;
}

std::string singleFileNameFromPage(const std::string& ansiPageText)
{
    // The markers are converted once and kept; the title between them is decoded from HTML before
    // ".mp3" is added.
    static const std::string left = utf8ToAnsi("<title>");
    static const std::string right = utf8ToAnsi("-echo回声</title>");
    const std::string title = htmlToText(textBetween(ansiPageText, left, right));
    return title.empty() ? std::string() : title + ".mp3";
}

std::string singleDownloadQuestion()
{
    return utf8ToAnsi("下载单首需要清空铃声列表,请问是否清除并下载单曲铃声？");
}

std::string singleDownloadQuestionTitle()
{
    return utf8ToAnsi("询问");
}

}  // namespace rf
