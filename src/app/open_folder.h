#pragma once
#include <string>

namespace rf {

class MainWindow;

// Asks the desktop to show `utf8Path`, a folder, in its file manager, creating the folder
// first when it is missing. False when it cannot be created or the desktop refuses.
bool openFolder(const std::string& utf8Path);

// "打开目录": the save folder as saveDirEdit names it. A folder that cannot be made says so
// in the status line.
void onOpenDirButtonClicked(MainWindow& window);

}  // namespace rf
