#pragma once
#include <cstdint>
#include <deque>

namespace rf {

// A byte range of the file and how far it has been written. end is -1 while the size is
// unknown.
struct Segment {
    int64_t begin = 0;
    int64_t end = -1;
    int64_t pos = 0;
    bool complete() const { return end >= 0 && pos >= end; }
    int64_t remaining() const { return end < 0 ? -1 : end - pos; }
};

// The pieces a file is split into. Only the transfer thread touches it; segments keep their
// address for the whole task, so connections hold plain pointers to them.
class SegmentMap {
public:
    explicit SegmentMap(int64_t minPiece) : m_minPiece(minPiece) { }

    // The first segment, of unknown end, for the request that learns the size.
    Segment* addWhole();
    // Cuts the upper 1/ways of the bytes left off the segment with the most left and returns
    // it as a new segment, or null when no segment has two minimum pieces left; fewer ways
    // when the pieces would be under the minimum. Cutting with ways = n, n-1, ..., 2 shares
    // one segment evenly among n connections; ways = 2 halves.
    Segment* splitLargest(int ways = 2);
    bool allComplete() const;
    // Drops every segment but the first, which now runs to end: one connection finishes
    // the file. Pointers to the first segment stay valid.
    void keepFirst(int64_t end);
    // Forgets every segment, to start over.
    void clear() { m_segments.clear(); }
    int64_t minPiece() const { return m_minPiece; }

private:
    int64_t m_minPiece;
    std::deque<Segment> m_segments;
};

}  // namespace rf
