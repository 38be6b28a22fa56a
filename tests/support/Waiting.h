#pragma once

#include <chrono>
#include <thread>

namespace ambrelo::test
{
/** Polls pred every millisecond until it holds or the timeout runs out; its last answer. For what
    another thread (an analyser, a bus reader) settles on its own time. */
template <typename Pred>
bool waitUntil (Pred pred, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (! pred())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return pred();
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}
} // namespace ambrelo::test
