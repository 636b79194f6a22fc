// Replaces the global allocation functions of the test binary to count what each thread
// allocates while a RealtimeGuard is active.
#include "RealtimeGuard.h"

#include <cstdlib>
#include <new>

namespace
{
    thread_local int guardDepth = 0;
    thread_local std::size_t allocationCount = 0;
    thread_local std::size_t freeCount = 0;

    void* allocate (std::size_t size)
    {
        if (guardDepth > 0)
            ++allocationCount;
        if (void* p = std::malloc (size == 0 ? 1 : size))
            return p;
        throw std::bad_alloc();
    }

    void* allocateAligned (std::size_t size, std::align_val_t alignment)
    {
        if (guardDepth > 0)
            ++allocationCount;
        const auto a = static_cast<std::size_t> (alignment);
        const auto rounded = ((size == 0 ? 1 : size) + a - 1) / a * a;
        if (void* p = std::aligned_alloc (a, rounded))
            return p;
        throw std::bad_alloc();
    }

    void release (void* p) noexcept
    {
        if (p != nullptr && guardDepth > 0)
            ++freeCount;
        std::free (p);
    }
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }

namespace esp::test
{

RealtimeGuard::RealtimeGuard() noexcept : allocationsAtStart (allocationCount), freesAtStart (freeCount)
{
    ++guardDepth;
}

RealtimeGuard::~RealtimeGuard() { --guardDepth; }

std::size_t RealtimeGuard::allocations() const noexcept { return allocationCount - allocationsAtStart; }
std::size_t RealtimeGuard::frees() const noexcept { return freeCount - freesAtStart; }

} // namespace esp::test
