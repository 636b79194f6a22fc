#pragma once

#include <cstddef>

namespace esp::test
{

/** Counts heap allocations (every form of operator new and delete) made on the calling thread
    while the guard lives. Tests wrap audio-thread work in it and expect zero. */
class RealtimeGuard
{
public:
    RealtimeGuard() noexcept;
    ~RealtimeGuard();

    RealtimeGuard (const RealtimeGuard&) = delete;
    RealtimeGuard& operator= (const RealtimeGuard&) = delete;

    /** Allocations and frees seen on this thread since the guard was made. */
    std::size_t allocations() const noexcept;
    std::size_t frees() const noexcept;

private:
    std::size_t allocationsAtStart, freesAtStart;
};

} // namespace esp::test
