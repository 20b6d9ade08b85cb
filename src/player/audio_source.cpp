/*
 * Cuts the audio address from a page's markup and names downloaded files: a batch row gets its
 * name plus ".mp3".
 */
#include "audio_source.h"

#include "web/text_between.h"

namespace rf {

std::string cutAudioSource(const std::string& markup)
{
    return textBetween(markup, "autoplay=\"autoplay\" src=\"", "\">");
}

std::string batchFileNameFor(const std::string& rowName)
{
    return rowName + ".mp3";
}

std::string chooseFileName(std::string* singleFileName, const std::string& batchFileName)
{
    // A pending single-download name is used once and then cleared, so the next call falls back to
    // the batch name.
    if (singleFileName && !singleFileName->empty()) {
        std::string name = std::move(*singleFileName);
        singleFileName->clear();
        return name;
    }
    return batchFileName;
}

}  // namespace rf
