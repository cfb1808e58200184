#pragma once

#include <array>
#include <cstddef>

// Points the sample display draws for a voice. The samplers fill them on the audio thread;
// they are plain values in fixed-capacity lists, so a voice can copy them into a buffer the
// editor reads without allocating or locking.

// A read head: position as a fraction 0..1 of the sample, alpha its gain.
struct ReadHead
{
    float position = 0.0f;
    float alpha = 0.0f;
};

// A grain: the output channel it sounds on, its start as a fraction 0..1 of the sample,
// a vertical offset -1..1 for drawing, alpha its level.
struct GrainMarker
{
    int channel = 0;
    float position = 0.0f;
    float offset = 0.0f;
    float alpha = 0.0f;
};

template <typename Point, size_t Capacity>
class DisplayPointList
{
public:
    static constexpr size_t capacity = Capacity;

    // Points beyond the capacity are dropped.
    void add (const Point& point) noexcept
    {
        if (count < Capacity)
            points[count++] = point;
    }

    size_t size() const noexcept { return count; }
    bool empty() const noexcept { return count == 0; }

    const Point& operator[] (size_t i) const noexcept { return points[i]; }
    const Point* begin() const noexcept { return points.data(); }
    const Point* end() const noexcept { return points.data() + count; }

private:
    std::array<Point, Capacity> points {};
    size_t count = 0;
};
