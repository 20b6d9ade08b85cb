#pragma once
// Proportional memory (PSS) of a process tree, read from /proc.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace rf::bench {

// The processes whose parent is `pid`.
inline std::vector<int> childrenOf(int pid)
{
    std::vector<int> children;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return children;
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
            children.push_back(child);
    }
    ::closedir(proc);
    return children;
}

// The sum of one smaps_rollup field ("Pss:", "Private_Dirty:", ...), in KiB, over `pid` and
// every process below it (the browser's zygotes and renderers).
inline long treeFieldKb(int pid, const std::string& field)
{
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    long total = 0;
    for (std::string line; std::getline(rollup, line);) {
        if (line.rfind(field, 0) == 0)
            total += std::stol(line.substr(field.size()));
    }
    for (const int child : childrenOf(pid))
        total += treeFieldKb(child, field);
    return total;
}

// Proportional memory: shared pages count in part, so the figure moves with whatever else
// maps the same libraries.
inline long treePssKb(int pid)
{
    return treeFieldKb(pid, "Pss:");
}

// Memory written by these processes alone (heaps, caches): unlike PSS or the clean private
// pages (library pages count as private while no other process maps the library), it does
// not move with whatever else runs beside.
inline long treePrivateKb(int pid)
{
    return treeFieldKb(pid, "Private_Dirty:");
}

// Number of processes below `pid`.
inline int descendantCount(int pid)
{
    int count = 0;
    for (const int child : childrenOf(pid))
        count += 1 + descendantCount(child);
    return count;
}

// Prints "<label> <PSS MiB> <processes> <private dirty MiB>" for this process and its children.
inline void printTreePss(const char* label)
{
    const int self = ::getpid();
    std::printf("%s %.1f %d %.1f\n", label, treePssKb(self) / 1024.0, 1 + descendantCount(self),
                treePrivateKb(self) / 1024.0);
    std::fflush(stdout);
}

}  // namespace rf::bench
