// Fuzzes the model importer: the input is a model or motion file (glTF as text or binary,
// OBJ, BVH, told apart by their first bytes), read through Assimp and made into parts,
// texture tiles, a template and packed animations. A refusal is a right answer; a crash or a
// read outside a buffer in our code is a fault. Seeds: the files of the assets folder.
#include "fuzz/fuzz_harness.h"
#include "import.h"

namespace {

const char* Name_For(const uint8_t* data, size_t size)
{
    auto starts = [&](const char* s) { return size >= strlen(s) && !memcmp(data, s, strlen(s)); };
    if (starts("glTF"))
        return "f.glb";
    if (starts("HIERARCHY"))
        return "f.bvh";
    for (size_t i = 0; i < size && i < 64; i++)
        if (data[i] == '{')
            return "f.gltf";
    return "f.obj";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_Init();
    if (size > (1u << 20))
        return 0;
    static modelimport::Palette pal = [] {
        modelimport::Palette p;
        for (int i = 0; i < 256; i++)
            p.rgb[i * 3] = p.rgb[i * 3 + 1] = p.rgb[i * 3 + 2] = (ubyte)i;
        return p;
    }();
    std::string path = Fuzz_Path(Name_For(data, size));
    Fuzz_Write(path.c_str(), data, size);
    Fuzz_Guard([&] {
        try
        {
            modelimport::Source src(path);
            modelimport::Options o;
            o.scale = 100;
            o.limbs = true;
            o.rate = 10;
            modelimport::Import im = modelimport::Import_Any(src, o, pal);
            (void)im;
        }
        catch (const modelimport::Error&)
        {
        }
        catch (const animpack::Error&)
        {
        }
    });
    return 0;
}
