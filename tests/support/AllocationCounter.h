#pragma once

namespace ambrelo::test
{
/** Counts heap allocations and frees made by this thread while it is alive, through the test
    binary's replaced global operator new and delete. Scopes nest; each sees its own count.

        AllocationCounter counter;
        block.process (x);
        EXPECT_EQ (counter.allocations(), 0);
*/
class AllocationCounter
{
public:
    AllocationCounter() noexcept;
    ~AllocationCounter();
    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;

    long allocations() const noexcept;
    long deallocations() const noexcept;
    /** Allocations plus frees: the figure an audio-thread test wants to be 0. */
    long total() const noexcept { return allocations() + deallocations(); }

private:
    long startAllocations;
    long startDeallocations;
};
} // namespace ambrelo::test
