// Test support: fills the engine heap so the next allocation of the code under test fails,
// and gives everything back afterwards.
#pragma once

#include <vector>

#include "platform/pc/mem32.h"

class HeapExhausted
{
  public:
    HeapExhausted()
    {
        blocks.push_back(Mem32_Alloc(16));
        Mem32_Set_Limit(Mem32_Offset(blocks[0]) + 65536);
        while (void* p = Mem32_Alloc(16))
            blocks.push_back(p);
    }
    ~HeapExhausted()
    {
        for (void* p : blocks)
            Mem32_Free(p);
        Mem32_Set_Limit(0);
    }

  private:
    std::vector<void*> blocks;
};
