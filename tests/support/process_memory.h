// The address space this process uses, for tests that cap it (setrlimit
// RLIMIT_AS) a little above what is in use: VmSize from /proc/self/status,
// in bytes, or 0 where there is no /proc.
#pragma once

#include <fstream>
#include <string>

namespace pedpoly::testing {

inline unsigned long long address_space_bytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        unsigned long long kb = 0;
        if (key == "VmSize:" && status >> kb) return kb * 1024;
    }
    return 0;
}

}  // namespace pedpoly::testing
