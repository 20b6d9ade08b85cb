#pragma once
// Proportional memory (PSS) of a process tree, read from /proc.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace rf::bench {

// PSS in KiB of `pid` and every process below it (the browser's zygotes and renderers).
inline long treePssKb(int pid)
{
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    long total = 0;
    for (std::string line; std::getline(rollup, line);) {
        if (line.rfind("Pss:", 0) == 0)
            total += std::stol(line.substr(4));
    }
    if (DIR* proc = ::opendir("/proc")) {
        while (dirent* entry = ::readdir(proc)) {
            const int child = std::atoi(entry->d_name);
            if (child <= 0)
                continue;
            std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
            std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
            const size_t close = text.rfind(')');
            if (close == std::string::npos)
                continue;
            std::istringstream fields(text.substr(close + 2));
            std::string state;
            int parent = 0;
            fields >> state >> parent;
            if (parent == pid)
                total += treePssKb(child);
        }
        ::closedir(proc);
    }
    return total;
}

// Number of processes below `pid`.
inline int descendantCount(int pid)
{
    int count = 0;
    if (DIR* proc = ::opendir("/proc")) {
        while (dirent* entry = ::readdir(proc)) {
            const int child = std::atoi(entry->d_name);
            if (child <= 0)
                continue;
            std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
            std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
            const size_t close = text.rfind(')');
            if (close == std::string::npos)
                continue;
            std::istringstream fields(text.substr(close + 2));
            std::string state;
            int parent = 0;
            fields >> state >> parent;
            if (parent == pid)
                count += 1 + descendantCount(child);
        }
        ::closedir(proc);
    }
    return count;
}

// Prints "<label> <MiB> <processes>" for this process and its children.
inline void printTreePss(const char* label)
{
    const int self = ::getpid();
    std::printf("%s %.1f %d\n", label, treePssKb(self) / 1024.0, 1 + descendantCount(self));
    std::fflush(stdout);
}

}  // namespace rf::bench
