/*
 * Builds a batch row's save path in code page 936 from its name, or from its address when unnamed,
 * and returns it as UTF-8.
 */
#include "row_file.h"

#include "batch/batch_queue.h"
#include "batch/safe_file_name.h"
#include "web/codepage.h"

namespace rf {

std::string rowFilePath(const std::string& saveDirText, const std::string& rowName, const std::string& rowAddress)
{
    const std::string fileName = rowName.empty() ? fileNameFromAddress(rowAddress) : batchFileNameFor(rowName);
    return ansiToUtf8(saveFolderPath(saveDirText) + safeFileName(fileName));
}

}  // namespace rf
