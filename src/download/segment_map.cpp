/*
 * Segments live in a deque, so push_back and pop_back leave the other segments' addresses valid. A
 * split takes the top of the segment with the most left, and the lower part stays with its current
 * connection.
 */
#include "segment_map.h"

#include <algorithm>

namespace rf {

Segment* SegmentMap::addWhole()
{
    m_segments.push_back(Segment{});
    return &m_segments.back();
}

Segment* SegmentMap::splitLargest(int ways)
{
    Segment* largest = nullptr;
    for (Segment& s : m_segments) {
        // Segments whose end is still unknown are never split.
        if (s.end >= 0 && (!largest || s.remaining() > largest->remaining()))
            largest = &s;
    }
    if (!largest || largest->remaining() < 2 * m_minPiece)
        return nullptr;
    ways = static_cast<int>(std::clamp<int64_t>(ways, 2, largest->remaining() / m_minPiece));
    // With 1000 bytes left, minPiece 100 and ways 16, ways clamps to 10, so the upper 100 bytes go
    // to the new segment.
    const int64_t cut = largest->end - largest->remaining() / ways;
    Segment upper{cut, largest->end, cut};
    largest->end = cut;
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
