#pragma once
// The math library's background planning thread, seen from outside: tests
// and benchmarks that plan with FFTW themselves wait for it to end first
// (FFTW's planner is not thread-safe, and the library's planner mutex does
// not cover their calls), and benchmarks wait for it before timing planned
// transforms. The thread is named "oimath-planner" and ends when it has
// measured every plan asked for.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

namespace mathplanner {

inline bool running()
{
    std::error_code ec;
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (comm && std::getline(comm, name) && name == "oimath-planner")
            return true;
    }
    return false;
}

// Returns once no planning thread runs; it ends by itself.
inline void waitUntilIdle()
{
    while (running())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

} // namespace mathplanner
