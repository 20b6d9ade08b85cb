/*
 * Creates a folder when needed and shows it in the desktop file manager. The main window's
 * open-folder button converts its system-text path to UTF-8 for this and reports failure in the
 * status line.
 */
#include "open_folder.h"

#include <filesystem>
#include <system_error>

#include <QDesktopServices>
#include <QUrl>

#include "main_window.h"
#include "qt_text.h"
#include "web/codepage.h"

namespace rf {

bool openFolder(const std::string& utf8Path)
{
    if (utf8Path.empty())
        return false;
    std::error_code failed;
    // With an error_code this does not throw, and an existing folder is no error.
    std::filesystem::create_directories(utf8Path, failed);
    if (failed || !std::filesystem::is_directory(utf8Path, failed))
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(utf8Path)));
}

void onOpenDirButtonClicked(MainWindow& window)
{
    const std::string folder = window.saveDirEdit.text();
    if (!openFolder(ansiToUtf8(folder)))
        window.statusLabel.setCaption(utf8ToAnsi("无法打开保存目录 ") + folder);
}

}  // namespace rf
