/*
 * Writes VGA register settings to the ports and loads tables of them from disk. outRegArray
 * unlocks the CRTC and passes each record to outReg, which chooses the write sequence by port.
 * loadRegArray reads a file straight into an array of Register, and its error paths after opening
 * mostly end in Fail.
 */
#include "drivers/native/twkuser.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/pc/dosfile.h"
#include "platform/pc/ports.h"
#include "services/safe.h"

void outReg(Register r)
{
    uword port = (uword)r.port;
    if (port == 0x3C0)
    {
        // Reading the input status resets the attribute flip-flop to expect an index; bit 5
        // keeps the palette enabled.
        inp(0x3DA);
        outp(0x3C0, (ubyte)(r.index | 0x20));
        outp(0x3C0, r.value);
    }
    else if (port == 0x3C2 || port == 0x3C3)
    {
        // These two ports take a value alone, so the record's index is ignored.
        outp(port, r.value);
    }
    else
    {
        outp(port, r.index);
        outp((uword)(port + 1), r.value);
    }
}

void outRegArray(const Register* table, dword count)
{
    // A table entry that sets bit 7 of register 0x11 locks registers 0-7 again, so entries for
    // those must come before it.
    outp(0x3D4, 0x11);
    ubyte v = inp(0x3D5);
    outp(0x3D5, (ubyte)(v & 0x7F));
    for (dword i = 0; i < count; i++)
        outReg(table[i]);
}

namespace {
dword Fail(const char* path, FILE* fp, void* buffer, Register** table)
{
    // The message comes first because freeing and closing may change errno.
    printf("%s : %s\n", path, strerror(errno));
    if (buffer)
        Safe_Free(buffer);
    if (fp)
        Dos_Close(fp);
    *table = nullptr;
    return 0;
}
} // namespace

dword loadRegArray(const char* path, Register** table)
{
    *table = nullptr;
    // Cleared so that a short read which sets no error can be told apart below and reported as
    // EIO.
    errno = 0;
    FILE* fp = Dos_Open(path, "rb");
    if (!fp)
        return Fail(path, nullptr, nullptr, table);
    if (fseek(fp, 0, SEEK_END) != 0)
        return Fail(path, fp, nullptr, table);
    long length = ftell(fp);
    if (length < 0 || fseek(fp, 0, SEEK_SET) != 0)
        return Fail(path, fp, nullptr, table);
    if (length % (long)sizeof(Register) != 0)
    {
        printf("Illegal TWEAK file size: %s\n", path);
        Dos_Close(fp);
        return 0;
    }
    // A 200-byte file gives 25 records; one of 204 bytes was rejected above.
    dword count = (dword)(length / (long)sizeof(Register));
    if (count == 0)
    {
        // An empty file is an empty table: nothing to allocate, nothing to write.
        if (Dos_Close(fp) != 0)
            return Fail(path, nullptr, nullptr, table);
        return 0;
    }
    // On success the caller owns this buffer.
    void* buffer = Safe_Msg_Malloc((udword)length, "Failed in twuser:loadRegArray\n");
    if (!buffer)
    {
        printf("Out of memory allocating buffer for %s\n", path);
        Dos_Close(fp);
        return 0;
    }
    if (fread(buffer, 1, (size_t)length, fp) != (size_t)length)
    {
        if (errno == 0)
            errno = EIO;
        return Fail(path, fp, buffer, table);
    }
    // The file is not passed on to Fail, which would close it a second time.
    if (Dos_Close(fp) != 0)
        return Fail(path, nullptr, buffer, table);
    *table = (Register*)buffer;
    return count;
}
