/*
 * Stores and loads 8-bit palette images as PNG files through libpng. Both functions follow the
 * same path: open the file, create libpng's two structures, set the point to which its errors jump
 * back, and then move the header, the palette and the rows. Failures come back as false, with the
 * file closed and the structures released.
 */
#include "support/png_io.h"

#include <png.h>

#include <cstdio>

bool Png_Write(const std::string& path, const PngImage& image)
{
    // A palette is 256 colours of three bytes. The sizes are checked before the file is opened, so
    // a bad image neither overwrites an existing file nor makes libpng read past the pixels.
    if (image.palette.size() != 768 ||
        image.pixels.size() != (size_t)image.width * (size_t)image.height)
        return false;
    FILE* fp = fopen(path.c_str(), "wb");
    if (!fp)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports an error by jumping back to this setjmp, which then returns nonzero, so the
    // block below cleans up for later failures too.
    if (!png || !info || setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        fclose(fp);
        return false;
    }
    png_init_io(png, fp);
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color colours[256];
    for (int i = 0; i < 256; i++)
        colours[i] = {image.palette[i * 3], image.palette[i * 3 + 1], image.palette[i * 3 + 2]};
    png_set_PLTE(png, info, colours, 256);
    png_write_info(png, info);
    for (int y = 0; y < image.height; y++)
        png_write_row(png, image.pixels.data() + (size_t)y * image.width);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may reach the disk only now, so a failing close means the image was not
    // stored.
    return fclose(fp) == 0;
}

bool Png_Read(const std::string& path, PngImage* image)
{
    FILE* fp = fopen(path.c_str(), "rb");
    if (!fp)
        return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png)))
    {
        png_destroy_read_struct(&png, &info, nullptr);
        fclose(fp);
        return false;
    }
    png_init_io(png, fp);
    png_read_info(png, info);
    // Other kinds of PNG are refused and not converted, and the caller's image is left as it was.
    bool ok = png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE &&
              png_get_bit_depth(png, info) == 8;
    if (ok)
    {
        image->width = (int)png_get_image_width(png, info);
        image->height = (int)png_get_image_height(png, info);
        image->pixels.assign((size_t)image->width * image->height, 0);
        for (int y = 0; y < image->height; y++)
            png_read_row(png, image->pixels.data() + (size_t)y * image->width, nullptr);
        png_colorp colours = nullptr;
        int count = 0;
        // The colours stay in libpng's memory, so they are copied before the structures are
        // destroyed.
        png_get_PLTE(png, info, &colours, &count);
        // A file may hold fewer than 256 colours; the remaining ones stay black, and the palette
        // still has the 768 bytes that Png_Write asks for.
        image->palette.assign(768, 0);
        for (int i = 0; i < count && i < 256; i++)
        {
            image->palette[i * 3] = colours[i].red;
            image->palette[i * 3 + 1] = colours[i].green;
            image->palette[i * 3 + 2] = colours[i].blue;
        }
        png_read_end(png, nullptr);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(fp);
    return ok;
}
