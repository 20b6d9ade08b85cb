#include "catalogue.h"

#include "app/app_state.h"

namespace rf {

ListPosition listPosition(const AppState& state)
{
    return {state.listAddress, state.pageNumber};
}

void keepPositionAfterFailedLoad(AppState& state, const ListPosition& before, const ListPosition& requested)
{
    if (listPosition(state) != requested)
        return;
    state.listAddress = before.listAddress;
    state.pageNumber = before.pageNumber;
}

}  // namespace rf
