#include "platform/cgl/cgl.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/pc/host.h"
#include "platform/pc/progdir.h"

namespace {

void* g_handle = nullptr;
const CglTable* g_table = nullptr;
CglGetTableFunc g_source = nullptr;
std::string g_libraryName = "libcgl.so";
FILE* g_countersLog = nullptr; // ENGINE_CGL_COUNTERS

// One line a frame into the counters log, opened at the first frame.
void Log_Counters()
{
    const char* path = getenv("ENGINE_CGL_COUNTERS");
    if (!path || !*path || !g_table || !g_table->counters)
        return;
    if (!g_countersLog)
    {
        g_countersLog = fopen(path, "w");
        if (!g_countersLog)
            return;
        fprintf(g_countersLog, "frame draws programs textures blends buffers texuploads bytes "
                               "pageloads readbacks waits\n");
    }
    CGL_COUNTERS f, t;
    g_table->counters(&f, &t);
    fprintf(g_countersLog, "%u %u %u %u %u %u %u %llu %u %u %u\n", t.frames, f.drawCalls,
            f.programSwitches, f.textureSwitches, f.blendChanges, f.bufferUploads, f.textureUploads,
            (unsigned long long)f.bytesUploaded, f.pageLoads, f.readBacks, f.waits);
}

// The library beside the program, or where an install puts it: PREFIX/lib/engine3d beside
// PREFIX/bin. A directory the caller names is the only place looked.
std::string Library_Path(const char* directory)
{
    std::string dir = Program_Dir();
    if (directory && directory[0] == '/')
        return std::string(directory) + "/" + g_libraryName;
    if (directory && *directory && strcmp(directory, ".") != 0)
        return dir + directory + "/" + g_libraryName;
    std::string installed = dir + "../lib/engine3d/" + g_libraryName;
    if (!Program_File_Exists(dir + g_libraryName) && Program_File_Exists(installed))
        return installed;
    return dir + g_libraryName;
}

} // namespace

void Cgl_Set_Library_Name(const char* name) { g_libraryName = name ? name : "libcgl.so"; }

void Cgl_Set_Table_Source(CglGetTableFunc get) { g_source = get; }

bool Cgl_Loaded() { return g_table != nullptr; }

CGL_INT16 cglLoad(const char* directory, int, int)
{
    // A repeated load succeeds without looking at its arguments, so a changed library name or
    // table source takes effect only after cglUnload.
    if (g_table)
        return CGL_OK;
    CglGetTableFunc get = g_source;
    if (!get)
    {
        std::string path = Library_Path(directory);
        // RTLD_NOW makes unresolved functions fail here instead of at a later call through the
        // table.
        g_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!g_handle)
        {
            fprintf(stderr, "cgl: %s\n", dlerror());
            return CGL_NOT_FOUND;
        }
        get = (CglGetTableFunc)dlsym(g_handle, CGL_TABLE_SYMBOL);
        if (!get)
        {
            fprintf(stderr, "cgl: %s has no %s\n", path.c_str(), CGL_TABLE_SYMBOL);
            dlclose(g_handle);
            g_handle = nullptr;
            return CGL_NO_TABLE;
        }
    }
    // The library's context becomes the thread's current one; the window must not need its own.
    Host_Leave_Gl_To_Accelerator();
    const CglTable* table = get();
    // g_table is still null here, so a rejected table leaves the module unloaded. With a table
    // source there is no handle to close.
    if (!table || table->version != CGL_TABLE_VERSION)
    {
        if (g_handle)
            dlclose(g_handle);
        g_handle = nullptr;
        return CGL_BAD_VERSION;
    }
    g_table = table;
    return CGL_OK;
}

CGL_INT16 cglUnload()
{
    if (g_countersLog)
        fclose(g_countersLog);
    g_countersLog = nullptr;
    if (g_table)
    {
        cglCloseScreen();
        if (g_table->release)
            g_table->release();
    }
    g_table = nullptr;
    // Mesa's drivers keep threads and handlers registered from inside the library's
    // context; unmapping it under them is not safe, so the file stays mapped.
    g_handle = nullptr;
    return CGL_OK;
}

CGL_INT16 cglInitScreen(const CGL_SCREEN* screen)
{
    if (!g_table)
        return CGL_NOT_LOADED;
    CGL_INT16 status = g_table->initScreen(screen);
    int w = 0, h = 0;
    // A null buffer with capacity 0 asks for the frame size alone.
    if (status == CGL_OK && g_table->readFrame && g_table->readFrame(nullptr, 0, &w, &h))
        Host_Direct_Picture(w, h);
    return status;
}

CGL_INT16 cglCloseScreen()
{
    if (!g_table)
        return CGL_NOT_LOADED;
    if (g_table->readFrame)
        Host_Direct_Picture(0, 0);
    return g_table->closeScreen();
}

CGL_INT16 cglSetDitherMode(int mode)
{
    return g_table ? g_table->setDitherMode(mode) : CGL_NOT_LOADED;
}

CGL_INT16 cglSetLogicalOpsMode(int mode)
{
    return g_table ? g_table->setLogicalOpsMode(mode) : CGL_NOT_LOADED;
}

CGL_INT16 cglSetConstant(const CGL_COLOR* colour, int a, int b)
{
    return g_table ? g_table->setConstant(colour, a, b) : CGL_NOT_LOADED;
}

CGL_INT16 cglClearScreen() { return g_table ? g_table->clearScreen() : CGL_NOT_LOADED; }

CGL_INT16 cglClearBuffer(uint32_t mask, const CGL_RECT* rect)
{
    return g_table ? g_table->clearBuffer(mask, rect) : CGL_NOT_LOADED;
}

// The monitor's reader of the shown frame: a frame of another size, or one read after the
// screen is closed, leaves the picture as it stands.
static void Read_Shown(uint32_t* argb, int width, int height)
{
    int w = 0, h = 0;
    // The size is checked first because the copy writes w * h entries: a 320 x 200 request has
    // room for 64000, too few for a 640 x 480 frame.
    if (g_table && g_table->readFrame && g_table->readFrame(nullptr, 0, &w, &h) && w == width &&
        h == height)
        g_table->readFrame(argb, (uint32_t)(w * h), &w, &h);
}

CGL_INT16 cglSwapBuffer()
{
    if (!g_table)
        return CGL_NOT_LOADED;
    CGL_INT16 status = g_table->swapBuffer();
    if (status == CGL_OK && g_table->readFrame)
    {
        int w = 0, h = 0;
        if (g_table->readFrame(nullptr, 0, &w, &h))
        {
            Host_Direct_Picture(w, h);
            Host_Direct_Changed(Read_Shown);
            Host_Present();
        }
    }
    // After the monitor has had the frame: what it read back counts to it.
    if (status == CGL_OK)
        Log_Counters();
    return status;
}

CGL_INT16 cglLoadTextureMap(CGL_TEXTURELD* load)
{
    return g_table ? g_table->loadTextureMap(load) : CGL_NOT_LOADED;
}

CGL_INT16 cglSendStream(CGL_RENDERFIX* const* records, int count)
{
    return g_table ? g_table->sendStream(records, count) : CGL_NOT_LOADED;
}

CGL_INT16 cglPutPixel(CGL_TYPE x, CGL_TYPE y, const CGL_COLOR* colour)
{
    return g_table ? g_table->putPixel(x, y, colour) : CGL_NOT_LOADED;
}

CGL_INT16 cglGetCounters(CGL_COUNTERS* lastFrame, CGL_COUNTERS* total)
{
    if (!g_table || !g_table->counters)
        return CGL_NOT_LOADED;
    g_table->counters(lastFrame, total);
    return CGL_OK;
}
