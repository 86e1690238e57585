/*
 * Checks a decoder that unpacks IFF pictures, of form type ILBM or PBM, into a 256x256 texture
 * page. Small builders assemble files in memory from chunks, and Pixel supplies the expected
 * contents by formula. Pages and palettes are filled with a marker beforehand, so bytes the
 * decoder should leave alone can be checked as well. Header values arrive in g_iff globals that a
 * further decode overwrites, so they are checked right after the decode they belong to. Other
 * tests decode the output of a real encoder, and the rest expect a stop with an exact message.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/pc/dosfile.h"
#include "services/lbm.h"
#include "services/safe.h"
#include "services/temp_cwd.h"
#include "services/textures.h"
#include "support/fatal.h"

namespace {

// IFF numbers are stored with the highest byte first: 20 becomes 00 00 00 14.
std::string Be32(udword v)
{
    return std::string{(char)(v >> 24), (char)((v >> 16) & 0xFF), (char)((v >> 8) & 0xFF),
                       (char)(v & 0xFF)};
}

std::string Be16(udword v) { return std::string{(char)((v >> 8) & 0xFF), (char)(v & 0xFF)}; }

std::string Chunk(const std::string& id, const std::string& data)
{
    // The size field counts the data without padding, while an odd length is followed by a zero
    // byte. "skip me" is stored with size 7 but takes 8 bytes.
    std::string c = id + Be32((udword)data.size()) + data;
    if (data.size() & 1)
        c += '\0';
    return c;
}

// Builds the 20-byte picture header. The fixed fields hold different numbers (position 3 and 4,
// transparent colour 9, aspect 10 and 11), so fields read in the wrong order show up in the header
// test.
std::string Bmhd(udword w, udword h, udword planes, udword comp, udword masking = 2)
{
    return Chunk("BMHD", Be16(w) + Be16(h) + Be16(3) + Be16(4) + (char)planes + (char)masking +
                             (char)comp + '\0' + Be16(9) + (char)10 + (char)11 + Be16(320) +
                             Be16(200));
}

std::string Form(const std::string& type, const std::string& chunks)
{
    // The form size covers the four letters of the type as well as the chunks.
    return "FORM" + Be32((udword)(4 + chunks.size())) + type + chunks;
}

// Literal runs of at most 128 bytes.
std::string Literal_Runs(const std::string& bytes)
{
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 128)
    {
        std::string piece = bytes.substr(i, 128);
        // A control byte n from 0 to 127 announces n + 1 literal bytes, so a piece of 128 is
        // written as 127. 300 bytes become runs of 128, 128 and 44 with controls 127, 127 and 43.
        out += (char)(piece.size() - 1);
        out += piece;
    }
    return out;
}

struct Page
{
    // One byte for each of 256 x 256 pixels. The marker 0xA5 has bits both set and clear, so
    // pictures with few planes can show that the higher bits are kept.
    std::vector<ubyte> bytes = std::vector<ubyte>(65536, 0xA5);
    ubyte* data() { return bytes.data(); }
};

void Expand(const std::string& file, Page& page, ubyte* palette = nullptr, dword decode = 1)
{
    LBM_Expand((const ubyte*)file.data(), (udword)file.size(), decode, page.data(), palette);
}

// Both factors are odd, so the 256 values along a row or a column all differ before they repeat,
// and a shifted column or row gives wrong values. Pixel(100, 0) is 700, cut to 188.
ubyte Pixel(int x, int y) { return (ubyte)(x * 7 + y * 3); }

TEST(Lbm, PbmFillsThePageByteForByte)
{
    std::string pixels;
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++)
            pixels += (char)Pixel(x, y);
    Page page;
    Expand(Form("PBM ", Bmhd(256, 256, 8, 0) + Chunk("BODY", pixels)), page);
    EXPECT_EQ(std::string(page.bytes.begin(), page.bytes.end()), pixels);
    EXPECT_EQ(g_iffType, IFF_TYPE_PBM);

    // The same picture run-length coded: every row as literal runs.
    Page packed;
    // A row of 256 bytes makes exactly two runs of 128, so no run crosses from one row into the
    // next.
    Expand(Form("PBM ", Bmhd(256, 256, 8, 1) + Chunk("BODY", Literal_Runs(pixels))), packed);
    EXPECT_EQ(packed.bytes, page.bytes);
}

TEST(Lbm, ByteRuns)
{
    // A negative control byte -n repeats the next byte n + 1 times: 0xFF is -1 and gives two, 0xFD
    // is -3 and gives four. 0xF0 asks for 17 and 0x05 for six literals, but the picture ends
    // first. The string literals are split because a hex escape would otherwise swallow following
    // letters such as A or B.
    struct Case
    {
        std::string runs;
        udword width;
        std::string want;
    } cases[] = {
        {"\xFF"
         "A",
         2, "AA"},
        {"\x7F" + std::string(128, 'L'), 128, std::string(128, 'L')},
        {std::string("\x80") + "R", 129, std::string(129, 'R')}, // -128 repeats 129 times
        {"\xFD"
         "B"
         "\x01"
         "cd",
         6, "BBBBcd"},
        {"\xF0"
         "Z",
         3, "ZZZ"}, // stops inside a repeat run
        {"\x05"
         "abcdef",
         2, "ab"}, // and inside a literal run
    };
    for (const Case& c : cases)
    {
        Page page;
        Expand(Form("PBM ", Bmhd(c.width, 1, 8, 1) + Chunk("BODY", c.runs)), page);
        EXPECT_EQ(std::string(page.bytes.begin(), page.bytes.begin() + c.want.size()), c.want);
        EXPECT_EQ(page.bytes[c.want.size()], 0xA5) << "nothing past the picture";
    }
}

// An ILBM body: per row, per plane (and then a mask plane of alternate bits), the plane row
// padded to whole words, as literal runs or (comp 0) as stored.
std::string Ilbm_Body(int width, int height, int planes, int comp = 1, bool mask = false)
{
    std::string body;
    for (int y = 0; y < height; y++)
        for (int p = 0; p < planes + mask; p++)
        {
            // The row length is rounded up to whole 16-bit words: width 16 takes 2 bytes, width 17
            // takes 4.
            std::string row((width + 15) / 16 * 2, '\0');
            // The leftmost pixel is the highest bit, so x = 9 sets 0x40 in byte 1. The extra
            // plane, numbered planes, has the even columns set.
            for (int x = 0; x < width; x++)
                if (p == planes ? x % 2 == 0 : (Pixel(x, y) & (1 << p)) != 0)
                    row[x / 8] |= (char)(0x80 >> (x % 8));
            // Rows are packed one at a time, so a run does not reach into the next plane.
            body += comp ? Literal_Runs(row) : row;
        }
    return body;
}

TEST(Lbm, IlbmPlanesBecomeTheLeft256Columns)
{
    Page page;
    // The 64 columns beyond 256 have no place in the page, but their bytes must still be consumed
    // or the next plane would start at the wrong byte.
    Expand(Form("ILBM", Bmhd(320, 200, 8, 0) + Chunk("BODY", Ilbm_Body(320, 200, 8, 0))), page);
    EXPECT_EQ(g_iffType, IFF_TYPE_ILBM);
    int wrong = 0;
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++)
            wrong += page.bytes[y * 256 + x] != (y < 200 ? Pixel(x, y) : 0xA5);
    EXPECT_EQ(wrong, 0) << "200 rows of the picture, the last 56 untouched";

    // Three planes set or clear bits 0..2 only; the page keeps the others.
    Page three;
    Expand(Form("ILBM", Bmhd(320, 2, 3, 1) + Chunk("BODY", Ilbm_Body(320, 2, 3))), three);
    // Looks at the second row. 0xA5 without its low three bits is 0xA0, and Pixel(1, 1) is 10,
    // whose low bits are 2, so that byte must be 0xA2.
    for (int x = 0; x < 256; x++)
        ASSERT_EQ(three.bytes[256 + x], (0xA5 & ~7) | (Pixel(x, 1) & 7)) << x;
}

// Narrow pictures, stored or packed, with and without a mask plane after the picture planes:
// each row of each plane is read to its word boundary, and the columns right of the picture
// keep what the page held. (The mask of Ilbm_Body differs from every picture plane.)
TEST(Lbm, IlbmRowsArePaddedToWordsAndTheMaskPlaneIsSkipped)
{
    for (int width : {1, 9, 16, 17, 200})
        for (int comp : {0, 1})
            for (int masking : {0, 1, 2})
            {
                Page page;
                // Masking 1 alone adds a mask plane to the body; 0 and 2 have none. A decoder that
                // did not skip it would take the mask for the first plane of the next row.
                std::string body = Ilbm_Body(width, 3, 4, comp, masking == 1);
                Expand(Form("ILBM", Bmhd(width, 3, 4, comp, masking) + Chunk("BODY", body)), page);
                int wrong = 0;
                // The fourth row lies below the picture and must keep the marker.
                for (int y = 0; y < 4; y++)
                    for (int x = 0; x < 256; x++)
                        wrong += page.bytes[y * 256 + x] !=
                                 (y < 3 && x < width ? (0xA5 & ~15) | (Pixel(x, y) & 15) : 0xA5);
                EXPECT_EQ(wrong, 0)
                    << width << " wide, compression " << comp << ", masking " << masking;
            }
}

TEST(Lbm, HeaderPaletteAndOtherChunks)
{
    // 40 palette entries are more than a 5-plane picture can use: 32 entries of three bytes fill
    // 96 bytes, and the other eight are to be ignored. The ANNO chunk in front has an odd length,
    // so skipping it must include the padding byte.
    std::string cmap;
    for (int i = 0; i < 40 * 3; i++)
        cmap += (char)i;
    std::string file = Form("ILBM", Chunk("ANNO", "skip me") + Bmhd(320, 1, 5, 1) +
                                        Chunk("CMAP", cmap) + Chunk("BODY", Ilbm_Body(320, 1, 5)));
    ubyte palette[768];
    memset(palette, 0xEE, sizeof palette);
    Page page;
    Expand(file, page, palette);
    for (int i = 0; i < 768; i++)
        ASSERT_EQ(palette[i], i < 96 ? i : 0xEE) << "32 entries of a 5-plane picture";
    EXPECT_EQ(page.bytes[5], (0xA5 & ~31) | (Pixel(5, 0) & 31));

    // Puts a wrong width in place, so that finding 320 afterwards proves the header is read even
    // when decode is 0.
    g_iffRasterX = 77;
    Page untouched;
    Expand(file, untouched, nullptr, 0);
    EXPECT_EQ(untouched.bytes, Page().bytes) << "decode 0 reads the header only";
    EXPECT_EQ(g_iffRasterX, 320);
    EXPECT_EQ(g_iffRasterY, 1);
    EXPECT_EQ(g_iffPositionX, 3);
    EXPECT_EQ(g_iffPositionY, 4);
    EXPECT_EQ(g_iffPlanes, 5);
    EXPECT_EQ(g_iffMasking, 2);
    EXPECT_EQ(g_iffComp, 1);
    EXPECT_EQ(g_iffTrans, 9);
    // Both aspect bytes are kept in one number: 10 * 256 + 11 is 0x0A0B.
    EXPECT_EQ(g_iffAspect, 0x0A0B);
    EXPECT_EQ(g_iffPageX, 320);
    EXPECT_EQ(g_iffPageY, 200);
}

// A palette shorter than 2^planes gives the entries it holds (a partial entry is not one) and
// leaves the rest; the chunk that follows it is never read as palette.
TEST(Lbm, ShortPaletteGivesWhatItHolds)
{
    // Two planes call for four entries, but 9 bytes hold three, and 11 bytes hold three and a part
    // of the next.
    for (const std::string& cmap : {std::string("abcdefghi"), std::string("abcdefghiXY")})
    {
        ubyte palette[768];
        memset(palette, 0xEE, sizeof palette);
        Page page;
        Expand(Form("ILBM",
                    Bmhd(16, 1, 2, 1) + Chunk("CMAP", cmap) + Chunk("BODY", Ilbm_Body(16, 1, 2))),
               page, palette);
        EXPECT_EQ(std::string(palette, palette + 9), "abcdefghi");
        for (int i = 9; i < 768; i++)
            ASSERT_EQ(palette[i], 0xEE) << i;
        EXPECT_EQ(page.bytes[3], (0xA5 & ~3) | (Pixel(3, 0) & 3));
    }
}

// Pictures written by netpbm's ppmtoilbm (installed by test.sh) from a picture of distinct
// colours: each pixel's index must select, in the decoded palette, the colour it was written
// with. Rows below and columns right of the picture keep the page's bytes, and bits above the
// planes the page's bits.
class LbmEncoded : public TempCwd
{
  protected:
    // Red is k itself, so the colours for k from 0 to 255 are all different.
    static std::string Rgb(int k) { return {(char)k, (char)(255 - k), (char)((k * 67) & 255)}; }

    // Pixel i of the picture has colour (i / 3 * 37) mod colours: runs of three, and every
    // colour present once the picture holds 3 x colours pixels.
    static int Colour(int i, int colours) { return i / 3 * 37 % colours; }

    // Writes a PNM picture, has ppmtoilbm encode it, loads the result into a page and compares
    // pixel by pixel. masking is the header value expected from the options. A failed ASSERT
    // leaves this call only; the remaining cases still run.
    void Check(int w, int h, int colours, bool grey, const std::string& options, dword masking)
    {
        std::string pnm =
            (grey ? "P5\n" : "P6\n") + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
        for (int i = 0; i < w * h; i++)
            pnm += grey ? std::string(1, (char)Colour(i, colours)) : Rgb(Colour(i, colours));
        Write("in.pnm", pnm);
        // The option rows with masking 1 name mask.pbm, so it must exist before the encoder runs.
        // Its pattern repeats every five pixels, out of step with the colour runs of three.
        if (masking == 1)
        {
            std::string pbm = "P1\n" + std::to_string(w) + " " + std::to_string(h) + "\n";
            for (int i = 0; i < w * h; i++)
                pbm += i % 5 < 2 ? "1\n" : "0\n";
            Write("mask.pbm", pbm);
        }
        // The command runs in the fresh working directory, so its relative names meet the files
        // written above.
        std::string cmd = "ppmtoilbm -quiet -maxplanes 8 " + options + " in.pnm > out.ilbm";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;

        FILE* fp = Dos_Open("out.ilbm", "rb");
        ASSERT_NE(fp, nullptr);
        Page page;
        ubyte palette[768];
        memset(palette, 0xEE, sizeof palette);
        ASSERT_TRUE(Texture_Load_LBM(fp, page.data(), palette));
        Dos_Close(fp);

        SCOPED_TRACE(cmd + ": " + std::to_string(w) + "x" + std::to_string(h) + ", " +
                     std::to_string(colours) + " colours");
        EXPECT_EQ(g_iffComp, options.find("-nocompress") != std::string::npos ? 0 : 1);
        EXPECT_EQ(g_iffMasking, masking);
        // Checked before the plane count is used as a shift below; with more than 8 planes the
        // palette checks would make no sense.
        ASSERT_LE(g_iffPlanes, 8);
        EXPECT_GE(1 << g_iffPlanes, colours);
        int wrong = 0, firstX = -1, firstY = -1;
        for (int y = 0; y < 256; y++)
            for (int x = 0; x < 256; x++)
            {
                // The encoder chooses the order of its palette, so the index itself cannot be
                // predicted. A pixel counts as right when the palette entry it selects has the
                // expected colour.
                ubyte index = page.bytes[y * 256 + x];
                bool ok;
                if (y < h && x < w)
                {
                    int k = Colour(y * w + x, colours);
                    std::string want = grey ? std::string(3, (char)k) : Rgb(k);
                    // Bits above the planes keep the page's.
                    int low = index & ((1 << g_iffPlanes) - 1);
                    // With 4 planes the upper half of the byte must still be 0xA; with 8 planes
                    // both shifts give 0 and the palette decides alone.
                    ok = index >> g_iffPlanes == 0xA5 >> g_iffPlanes &&
                         std::string(palette + low * 3, palette + low * 3 + 3) == want;
                }
                else
                    ok = index == 0xA5;
                // Counts each wrong pixel but records the position of the first one, for the
                // message below.
                if (!ok && wrong++ == 0)
                    firstX = x, firstY = y;
            }
        EXPECT_EQ(wrong, 0) << "first wrong pixel at " << firstX << "," << firstY;
        // Three bytes per entry: 4 planes give 3 << 4 = 48 palette bytes, and the marker must
        // survive from there on.
        for (int i = 3 << g_iffPlanes; i < 768; i++)
            ASSERT_EQ(palette[i], 0xEE) << "palette byte " << i << " is past 2^planes entries";
    }
};

TEST_F(LbmEncoded, DecodesToTheEncodersIndicesAndPalette)
{
    ASSERT_EQ(std::system("command -v ppmtoilbm >/dev/null"), 0)
        << "ppmtoilbm is missing: install the Debian package netpbm (./test.sh does)";
    // 24 x 4 is 96 pixels, just the 3 x 32 needed for 32 colours to appear. In the transparent
    // row, rgb:00/ff/00 is Rgb(0), a colour the picture does contain.
    struct Case
    {
        int w, h, colours;
        bool grey;
        const char* options;
        dword masking;
    } cases[] = {
        {1, 1, 1, false, "", 0},
        {1, 1, 1, false, "-mmethod maskplane -maskfile mask.pbm", 1},
        {17, 9, 2, false, "", 0},
        {17, 9, 3, false, "", 0},
        {17, 9, 17, false, "", 0},
        {17, 9, 3, false, "-mmethod maskplane -maskfile mask.pbm", 1},
        {24, 4, 16, false, "", 0},
        {24, 4, 32, false, "", 0},
        {24, 4, 16, false, "-mmethod transparentcolor -transparent rgb:00/ff/00", 2},
        {64, 64, 256, false, "", 0},
        {64, 64, 3, true, "", 0},
        {64, 64, 256, false, "-mmethod maskplane -maskfile mask.pbm", 1},
        {320, 200, 256, false, "", 0},
        {320, 200, 16, false, "", 0},
        {320, 200, 32, false, "-mmethod maskplane -maskfile mask.pbm", 1},
        {256, 256, 16, false, "", 0},
        {256, 256, 256, true, "", 0},
        {256, 256, 256, false, "-mmethod maskplane -maskfile mask.pbm", 1},
    };
    for (const Case& c : cases)
        for (const char* comp : {"-compress", "-nocompress"})
            Check(c.w, c.h, c.colours, c.grey, std::string(comp) + " " + c.options, c.masking);
}

// What an encoder never writes: a damaged or unreadable picture stops with the reason.
TEST(Lbm, DamagedOrOversizedPicturesStop)
{
    const std::string damaged = "LBM_Expand : damaged picture file\n";
    // Four rows of two packed planes, of which the BODY chunk holds three; the END chunk after
    // it must not be read as the fourth.
    std::string threeRows = Ilbm_Body(16, 3, 2);
    // Rows in the messages count from 1. In "\xE1x\x7F" the first control is -31 and yields 32
    // bytes, two rows of 16, so the data runs out in row 3. A packed row of threeRows takes 6
    // bytes, so cutting it to 7 ends in row 2. The 17-pixel picture announces a mask plane its
    // body lacks: row 1 uses up all 8 bytes and row 2 finds none.
    struct Case
    {
        std::string file;
        std::string msg;
    } cases[] = {
        {Form("PBM ", "BMHD" + Be32(20) + "short"), damaged},
        {Form("PBM ", "BM"), damaged},
        {Form("PBM ", Chunk("BMHD", "tiny")), damaged},
        {Form("PBM ", Bmhd(16, 16, 8, 0) + Chunk("BODY", "only a few")),
         "LBM_Expand : the BODY ends in row 1 of 16\n"},
        {Form("PBM ", Bmhd(16, 16, 8, 1) + Chunk("BODY", "\xE1x\x7F"
                                                         "abc")),
         "LBM_Expand : the BODY ends in row 3 of 16\n"},
        {Form("PBM ", Bmhd(16, 16, 8, 1) + Chunk("BODY", "\x80")),
         "LBM_Expand : the BODY ends in row 1 of 16\n"},
        {Form("PBM ", Bmhd(16, 16, 8, 2) + Chunk("BODY", std::string(256, 'x'))),
         "LBM_Expand : unknown compression 2\n"},
        {Form("ILBM", Bmhd(16, 1, 2, 255) + Chunk("BODY", Ilbm_Body(16, 1, 2))),
         "LBM_Expand : unknown compression 255\n"},
        {Form("ILBM", Bmhd(320, 4, 8, 0) + Chunk("BODY", Ilbm_Body(320, 3, 8, 0))),
         "LBM_Expand : the BODY ends in row 4 of 4\n"},
        {Form("ILBM", Bmhd(16, 4, 2, 1) + Chunk("BODY", threeRows) + Chunk("END ", "") +
                          std::string(64, '\0')),
         "LBM_Expand : the BODY ends in row 4 of 4\n"},
        {Form("ILBM", Bmhd(16, 4, 2, 1) + Chunk("BODY", threeRows.substr(0, 7))),
         "LBM_Expand : the BODY ends in row 2 of 4\n"},
        {Form("ILBM", Bmhd(17, 2, 1, 0, 1) + Chunk("BODY", Ilbm_Body(17, 2, 1, 0))),
         "LBM_Expand : the BODY ends in row 2 of 2\n"},
        {Form("PBM ", Bmhd(257, 256, 8, 0) + Chunk("BODY", "")),
         "LBM_Expand : a 257x256 picture does not fit a texture page\n"},
        {Form("ILBM", Bmhd(320, 257, 8, 0) + Chunk("BODY", "")),
         "LBM_Expand : a 320x257 picture of 8 planes does not fit a texture page\n"},
        {Form("ILBM", Bmhd(321, 2, 8, 0) + Chunk("BODY", "")),
         "LBM_Expand : a 321x2 picture of 8 planes does not fit a texture page\n"},
        {Form("ILBM", Bmhd(320, 2, 9, 0) + Chunk("BODY", "")),
         "LBM_Expand : a 320x2 picture of 9 planes does not fit a texture page\n"},
        {Form("ILBM", Bmhd(8, 1, 9, 0) + Chunk("CMAP", "")),
         "LBM_Expand : 9 planes do not fit a byte\n"},
    };
    for (const Case& c : cases)
    {
        Page page;
        ubyte palette[768];
        // A palette is passed so that the CMAP chunk is read too; the last row expects its stop
        // there.
        EXPECT_EQ(Fatal_Text([&] { Expand(c.file, page, palette); }), Engine_Error_Text(c.msg))
            << c.msg;
    }
}

// Files that hold no picture are refused, whether asked for the header only or the whole.
TEST(Lbm, FilesWithoutAPictureAreRefused)
{
    const std::string body = Chunk("BODY", Ilbm_Body(16, 1, 1));
    struct Case
    {
        std::string file;
        std::string msg;
        // False for faults that lie beyond what a header-only call examines, such as a missing
        // BODY or a CMAP ahead of the header. Those rows run with decode 1 alone.
        bool headerOnlyToo;
    } cases[] = {
        {"", "0 bytes are too few for a picture file", true},
        {"FOR", "3 bytes are too few for a picture file", true},
        {"FORM" + Be32(4) + "ILBM", "no BMHD in the picture file", true},
        {"RIFF" + Be32(4) + "WAVE" + Bmhd(16, 1, 1, 1) + body,
         "not an IFF picture (\"RIFF\" instead of FORM)", true},
        {"LIST" + Be32(16) + "PBM " + Bmhd(4, 1, 8, 0),
         "not an IFF picture (\"LIST\" instead of FORM)", true},
        {Form("ACBM", Bmhd(16, 1, 1, 1) + body), "form type \"ACBM\" is neither ILBM nor PBM",
         true},
        {Form(std::string("PB\x01\\", 4), ""), "form type \"PB\\x01\\x5C\" is neither ILBM nor PBM",
         true},
        {Form("ILBM", Bmhd(0, 0, 1, 1) + body), "a 0x0 picture holds no pixels", true},
        {Form("PBM ", Bmhd(16, 0, 8, 1) + body), "a 16x0 picture holds no pixels", true},
        {Form("ILBM", Bmhd(16, 1, 0, 1) + body), "the picture has 0 planes", true},
        {Form("ILBM", Bmhd(16, 1, 1, 1) + Chunk("CMAP", "rgbrgb")), "no BODY in the picture file",
         false},
        {Form("ILBM", Bmhd(16, 1, 1, 1) + Chunk("END ", "") + body), "no BODY in the picture file",
         false},
        {Form("PBM ", Chunk("BODY", "abcd") + Bmhd(2, 2, 8, 0)), "BODY before BMHD", true},
        {Form("ILBM", Chunk("CMAP", "rgbrgb") + Bmhd(16, 1, 1, 1) + body), "CMAP before BMHD",
         false},
    };
    for (const Case& c : cases)
        for (dword decode : {1, 0})
        {
            if (!decode && !c.headerOnlyToo)
                continue;
            Page page;
            ubyte palette[768];
            EXPECT_EQ(Fatal_Text([&] { Expand(c.file, page, palette, decode); }),
                      Engine_Error_Text("LBM_Expand : " + c.msg + "\n"))
                << c.msg << ", decode " << decode;
            // The refusal must come before a single pixel has been written.
            EXPECT_EQ(page.bytes, Page().bytes);
        }
}

class LbmFile : public TempCwd
{
};

TEST_F(LbmFile, LoadsAStandAlonePictureIntoAPage)
{
    Write("pic.lbm", Form("PBM ", Bmhd(4, 2, 8, 0) + Chunk("CMAP", std::string(768, 'c')) +
                                      Chunk("BODY", "abcdefgh") + Chunk("END ", "")));
    FILE* fp = Dos_Open("pic.lbm", "rb");
    // Moves away from the start on purpose: the load must find the picture even when the file
    // position is elsewhere.
    fseek(fp, 5, SEEK_SET);
    Page page;
    ubyte palette[768] = {};
    EXPECT_TRUE(Texture_Load_LBM(fp, page.data(), palette));
    Dos_Close(fp);
    // The second row of this 4-pixel-wide PBM follows at byte 4, not at byte 256: PBM rows are
    // laid end to end, while ILBM rows start 256 bytes apart.
    EXPECT_EQ(std::string(page.bytes.begin(), page.bytes.begin() + 9), "abcdefgh\xA5");
    EXPECT_EQ(palette[767], 'c');
    // A null file is reported by the return value and does not stop the program.
    EXPECT_FALSE(Texture_Load_LBM(nullptr, page.data(), palette));

    Write("empty.lbm", "");
    fp = Dos_Open("empty.lbm", "rb");
    // An empty file does open, so the refusal comes from the decoder. No Dos_Close follows,
    // because the stop itself must close the file, as the open count below checks.
    EXPECT_EQ(Fatal_Text([&] { Texture_Load_LBM(fp, page.data(), palette); }),
              Engine_Error_Text("LBM_Expand : 0 bytes are too few for a picture file\n"));
    EXPECT_EQ(Dos_Open_Count(), 0) << "the stop closes the file";
}

} // namespace
