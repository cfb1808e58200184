#pragma once

#include <cstddef>

// Counts operator new calls made on the current thread while a scope is open, so a
// test can show that a render path allocates nothing.
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();

    size_t count() const noexcept;

    // False in sanitizer builds, whose allocator can't be replaced.
    static bool isAvailable() noexcept;

private:
    size_t start;
};
