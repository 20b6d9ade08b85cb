#include "program_end.h"

#include <cstdio>
#include <cstdlib>

#include "ui_dispatch.h"

namespace rf {

void endProgram(int exitCode)
{
    closeUiDispatch();
    std::fflush(nullptr);
    // Not exit(): detached workers may still be inside the network or text libraries, whose
    // static objects must not be destroyed under them.
    std::quick_exit(exitCode);
}

}  // namespace rf
