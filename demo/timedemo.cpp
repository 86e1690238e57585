/*
 * Checks a record file's length before playback and turns frame times into the closing line.
 * Record_File_Check judges by size alone and keeps no state. The timing functions share g_times,
 * which TimeDemo_Start empties, TimeDemo_Frame extends and TimeDemo_Line summarises.
 */
#include "timedemo.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "devices/playback.h"
#include "platform/pc/dosfile.h"

namespace {

std::vector<double> g_times;

} // namespace

dword Record_File_Check(const char* file, const char* then)
{
    FILE* fp = Dos_Open(file, "rb");
    if (!fp)
    {
        printf("demo3d: cannot open %s (%s); %s\n", file, strerror(errno), then);
        return -1;
    }
    // A failed seek or tell leaves -1, which counts as no whole record and is printed as 0 bytes.
    long size = fseek(fp, 0, SEEK_END) == 0 ? ftell(fp) : -1;
    Dos_Close(fp);
    long whole = size > 0 ? size / (long)sizeof(PlaybackRecord) : 0;
    long over = size > 0 ? size % (long)sizeof(PlaybackRecord) : 0;
    if (whole == 0)
    {
        if (size == 0)
            printf("demo3d: %s is empty; %s\n", file, then);
        else
            printf("demo3d: %s holds no whole record (%ld bytes, a record is %d); %s\n", file,
                   size < 0 ? 0 : size, (int)sizeof(PlaybackRecord), then);
        return 0;
    }
    if (over)
        printf(" ** WARNING ** %s: %ld bytes are %ld whole records of %d and %ld byte%s over; "
               "playing the %ld\n",
               file, size, whole, (int)sizeof(PlaybackRecord), over, over == 1 ? "" : "s", whole);
    // Clamped to the largest dword, so a huge file cannot wrap into the negative error result.
    return whole > 0x7FFFFFFF ? 0x7FFFFFFF : (dword)whole;
}

void TimeDemo_Start() { g_times.clear(); }

void TimeDemo_Frame(double seconds) { g_times.push_back(seconds); }

udword TimeDemo_Frames() { return (udword)g_times.size(); }

void TimeDemo_Line(char* out, size_t size)
{
    // Sorting a copy, slowest first, leaves the recorded order alone.
    std::vector<double> t = g_times;
    std::sort(t.begin(), t.end(), std::greater<double>());
    double total = 0;
    for (double s : t)
        total += s;
    // The rank is rounded up in integers: 250 frames give rank 3, index 2, and 1 to 100 frames
    // give index 0, the slowest. With no frames, every figure is 0.
    size_t n = t.size();
    // Nearest rank: the slowest ceil(n / 100) frames, and the fastest of them.
    double onePct = n ? t[(n + 99) / 100 - 1] : 0;
    snprintf(out, size,
             "timedemo: frames=%zu seconds=%.3f fps=%.1f slowest_ms=%.3f fastest_ms=%.3f "
             "slowest1pct_ms=%.3f\n",
             n, total, total > 0 ? n / total : 0.0, n ? t.front() * 1000 : 0.0,
             n ? t.back() * 1000 : 0.0, onePct * 1000);
}
