#include "folder_chooser.h"

#include <filesystem>

#include <QFileDialog>

#include "main_window.h"
#include "profile_file.h"
#include "qt_text.h"
#include "save_directory.h"
#include "web/codepage.h"
#include "web/text.h"

namespace rf {
namespace {

// The save directory, or its nearest folder that exists: where the dialog opens. Empty when
// no part of it exists.
std::string existingFolderOf(const std::string& ansiDirectory)
{
    std::filesystem::path folder(ansiToUtf8(ansiDirectory));
    std::error_code error;
    while (!folder.empty() && !std::filesystem::is_directory(folder, error)) {
        std::filesystem::path parent = folder.parent_path();
        if (parent == folder)
            return {};
        folder = std::move(parent);
    }
    return utf8ToAnsi(folder.string());
}

}  // namespace

std::string chooseFolder(const FolderDialogOptions& options)
{
    const std::string title = options.title.value_or(ansiText("请选择一个文件夹"));
    const std::string initialFolder = options.initialFolder.value_or(std::string());

    QFileDialog::Options flags;
    if (!options.includeFiles.value_or(false))
        flags |= QFileDialog::ShowDirsOnly;
    // The older, fixed dialog has no counterpart here; the toolkit's own dialog stands in.
    if (!options.newStyle.value_or(true))
        flags |= QFileDialog::DontUseNativeDialog;
    // Qt's folder dialog always has a box to type a name in: `editBox` needs no flag.
    const QString chosen = QFileDialog::getExistingDirectory(options.owner.value_or(nullptr), toQString(title),
                                                             toQString(initialFolder), flags);
    return trimText(fromQString(chosen));
}

void onChooseDirButtonClicked(MainWindow& window, const std::string& settingsPath)
{
    FolderDialogOptions options;
    options.title = ansiText("请选择您将要保存铃声的目录");
    if (std::string start = existingFolderOf(window.saveDirEdit.text()); !start.empty())
        options.initialFolder = std::move(start);
    const std::string folder = chooseFolder(options) + "/";
    if (folder == "/")
        return;
    window.saveDirEdit.setText(folder);
    writeProfileString(settingsPath, saveDirSection(), saveDirKey(), window.saveDirEdit.text());
}

}  // namespace rf
