// The device check: sets one of the software driver's video modes, loads a test palette and
// shows a pattern that exercises the picture, the keyboard, the mouse and the frame timing,
// flipping until Escape. "-shot=path" writes the last frame to a PNG, "-frames=N" stops
// after N frames.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "devices/keyboard.h"
#include "devices/mouse.h"
#include "devices/palette.h"
#include "devices/timer.h"
#include "devices/video.h"
#include "drivers/native/native.h"
#include "drivers/native/nvideo.h"
#include "engine/engine.h"
#include "platform/pc/host.h"
#include "tools/options.h"

// The filler gallery page (gallery.cpp); Tab switches to it and back, "-gallery" starts on it.
void Gallery_Draw(udword frame);

namespace {

// One mode name accepted on the command line. main compares the argument with the name exactly and
// passes the size and option to Video_Set_Resolution; Usage lists the same names.
struct ModeChoice
{
    const char* name;
    dword width, height;
    udword option;
};

// The first entry is the mode used when none is named. "320x200" and "chain" are two names for the
// same settings, and "xmode" differs from them in the option alone.
const ModeChoice MODES[] = {
    {"320x200", 320, 200, 1},     {"chain", 320, 200, 1},   {"xmode", 320, 200, 2},
    {"640x480", 640, 480, 0},     {"800x600", 800, 600, 0}, {"1024x768", 1024, 768, 0},
    {"1280x1024", 1280, 1024, 0},
};

// Colours of the test palette.
constexpr ubyte WHITE = 15, YELLOW = 14, RED = 12, GREEN = 10, GREY = 8;

// 3x5 glyphs, row by row, '#' for a lit pixel.
struct Glyph
{
    char c;
    const char* rows;
};
// J, Q, V and Z have no glyph. Text leaves a blank for a character it cannot find, so a new label
// may need its letters added here.
const Glyph FONT[] = {
    {'0', "####.##.##.####"}, {'1', ".#.##..#..#.###"}, {'2', "###..#####..###"},
    {'3', "###..#.##..####"}, {'4', "#.##.####..#..#"}, {'5', "####..###..####"},
    {'6', "####..####.####"}, {'7', "###..#..#.#..#."}, {'8', "####.#####.####"},
    {'9', "####.####..####"}, {'A', ".#.#.#####.##.#"}, {'B', "##.#.###.#.###."},
    {'C', ".###..#..#...##"}, {'D', "##.#.##.##.###."}, {'E', "####..##.#..###"},
    {'F', "####..##.#..#.."}, {'G', ".###..#.##.#.##"}, {'H', "#.##.#####.##.#"},
    {'I', "###.#..#..#.###"}, {'K', "#.##.###.#.##.#"}, {'L', "#..#..#..#..###"},
    {'M', "#.########.##.#"}, {'N', "##.#.##.##.##.#"}, {'O', ".#.#.##.##.#.#."},
    {'P', "##.#.###.#..#.."}, {'R', "##.#.###.#.##.#"}, {'S', ".###...#...###."},
    {'T', "###.#..#..#..#."}, {'U', "#.##.##.##.####"}, {'W', "#.##.########.#"},
    {'X', "#.##.#.#.#.##.#"}, {'Y', "#.##.#.#..#..#."}, {':', "....#.....#...."},
    {'-', "......###......"}, {'=', "...###...###..."},
};

// main sets it once the mode is known, as the picture width over 320 rounded down: 640 and 800
// give 2, 1024 gives 3, 1280 gives 4.
dword scale = 1; // pattern units per pixel: the pattern is laid out for 320x200

// Takes inclusive corners in pattern units. The far corner is scaled from the unit after it, so
// that a unit covers scale pixels: at scale 2, unit 3 becomes pixels 6 to 7. The clamping lets
// callers pass corners past the picture's edge, as the mouse marker does.
void Fill(dword x0, dword y0, dword x1, dword y1, ubyte colour)
{
    Rect r = {x0 * scale, y0 * scale, (x1 + 1) * scale - 1, (y1 + 1) * scale - 1};
    if (r.x0 < 0)
        r.x0 = 0;
    if (r.y0 < 0)
        r.y0 = 0;
    if (r.x1 >= g_videoWidth)
        r.x1 = g_videoWidth - 1;
    if (r.y1 >= g_videoHeight)
        r.y1 = g_videoHeight - 1;
    Native_Rect_Fill(&r, colour, g_videoRowBytes, g_videoBuffer);
}

// Advances four units a character, three for the glyph and one for the gap. The step sits in the
// loop header, so a character without a glyph still takes up its place.
void Text(dword x, dword y, const char* s, ubyte colour)
{
    for (; *s; s++, x += 4)
    {
        const char* rows = nullptr;
        // The cast comes first because toupper is undefined for negative values other than EOF.
        char c = (char)toupper((unsigned char)*s);
        for (const Glyph& g : FONT)
            if (g.c == c)
                rows = g.rows;
        if (!rows || strlen(rows) < 15)
            continue;
        // Pixel i lies in column i % 3 of row i / 3: i = 7 is the middle of the glyph.
        for (int i = 0; i < 15; i++)
            if (rows[i] == '#')
                Fill(x + i % 3, y + i / 3, x + i % 3, y + i / 3, colour);
    }
}

// Sixteen text colours, a 6x6x6 colour cube and a grey ramp.
void Load_Test_Palette()
{
    static const ubyte EGA[16][3] = {
        {0, 0, 0},     {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
        {170, 0, 0},   {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
        {85, 85, 85},  {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
        {255, 85, 85}, {255, 85, 255}, {255, 255, 85}, {255, 255, 255}};
    for (int i = 0; i < 16; i++)
        Palette_Set_Entry(i, EGA[i][0], EGA[i][1], EGA[i][2]);
    // i counts in base 6 with red as the highest digit, and 51 stretches 0 to 5 over 0 to 255: i =
    // 100 has the digits 2, 4, 4 and gives 102, 204, 204.
    for (int i = 0; i < 216; i++)
        Palette_Set_Entry(16 + i, (ubyte)(i / 36 * 51), (ubyte)(i / 6 % 6 * 51),
                          (ubyte)(i % 6 * 51));
    // The ramp runs from 8 to 238 and takes the 24 entries left after 16 + 216, so all 256 are
    // set.
    for (int i = 0; i < 24; i++)
        Palette_Set_Entry(232 + i, (ubyte)(8 + i * 10), (ubyte)(8 + i * 10), (ubyte)(8 + i * 10));
    Palette_Assert();
}

// Redraws the whole page, since the buffer is cleared first. The mode, the box position and the
// frame number come from main, the keyboard and mouse state from the device globals.
void Draw(const ModeChoice& mode, dword boxX, dword boxY, udword frame)
{
    Video_Clear_Buffer(0);
    // The frame marks the picture's edge.
    dword w = g_videoWidth / scale, h = g_videoHeight / scale;
    // w and h are pattern units, rounded down: 1024 pixels at scale 3 give w = 341, so the right
    // edge is drawn at pixels 1020 to 1022 and pixel column 1023 lies outside the frame.
    Fill(0, 0, w - 1, 0, WHITE);
    Fill(0, h - 1, w - 1, h - 1, WHITE);
    Fill(0, 0, 0, h - 1, WHITE);
    Fill(w - 1, 0, w - 1, h - 1, WHITE);
    // All 256 colours in a 16x16 grid.
    for (int c = 0; c < 256; c++)
    {
        // Squares of 8 units on a pitch of 9. The last one ends at 8 + 15 * 9 + 7 = 150, short of
        // the text column at 160.
        dword x = 8 + (c % 16) * 9, y = 8 + (c / 16) * 9;
        Fill(x, y, x + 7, y + 7, (ubyte)c);
    }

    char line[64];
    Text(160, 8, "MODE", GREY);
    Text(180, 8, mode.name, WHITE);
    snprintf(line, sizeof line, "FPS %u", (unsigned)g_frameRate.load());
    Text(160, 16, line, GREEN);
    snprintf(line, sizeof line, "FRAME %u", (unsigned)frame);
    Text(160, 24, line, GREY);
    snprintf(line, sizeof line, "X %d Y %d B %u", (int)g_mouseX, (int)g_mouseY,
             (unsigned)g_mouseButtons);
    Text(160, 32, line, YELLOW);

    // The codes of the keys held in this frame's state, and the last keyboard byte.
    Text(160, 44, "KEYS", GREY);
    dword kx = 180, ky = 44;
    for (int k = 1; k < 128; k++)
    {
        if (!Key_Down((ubyte)k))
            continue;
        snprintf(line, sizeof line, "%02X", k);
        Text(kx, ky, line, WHITE);
        kx += 12;
        // Two digits take 7 units. At w = 320 a row holds 11 codes, starting at 180 to 300; the
        // next would start at 312, beyond 306, so it wraps. Four rows fit above the LAST line at
        // 72.
        if (kx > w - 14)
        {
            kx = 180;
            ky += 7;
        }
    }
    snprintf(line, sizeof line, "LAST %02X", g_lastKey);
    Text(160, 72, line, GREY);

    // The box the cursor keys move, and the marker that follows the mouse.
    Fill(boxX, boxY, boxX + 11, boxY + 11, RED);
    Fill(boxX + 3, boxY + 3, boxX + 8, boxY + 8, 0);
    // The mouse position is in pixels and the pattern in units, hence the division.
    dword mx = g_mouseX / scale, my = g_mouseY / scale;
    Fill(mx - 4, my, mx + 4, my, YELLOW);
    Fill(mx, my - 4, mx, my + 4, YELLOW);
}

void Usage(FILE* out)
{
    fprintf(out, "usage: devcheck [mode] [-shot=path] [-frames=N] [-gallery]\n  modes:");
    for (const ModeChoice& m : MODES)
        fprintf(out, " %s", m.name);
    fprintf(out, "\n  -shot=path  write the last frame to a PNG file\n"
                 "  -frames=N   stop after N frames (N from 1 up); without it, Escape stops\n"
                 "  -gallery    start on the filler gallery (Tab switches)\n");
}

// Returns the exit code for a bad command line, so that main can refuse in one statement.
int Refuse(const char* why, const char* arg)
{
    fprintf(stderr, "devcheck: %s %s\n", why, arg);
    Usage(stderr);
    return 2;
}

} // namespace

// Exit codes: 0 for a finished run or the help text, 1 when the mode cannot be set or the picture
// not written, 2 for a bad command line, 3 for a headless run without a frame count. If several
// modes are named, the last one counts.
int main(int argc, char** argv)
{
    const ModeChoice* mode = &MODES[0];
    const char* shot = nullptr;
    long frames = -1;
    bool gallery = false, tabWasDown = false;
    for (int i = 1; i < argc; i++)
    {
        const char* a = argv[i];
        const char* v;
        if (!strcmp(a, "-h") || !strcmp(a, "--help"))
        {
            Usage(stdout);
            return 0;
        }
        if ((v = Option_Value(a, "-shot=")))
        {
            if (!*v)
                return Refuse("no file name in", a);
            shot = v;
            continue;
        }
        if (!strcmp(a, "-gallery"))
        {
            gallery = true;
            continue;
        }
        if ((v = Option_Value(a, "-frames=")))
        {
            // The upper limit fits a 32-bit long, and the cast to udword in the frame loop keeps
            // its value.
            if (!Option_Number(v, 1, 0x7FFFFFFF, &frames))
                return Refuse("not a frame count from 1 up:", a);
            continue;
        }
        const ModeChoice* found = nullptr;
        for (const ModeChoice& m : MODES)
            if (!strcmp(a, m.name))
                found = &m;
        if (!found)
            return Refuse(a[0] == '-' ? "unknown option" : "unknown mode", a);
        mode = found;
    }

    Engine_Startup();
    Native_Startup();
    // From here on, a way out calls Engine_Shutdown before it prints its message.
    if (!Video_Set_Resolution(mode->width, mode->height, mode->option))
    {
        Engine_Shutdown();
        printf("devcheck: mode %s cannot be set\n", mode->name);
        return 1;
    }
    // Headless, nothing could ever press Escape: a run without a frame count would not end.
    if (frames < 0 && Host_Headless())
    {
        Engine_Shutdown();
        fprintf(stderr, "devcheck: no window shows the run (none opened, or the video "
                        "driver is offscreen or dummy), so nothing could end it; "
                        "give -frames=N to run headless\n");
        return 3;
    }
    scale = g_videoWidth / 320;
    if (g_videoWidth > 320)
    {
        Mouse_Set_Bounds(0, 0, g_videoWidth - 1, g_videoHeight - 1);
        Mouse_Set_Pos(g_videoWidth / 2, g_videoHeight / 2);
    }
    Load_Test_Palette();

    dword boxX = 40, boxY = 160;
    udword frame = 0;
    // A negative count means no limit. It is tested first, so -1 is not cast to udword, where it
    // would become a huge count.
    while (!Key_Down(KEY_ESCAPE) && (frames < 0 || frame < (udword)frames))
    {
        dword w = g_videoWidth / scale, h = g_videoHeight / scale;
        // Steps of 2 from an even start: the box stops at 0 on the left and, at w = 320, at 306 on
        // the right, where it covers 306 to 317. The cursor keys move it while the gallery is
        // shown as well.
        if (Key_Down(KEY_LEFT) && boxX > 1)
            boxX -= 2;
        if (Key_Down(KEY_RIGHT) && boxX < w - 14)
            boxX += 2;
        if (Key_Down(KEY_UP) && boxY > 1)
            boxY -= 2;
        if (Key_Down(KEY_DOWN) && boxY < h - 14)
            boxY += 2;
        // Switches on the press, not for as long as the key is held: tabWasDown carries the key's
        // state over from the frame before.
        if (Key_Down(KEY_TAB) && !tabWasDown)
            gallery = !gallery;
        tabWasDown = Key_Down(KEY_TAB);
        if (gallery)
            Gallery_Draw(frame);
        else
            Draw(*mode, boxX, boxY, frame);
        Video_Page_Flip();
        frame++;
    }
    // Taken after the last flip and before Engine_Shutdown. Without -shot this counts as success,
    // so the exit code stays 0.
    bool shotOk = !shot || Host_Screenshot(shot);
    Engine_Shutdown();
    if (shot && shotOk)
        printf("devcheck: %s, %u frames, the last one written to %s\n", mode->name, (unsigned)frame,
               shot);
    else
        printf("devcheck: %s, %u frames\n", mode->name, (unsigned)frame);
    if (!shotOk)
    {
        printf("devcheck: cannot write %s\n", shot);
        return 1;
    }
    return 0;
}
