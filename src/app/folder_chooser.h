#pragma once
#include <optional>
#include <string>

class QWidget;

namespace rf {

class MainWindow;

// What the folder dialog is asked for; every field may be omitted.
struct FolderDialogOptions {
    std::optional<std::string> title;          // system text; "请选择一个文件夹"
    std::optional<bool> includeFiles;          // the tree also shows files; off
    std::optional<std::string> initialFolder;  // preselected folder; none
    std::optional<bool> editBox;               // a box to type a name; off
    std::optional<bool> newStyle;              // the resizable dialog; on
    std::optional<QWidget*> owner;             // none
};

// Shows the folder dialog; the chosen folder (system text, "/" separators) trimmed of
// blanks, or the empty text when the user cancels.
std::string chooseFolder(const FolderDialogOptions& options = {});

// chooseDirButton: the dialog opens at the current save directory (or its nearest existing
// folder); the chosen folder followed by "/" becomes the save directory and is written to the
// settings file at once; cancel changes nothing.
void onChooseDirButtonClicked(MainWindow& window, const std::string& settingsPath);

}  // namespace rf
