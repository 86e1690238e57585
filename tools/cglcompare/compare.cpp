/*
 * Measures how far apart two pictures are, and reads, writes and joins such pictures as 8-bit RGB
 * PNGs. Pixels are words of 0xFFRRGGBB stored row by row from the top; the alpha byte is neither
 * compared nor written. Both public difference functions run the same loop and differ only in the
 * test that picks the pixels, and Frames_Agree turns the resulting figures into a verdict. The
 * distance between two pixels is computed in one place, so the numbers and the difference picture
 * rest on the same measure.
 */
#include "compare.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>

#include "platform/pc/outfile.h"

namespace {
// Shifts of 0, 8 and 16 visit blue, green and red. For 0xFF102030 against 0xFF152820 the
// differences are 16, 8 and 5, so the result is 16.
int Component_Diff(uint32_t p, uint32_t q)
{
    int worst = 0;
    for (int k = 0; k < 24; k += 8)
    {
        // The casts to int come before the subtraction, as unsigned operands would wrap when q's
        // component is the greater.
        int d = abs((int)((p >> k) & 0xFF) - (int)((q >> k) & 0xFF));
        worst = d > worst ? d : worst;
    }
    return worst;
}
} // namespace

namespace {
// Mean and share are taken over the n pixels that `take` accepts, not over the whole picture. Four
// accepted pixels differing by 0, 10, 50 and 60 at threshold 48 give worst 60, mean 30 and share
// 0.5.
template <typename Take>
FrameDiff Diff(const RgbFrame& a, const RgbFrame& b, int threshold, Take take)
{
    FrameDiff d;
    d.threshold = threshold;
    // Pictures that cannot be compared get the greatest value in every figure, so Frames_Agree
    // refuses them.
    if (a.width != b.width || a.height != b.height || a.argb.empty())
    {
        d.worst = 255;
        d.mean = 255;
        d.share = 1;
        return d;
    }
    size_t over = 0, n = 0;
    double sum = 0;
    for (size_t i = 0; i < a.argb.size(); i++)
    {
        // The index is turned back into a position: at width 640, i = 1285 is x 5, y 2.
        if (!take((int)(i % a.width), (int)(i / a.width)))
            continue;
        int c = Component_Diff(a.argb[i], b.argb[i]);
        d.worst = c > d.worst ? c : d.worst;
        sum += c;
        // A difference equal to the threshold does not count as over it.
        over += c > threshold;
        n++;
    }
    // When no pixel was taken the figures stay 0 instead of dividing by zero.
    d.mean = n ? sum / n : 0;
    d.share = n ? (double)over / n : 0;
    return d;
}
} // namespace

FrameDiff Frame_Diff(const RgbFrame& a, const RgbFrame& b, int threshold)
{
    return Diff(a, b, threshold, [](int, int) { return true; });
}

// A pixel in several overlapping rectangles counts once, since the first match decides. With no
// rectangles, inside true takes nothing and inside false takes the whole picture.
FrameDiff Frame_Diff_Regions(const RgbFrame& a, const RgbFrame& b, int threshold,
                             const std::vector<PixelRect>& rects, bool inside)
{
    return Diff(a, b, threshold, [&](int x, int y) {
        for (const PixelRect& r : rects)
            if (x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1)
                return inside;
        return !inside;
    });
}

namespace {

bool Write_Png_File(const std::string& temp, const RgbFrame& f)
{
    FILE* fp = fopen(temp.c_str(), "wb");
    if (!fp)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<uint8_t> row((size_t)f.width * 3);
    // libpng reports an error by jumping back to this point with a non-zero value, so this branch
    // does the cleanup for every call below it.
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        fclose(fp);
        return false;
    }
    png_init_io(png, fp);
    png_set_IHDR(png, info, f.width, f.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < f.height; y++)
    {
        for (int x = 0; x < f.width; x++)
        {
            uint32_t c = f.argb[(size_t)y * f.width + x];
            row[x * 3] = (uint8_t)(c >> 16);
            row[x * 3 + 1] = (uint8_t)(c >> 8);
            row[x * 3 + 2] = (uint8_t)c;
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closing flushes what stdio still buffers, so a full disk may show only here; the result is
    // therefore part of success.
    return fclose(fp) == 0;
}

} // namespace

// Both limits are inclusive and both are needed: if every pixel is off by 10 at threshold 48, the
// share is 0 but the mean of 10 is over 8.
bool Frames_Agree(const FrameDiff& d)
{
    return d.share <= FRAMES_MAX_SHARE && d.mean <= FRAMES_MAX_MEAN;
}

bool Rgb_Write(const std::string& path, const RgbFrame& f)
{
    return Out_Write(path, nullptr,
                     [&](const std::string& temp) { return Write_Png_File(temp, f); });
}

// On a refused format *f is untouched, but an error while reading the rows leaves it partly
// filled, so use it only after true.
bool Rgb_Read(const std::string& path, RgbFrame* f)
{
    FILE* fp = fopen(path.c_str(), "rb");
    if (!fp)
        return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_read_struct(&png, &info, nullptr);
        fclose(fp);
        return false;
    }
    png_init_io(png, fp);
    png_read_info(png, info);
    // No conversion is requested from libpng, so only this format gives the three bytes per pixel
    // that the loop below unpacks.
    if (png_get_color_type(png, info) != PNG_COLOR_TYPE_RGB || png_get_bit_depth(png, info) != 8)
    {
        png_destroy_read_struct(&png, &info, nullptr);
        fclose(fp);
        return false;
    }
    f->width = (int)png_get_image_width(png, info);
    f->height = (int)png_get_image_height(png, info);
    f->argb.assign((size_t)f->width * f->height, 0);
    std::vector<uint8_t> row((size_t)f->width * 3);
    for (int y = 0; y < f->height; y++)
    {
        png_read_row(png, row.data(), nullptr);
        for (int x = 0; x < f->width; x++)
            f->argb[(size_t)y * f->width + x] =
                0xFF000000u | row[x * 3] << 16 | row[x * 3 + 1] << 8 | row[x * 3 + 2];
    }
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(fp);
    return true;
}

// Both pictures must have the same size, as b is read at offsets computed from a.
RgbFrame Side_By_Side(const RgbFrame& a, const RgbFrame& b)
{
    RgbFrame out;
    out.width = a.width * 3;
    out.height = a.height;
    out.argb.assign((size_t)out.width * out.height, 0xFF000000u);
    for (int y = 0; y < a.height; y++)
        for (int x = 0; x < a.width; x++)
        {
            // At width 640, pixel (5, 2) is read at i = 1285 and written at o = 2 * 1920 + 5 =
            // 3845, with b's copy 640 further on and the difference 1280 further on.
            size_t i = (size_t)y * a.width + x, o = (size_t)y * out.width + x;
            out.argb[o] = a.argb[i];
            out.argb[o + a.width] = b.argb[i];
            // Scaled by 4 so that small differences can be seen: 16 becomes grey 64, and anything
            // from 64 up is clamped to white.
            int d = Component_Diff(a.argb[i], b.argb[i]) * 4;
            uint32_t v = (uint32_t)(d > 255 ? 255 : d);
            out.argb[o + 2 * a.width] = 0xFF000000u | v << 16 | v << 8 | v;
        }
    return out;
}
