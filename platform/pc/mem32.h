// The DOS extender's flat memory: one 2 GiB region of address space that holds all engine
// memory, so that a stored record's 32-bit pointer field can hold any engine address as an
// offset into the region. Offsets below 64 KiB are never handed out: 0 is null.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t MEM32_SIZE = 0x80000000u;
constexpr uint32_t MEM32_RESERVED = 0x10000u; // the never-used first 64 KiB
constexpr uint32_t MEM32_ALIGN = 16;

extern uint8_t* g_mem32Base;

// Reserves the region on first use; every other function calls it as needed.
void Mem32_Startup();

// A block of `size` bytes aligned to 16 bytes, or null when the region is exhausted.
void* Mem32_Alloc(uint32_t size);
// The same aligned to `align` (a power of two of at least 16, such as 65536).
void* Mem32_Alloc_Aligned(uint32_t size, uint32_t align);
// Grows or shrinks a block, keeping its contents; null (and the old block kept) on failure.
void* Mem32_Realloc(void* p, uint32_t size);
void Mem32_Free(void* p);

// The usable size a block was asked for.
uint32_t Mem32_Block_Size(const void* p);
// Bytes in use by live blocks (payloads only) and the number of live blocks.
uint32_t Mem32_Used_Bytes();
uint32_t Mem32_Live_Blocks();
// Caps how far into the region blocks may reach (0: the whole region); tests use it to
// exhaust the heap quickly.
void Mem32_Set_Limit(uint32_t bytes);

bool Mem32_Contains(const void* p);
inline uint32_t Mem32_Offset(const void* p)
{
    return p ? (uint32_t)((const uint8_t*)p - g_mem32Base) : 0;
}
inline void* Mem32_Address(uint32_t off) { return off ? g_mem32Base + off : nullptr; }

// A pointer field of a stored record: 32 bits holding an offset into the region. Loading an
// image relocates its fields by adding the image's own offset (`Relocate`).
template <class T> struct Ptr32
{
    uint32_t off;

    Ptr32() = default;
    Ptr32(std::nullptr_t) : off(0) {}
    Ptr32(T* p) : off(Mem32_Offset(p)) {}

    T* get() const { return (T*)Mem32_Address(off); }
    operator T*() const { return get(); }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    T& operator[](int32_t i) const { return get()[i]; }
    explicit operator bool() const { return off != 0; }

    Ptr32& operator=(T* p)
    {
        off = Mem32_Offset(p);
        return *this;
    }
    // Adds a byte offset to the stored value, wrapping at 32 bits (the remap of an image).
    void Relocate(int32_t base) { off = off + (uint32_t)base; }
};
