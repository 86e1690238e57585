// Materials into looks: the palette they are matched to, textures decoded (PNG or JPEG, in the
// file or beside it), resampled into 64 x 64 tiles with mip levels and packed into pages.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <assimp/material.h>

#include "build.h"
#include "drivers/native/shader.h"

namespace modelimport {

// Turns a scene's materials into looks the engine can draw with its 256 colour palette.
// Palette_Read loads the colours and the shade table that the matching works from. Make_Looks then
// goes through the materials in order: a plain colour is matched by its whole shading ramp, while
// a texture is read, decoded, shrunk into a tile with its smaller levels and matched texel by
// texel. Tiles fill one page after another, and each look records its page and slot. Bad or
// missing images end the import with an Error.
Palette Palette_Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<ubyte> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    if (!in.is_open() && bytes.empty())
        throw Error(path + ": cannot read the colour resource");
    if (bytes.size() != SHADER_FILE_SIZE)
        throw Error(path + ": a colour resource holds " + std::to_string(SHADER_FILE_SIZE) +
                    " bytes, this one " + std::to_string(bytes.size()));
    Palette p;
    memcpy(p.rgb, bytes.data(), 768);
    p.shade.assign(bytes.begin() + 768, bytes.begin() + 768 + 65536);
    return p;
}

namespace {

// Left as a square because it is only compared or summed. The colour is in doubles on the 0 to 255
// scale, so fractions from averaging still count.
double Dist2(const ubyte* c, const double rgb[3])
{
    double d = 0;
    for (int k = 0; k < 3; k++)
        d += (c[k] - rgb[k]) * (c[k] - rgb[k]);
    return d;
}

// Rows follow one another without padding, three bytes a texel, so texel (x, y) starts at (y * w +
// x) * 3.
struct Image
{
    int w = 0, h = 0;
    std::vector<ubyte> rgb; // w * h * 3
};

bool Decode_Png(const ubyte* data, size_t size, Image* out)
{
    png_image img;
    memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, data, size))
        return false;
    // Set before the size is worked out and the pixels are read, since both follow the format.
    // Whatever the file stores, it comes out as 8-bit RGB.
    img.format = PNG_FORMAT_RGB;
    // A header that claims more than the file could ever hold is refused before the buffer.
    if (img.width == 0 || img.height == 0 || img.width > 16384 || img.height > 16384)
    {
        png_image_free(&img);
        return false;
    }
    out->w = (int)img.width;
    out->h = (int)img.height;
    // The zeros matter: without a background colour given, libpng blends transparent texels onto
    // what the buffer holds, so they come out over black.
    out->rgb.assign(PNG_IMAGE_SIZE(img), 0);
    bool ok = png_image_finish_read(&img, nullptr, out->rgb.data(), 0, nullptr) != 0;
    png_image_free(&img);
    return ok;
}

// `mgr` must stay the first member: libjpeg hands back a pointer to it, and Jpeg_Fail casts that
// to the whole struct to reach `jump`.
struct JpegError
{
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

// libjpeg does not allow this handler to return, and its default one ends the program. The jump
// lands at the setjmp in Decode_Jpeg, which cleans up and returns false.
void Jpeg_Fail(j_common_ptr c) { longjmp(((JpegError*)c->err)->jump, 1); }

bool Decode_Jpeg(const ubyte* data, size_t size, Image* out)
{
    jpeg_decompress_struct c;
    JpegError err;
    c.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = Jpeg_Fail;
    err.mgr.output_message = [](j_common_ptr) {};
    // Errors in the libjpeg calls below come back here. The jump skips destructors, so no local
    // that needs one should be added after this point; the pixels live in `out`, which the caller
    // owns.
    if (setjmp(err.jump))
    {
        jpeg_destroy_decompress(&c);
        return false;
    }
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, data, (unsigned long)size);
    if (jpeg_read_header(&c, TRUE) != JPEG_HEADER_OK)
    {
        jpeg_destroy_decompress(&c);
        return false;
    }
    // Has to stand between reading the header and starting, when libjpeg fixes its output format.
    c.out_color_space = JCS_RGB;
    jpeg_start_decompress(&c);
    if (c.output_width == 0 || c.output_height == 0 || c.output_width > 16384 ||
        c.output_height > 16384 || c.output_components != 3)
    {
        jpeg_destroy_decompress(&c);
        return false;
    }
    out->w = (int)c.output_width;
    out->h = (int)c.output_height;
    out->rgb.assign((size_t)out->w * out->h * 3, 0);
    while (c.output_scanline < c.output_height)
    {
        JSAMPROW row = out->rgb.data() + (size_t)c.output_scanline * out->w * 3;
        // Reads one row and moves output_scanline on, which drives both the loop and the row
        // address.
        jpeg_read_scanlines(&c, &row, 1);
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    return true;
}

// The first bytes decide, not the file's extension, so a JPEG named .png still decodes. The size
// tests keep the signature checks inside the data.
bool Decode(const ubyte* data, size_t size, Image* out)
{
    if (size >= 8 && !png_sig_cmp(data, 0, 8))
        return Decode_Png(data, size, out);
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
        return Decode_Jpeg(data, size, out);
    return false;
}

// The texture a material names, decoded: embedded in the scene, or a file beside the model.
Image Read_Texture(const aiScene* scene, const std::string& model, const std::string& name)
{
    Image img;
    if (const aiTexture* t = scene->GetEmbeddedTexture(name.c_str()))
    {
        if (t->mHeight == 0)
        {
            // A height of 0 means the data is still a PNG or JPEG file, and mWidth is then its
            // length in bytes.
            if (!Decode((const ubyte*)t->pcData, t->mWidth, &img))
                throw Error(model + ": the embedded texture " + name +
                            " is neither a readable PNG nor a JPEG");
        }
        else
        {
            img.w = (int)t->mWidth;
            img.h = (int)t->mHeight;
            img.rgb.resize((size_t)img.w * img.h * 3);
            for (size_t i = 0; i < (size_t)img.w * img.h; i++)
            {
                // Copied by member name because Assimp's texels are not stored in RGB order; alpha
                // is dropped.
                img.rgb[i * 3] = t->pcData[i].r;
                img.rgb[i * 3 + 1] = t->pcData[i].g;
                img.rgb[i * 3 + 2] = t->pcData[i].b;
            }
        }
        return img;
    }
    // Names are relative to the model's folder; an absolute name replaces the folder.
    std::filesystem::path p = std::filesystem::path(model).parent_path() / name;
    std::ifstream in(p, std::ios::binary);
    std::vector<ubyte> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    if (bytes.empty())
        throw Error(model + ": cannot read the texture " + p.string());
    if (!Decode(bytes.data(), bytes.size(), &img))
        throw Error(model + ": the texture " + p.string() +
                    " is neither a readable PNG nor a JPEG");
    return img;
}

// The tile: 4 x 4 samples a texel, mip levels by averaging, each level matched to the
// palette (with a 4 x 4 ordered dither when asked).
void Put_Tile(std::vector<ubyte>& page, int slot, const Image& img, const double tint[3],
              const Palette& pal, bool dither)
{
    std::vector<double> full((size_t)TILE * TILE * 3, 0);
    for (int y = 0; y < TILE; y++)
        for (int x = 0; x < TILE; x++)
            for (int j = 0; j < 4; j++)
                for (int i = 0; i < 4; i++)
                {
                    // The samples lie at 1/8, 3/8, 5/8 and 7/8 of a texel. For an image 128 wide,
                    // texel 0 reads columns 0, 0, 1 and 1, the average of two; for one 64 wide,
                    // all four read the same column.
                    int sx = std::min(img.w - 1, (int)((x + (i + 0.5) / 4) * img.w / TILE));
                    int sy = std::min(img.h - 1, (int)((y + (j + 0.5) / 4) * img.h / TILE));
                    const ubyte* c = &img.rgb[((size_t)sy * img.w + sx) * 3];
                    // Each of the 16 samples adds a sixteenth, so the sum is their mean times the
                    // tint. It is kept in doubles so that the smaller levels average unrounded
                    // colours.
                    for (int k = 0; k < 3; k++)
                        full[((size_t)y * TILE + x) * 3 + k] += c[k] * tint[k] / 16;
                }
    static const int BAYER[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    TileAt at = Tile_At(slot);
    for (int k = 0; k <= 3; k++)
    {
        // Each level averages blocks of the full tile, not the level before it: at k = 2 there are
        // 16 x 16 texels, each from a 4 x 4 block.
        int n = TILE >> k, step = 1 << k;
        for (int y = 0; y < n; y++)
            for (int x = 0; x < n; x++)
            {
                double sum[3] = {0, 0, 0};
                for (int j = 0; j < step; j++)
                    for (int i = 0; i < step; i++)
                        for (int c = 0; c < 3; c++)
                            sum[c] += full[((size_t)(y * step + j) * TILE + x * step + i) * 3 + c];
                // The offset runs from -12 for a matrix value of 0 to 10.5 for 15, and it is added
                // before the clamp.
                double d = dither ? (BAYER[y & 3][x & 3] / 16.0 - 0.5) * 24 : 0;
                for (int c = 0; c < 3; c++)
                    sum[c] = std::clamp(sum[c] / (step * step) + d, 0.0, 255.0);
                // The level's corner is the tile's corner with both coordinates halved k times, in
                // a page with rows of 256 bytes.
                page[(size_t)((at.t >> k) + y) * 256 + (size_t)((at.s >> k) + x)] =
                    Nearest_Colour(pal, sum);
            }
    }
}

} // namespace

// Tries all 256 entries; of equal ones the lowest index wins, which keeps the result the same from
// run to run.
ubyte Nearest_Colour(const Palette& pal, const double rgb[3])
{
    int best = 0;
    double bestD = 1e300;
    for (int c = 0; c < 256; c++)
    {
        double d = Dist2(pal.rgb + 3 * c, rgb);
        if (d < bestD)
        {
            bestD = d;
            best = c;
        }
    }
    return (ubyte)best;
}

ubyte Nearest_Ramp(const Palette& pal, const double rgb[3])
{
    // Without a full shade table there is no ramp to judge, and the lookups below would run past
    // its end.
    if (pal.shade.size() != 65536)
        return Nearest_Colour(pal, rgb);
    // A colour is judged by the whole ramp the shade table makes of it: lit from dim to
    // full, each level should look like the material's colour under that light.
    int best = 0;
    double bestD = 1e300;
    for (int c = 0; c < 256; c++)
    {
        double d = 0;
        // Seven levels from 32 to 128, with the last counted three times so that the fully lit
        // colour weighs most. For a channel of 200 the wanted value is 50 at level 32 and 200 at
        // level 128.
        for (int s = 32; s <= 128; s += 16)
        {
            double want[3];
            for (int k = 0; k < 3; k++)
                want[k] = rgb[k] * s / 128;
            d += Dist2(pal.rgb + 3 * pal.shade[(size_t)s * 256 + (size_t)c], want) *
                 (s == 128 ? 3 : 1);
        }
        if (d < bestD)
        {
            bestD = d;
            best = c;
        }
    }
    return (ubyte)best;
}

// Adds exactly one look per material, textured or not, because triangles use the material's index
// to find theirs.
Looks Make_Looks(const aiScene* scene, const std::string& path, const Palette& pal, bool dither)
{
    Looks out;
    int slots = 0;
    for (unsigned i = 0; i < scene->mNumMaterials; i++)
    {
        const aiMaterial* m = scene->mMaterials[i];
        aiColor4D c(0.8f, 0.8f, 0.8f, 1);
        if (m->Get(AI_MATKEY_BASE_COLOR, c) != AI_SUCCESS)
            m->Get(AI_MATKEY_COLOR_DIFFUSE, c);
        // Clamped because a file may give colours outside 0 to 1, and the tint made from them
        // below should only darken.
        double rgb[3] = {std::clamp((double)c.r, 0.0, 1.0) * 255,
                         std::clamp((double)c.g, 0.0, 1.0) * 255,
                         std::clamp((double)c.b, 0.0, 1.0) * 255};
        Look look;
        look.colour = Nearest_Ramp(pal, rgb);
        aiString tex;
        if (m->GetTexture(aiTextureType_BASE_COLOR, 0, &tex) == AI_SUCCESS ||
            m->GetTexture(aiTextureType_DIFFUSE, 0, &tex) == AI_SUCCESS)
        {
            Image img = Read_Texture(scene, path, tex.C_Str());
            // Counts over all pages, and a new page starts at each twelfth: slot 12 becomes page
            // 1, slot 0. Two materials with the same image get a tile each, as their tints may
            // differ.
            int slot = slots++;
            if (slot % TILES_A_PAGE == 0)
                out.pages.emplace_back(65536, (ubyte)0);
            const double tint[3] = {rgb[0] / 255, rgb[1] / 255, rgb[2] / 255};
            Put_Tile(out.pages.back(), slot % TILES_A_PAGE, img, tint, pal, dither);
            look.page = slot / TILES_A_PAGE;
            look.slot = slot % TILES_A_PAGE;
            // A texture's fallback colour is its average.
            double avg[3] = {0, 0, 0};
            // The bytes run r, g, b, so p % 3 is the channel. The mean is taken over the full
            // image with the tint applied, like the tile.
            for (size_t p = 0; p < img.rgb.size(); p++)
                avg[p % 3] += img.rgb[p] * tint[p % 3];
            for (double& a : avg)
                a /= (double)img.w * img.h;
            look.colour = Nearest_Colour(pal, avg);
        }
        out.looks.push_back(look);
    }
    // A scene without materials still gets one grey look, so that index 0 is valid for
    // Import_Static.
    if (out.looks.empty())
    {
        const double grey[3] = {200, 200, 200};
        out.looks.push_back({Nearest_Ramp(pal, grey), -1, -1});
    }
    return out;
}

} // namespace modelimport
