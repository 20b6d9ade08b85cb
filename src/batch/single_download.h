#pragma once
#include <cstdint>
#include <string>

namespace rf {

// With two rows or more the user is asked before the list is cleared.
bool singleDownloadAsks(int32_t rowCount);

// The file name of a single sound: the page title between "<title>" and
// "-echo回声</title>" (code page 936 page text) as a person reads it, followed by ".mp3";
// empty when the page has no such title (the caller names the file after its audio file).
std::string singleFileNameFromPage(const std::string& ansiPageText);

// The question box (code page 936).
std::string singleDownloadQuestion();       // "下载单首需要清空铃声列表,..."
std::string singleDownloadQuestionTitle();  // "询问"

}  // namespace rf
