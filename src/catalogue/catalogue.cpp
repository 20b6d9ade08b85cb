/*
 * Shared helpers for the list loaders: rolling a position back and signalling a replaced list.
 */
#include "catalogue.h"

namespace rf {

void keepPosition(ListPosition& position, const ListMove& move, const ListPosition& requested)
{
    if (position != requested)
        return;
    position = move.before;
}

void tellListReplaced(const Catalogue& catalogue)
{
    if (catalogue.listReplaced)
        catalogue.listReplaced();
}

}  // namespace rf
