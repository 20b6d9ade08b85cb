#include "segment_map.h"

namespace rf {

Segment* SegmentMap::addWhole()
{
    m_segments.push_back(Segment{});
    return &m_segments.back();
}

Segment* SegmentMap::splitLargest()
{
    Segment* largest = nullptr;
    for (Segment& s : m_segments) {
        if (s.end >= 0 && (!largest || s.remaining() > largest->remaining()))
            largest = &s;
    }
    if (!largest || largest->remaining() < 2 * m_minPiece)
        return nullptr;
    const int64_t mid = largest->pos + largest->remaining() / 2;
    Segment upper{mid, largest->end, mid};
    largest->end = mid;
    m_segments.push_back(upper);
    return &m_segments.back();
}

void SegmentMap::keepFirst(int64_t end)
{
    while (m_segments.size() > 1)
        m_segments.pop_back();
    if (!m_segments.empty())
        m_segments.front().end = end;
}

bool SegmentMap::allComplete() const
{
    for (const Segment& s : m_segments) {
        if (!s.complete())
            return false;
    }
    return true;
}

}  // namespace rf
