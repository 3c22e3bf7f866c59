// CPU and memory as Windows (and Wine) report them.
#include "bench/meters.h"

#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Joins the two 32-bit halves into one count of 100 ns units, so a count of 25,000,000 comes out
// as 2.5 s.
double FileTimeSeconds(const FILETIME &time)
{
    ULARGE_INTEGER value;
    // Copied half by half because a FILETIME needs only 4-byte alignment, so it must not be read
    // through a 64-bit pointer.
    value.LowPart = time.dwLowDateTime;
    value.HighPart = time.dwHighDateTime;
    return static_cast<double>(value.QuadPart) * 1e-7;
}

}  // namespace

// Adds kernel and user time over the threads of the process; 0 stands for a failed query.
double ProcessCpuSeconds()
{
    FILETIME creation, exit, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user)) return 0;
    return FileTimeSeconds(kernel) + FileTimeSeconds(user);
}

size_t PrivateBytes()
{
    size_t total = 0;
    MEMORY_BASIC_INFORMATION region;
    // Each step starts where the last region ended, so no region counts twice. The walk ends when
    // VirtualQuery refuses an address past the user range.
    for (const BYTE *address = nullptr; VirtualQuery(address, &region, sizeof region) == sizeof region;
         address = static_cast<const BYTE *>(region.BaseAddress) + region.RegionSize) {
        // Reserved space, mapped files and loaded images are left out. Committed pages count even
        // when they are not resident.
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) total += region.RegionSize;
    }
    return total;
}

double HeapBytesInUse()
{
    return -1;
}

namespace {

// Reads to the end of the stream without asking for a size, since files under /proc report 0. A
// file that cannot be opened gives an empty string.
std::string ReadUnixFile(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The wineserver of this process's prefix: the one whose environment names the same WINEPREFIX.
std::string FindWineServerStat()
{
    char prefix[MAX_PATH] = {};
    // Only Wine's ntdll exports wine_get_version, so on Windows the search ends here with an empty
    // path.
    if (!GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") ||
        !GetEnvironmentVariableA("WINEPREFIX", prefix, sizeof prefix))
        return std::string();
    const std::string wanted = std::string("WINEPREFIX=") + prefix;
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA("Z:\\proc\\*", &entry);
    if (find == INVALID_HANDLE_VALUE) return std::string();
    std::string found;
    do {
        const std::string pid = entry.cFileName;
        // Only all-digit names are process folders; this also drops "." and "..".
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string folder = "Z:\\proc\\" + pid + "\\";
        // A prefix test, because the text of comm ends with a newline and would not equal the bare
        // name.
        if (ReadUnixFile(folder + "comm").rfind("wineserver", 0) != 0) continue;
        const std::string environment = ReadUnixFile(folder + "environ");
        std::istringstream variables(environment);
        // The entries in environ are separated by NUL characters, not newlines.
        for (std::string variable; std::getline(variables, variable, '\0');) {
            if (variable == wanted) found = folder + "stat";
        }
    } while (found.empty() && FindNextFileA(find, &entry));
    FindClose(find);
    return found;
}

}  // namespace

double WineServerCpuSeconds()
{
    // The search runs once per process and its result is kept, even an empty one; later calls only
    // read the stat file again.
    static const std::string stat = FindWineServerStat();
    if (stat.empty()) return -1;
    const std::string text = ReadUnixFile(stat);
    // Fields after the parenthesised name: state is field 3, utime and stime fields 14 and 15.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    // Skips ") " to land on field 3. Searching for the last parenthesis matters because the name
    // may itself contain spaces and parentheses.
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    // With utime 250 and stime 50 the sum is 300 ticks, returned as 3.0 s.
    for (int number = 3; number <= 15 && fields >> field; ++number) {
        if (number >= 14) ticks += std::atof(field.c_str());
    }
    return ticks / 100.0;  // Linux reports these in USER_HZ, 100 per second
}

std::vector<double> TimedWaitMilliseconds(int count)
{
    // Nothing sets this event, so each wait below can end only by its time-out, and the figure
    // shows how long a 1 ms wait really takes.
    HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::vector<double> waits;
    for (int i = 0; i < count; ++i) {
        const uint64_t start = CounterNow();
        WaitForSingleObject(never, 1);
        waits.push_back(SecondsSince(start) * 1e3);
    }
    CloseHandle(never);
    return waits;
}
