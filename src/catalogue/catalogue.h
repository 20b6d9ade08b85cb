#pragma once
#include <string>

namespace rf {

struct AppState;
class CheckControl;
class EditControl;
class ListControl;

// What the catalogue handlers work on: the program's state, the controls they fill or read,
// and the sound site's base address (system text).
struct Catalogue {
    AppState& state;
    ListControl& channelList;
    ListControl& categoryList;
    ListControl& soundList;
    CheckControl& appendCheck;
    EditControl& customCategoryEdit;
    std::string siteBase;
};

}  // namespace rf
