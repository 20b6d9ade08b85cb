#pragma once

class QWidget;

namespace rf {

// The window skin is a style sheet carried inside the program. loadSkin reads it once at
// start-up; applySkin draws the main window with it. False when the skin is missing.
bool loadSkin();
void applySkin(QWidget& mainWindow);

}  // namespace rf
