// Fixtures for the resource tests: a started services layer in a fresh directory, a stand-in
// texture driver with a few pages, and builders for table, box and link files.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "services/resource.h"
#include "services/services.h"
#include "services/temp_cwd.h"
#include "services/textures.h"

// Little-endian 32-bit word as file bytes.
inline std::string Le(udword v)
{
    return std::string{(char)(v & 0xFF), (char)((v >> 8) & 0xFF), (char)((v >> 16) & 0xFF),
                       (char)(v >> 24)};
}

struct LinkRef
{
    std::string name;
    std::vector<udword> offsets;
};

// A typed file: the image, the marker, the elements and the trailer.
inline std::string Link_File(const std::string& image, const std::vector<LinkRef>& refs, udword tag)
{
    std::string f = image + Le(0x07041972) + Le((udword)refs.size());
    for (const LinkRef& r : refs)
    {
        f += (char)(r.name.size() + 1);
        f += r.name;
        f += '\0';
        f += Le((udword)r.offsets.size());
        for (udword o : r.offsets)
            f += Le(o);
    }
    return f + Le((udword)image.size()) + Le(tag);
}

struct BoxItem
{
    std::string name; // four characters at most; empty for a deleted entry
    std::string data;
};

// A box with entries 1..n: data first, the directory last.
inline std::string Box_File(const std::vector<BoxItem>& items)
{
    std::string data, dir = Le((udword)items.size() + 1);
    for (const BoxItem& it : items)
    {
        dir += Le(4 + (udword)data.size()) + Le((udword)it.data.size());
        std::string n = it.name;
        n.resize(4, '\0');
        dir += n;
        data += it.data;
    }
    return Le(4 + (udword)data.size()) + data + dir;
}

// Gives a file a write time `seconds` from now, so that table and box dates are clear cut
// at the two-second resolution of DOS dates.
inline void Age_File(const std::string& path, int seconds)
{
    auto t = std::filesystem::file_time_type::clock::now() + std::chrono::seconds(seconds);
    std::filesystem::last_write_time(path, t);
}

// A stand-in texture driver: a few pages handed out from the top, as the native one does.
struct FakeTextures
{
    static inline std::vector<std::vector<ubyte>> pages;
    static inline dword freePages = 0;
    static inline dword initCount = -1;

    static void Install(dword n)
    {
        pages.assign(n, std::vector<ubyte>(TEXTURE_PAGE_SIZE, 0));
        freePages = n;
        initCount = -1;
        g_texInit = [](dword num) {
            initCount = num;
            freePages = (dword)pages.size(); // a fresh start: every page free again
            return true;
        };
        g_texAllocate = [](udword) -> void* {
            return freePages > 0 ? pages[--freePages].data() : nullptr;
        };
        g_texDownload = [](void* page, FILE* fp) {
            return fread(page, 1, TEXTURE_PAGE_SIZE, fp) == TEXTURE_PAGE_SIZE;
        };
    }
};

class ResourceFixture : public TempCwd
{
  protected:
    void SetUp() override
    {
        TempCwd::SetUp();
        unsetenv("ROOT");
        Services_Startup();
        FakeTextures::Install(2);
    }
    void TearDown() override
    {
        Services_Shutdown();
        Texture_Startup();
        unsetenv("ROOT");
        TempCwd::TearDown();
    }

    // A ".res" table named sample.res with root "." and the given entry lines.
    static void Write_Table(const std::string& entries, const std::string& name = "sample.res")
    {
        Write(name, name + "\nroot : .\n" + entries);
    }

    static std::string Bytes(Resource r)
    {
        return std::string((const char*)g_resPointers[r], (size_t)g_resData[r].size);
    }
};
