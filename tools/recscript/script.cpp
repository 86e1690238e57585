/*
 * Turns script text into playback records and writes them out as raw bytes. Compile reads a line
 * at a time and keeps one State of held keys and buttons; commands change that state, and Emit
 * copies it into as many records as the command lasts. A change of state makes no record by
 * itself, so it shows only from the next emitted frame on. Write then stores the finished vector
 * through Out_Write.
 */
#include "script.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "platform/pc/outfile.h"

namespace recscript {

const char* const SCRIPT_HELP =
    "script lines (one command a line, '#' starts a comment, names in any letter case):\n"
    "  wait N             N frames with nothing new\n"
    "  press KEY          KEY down for one frame, then up\n"
    "  hold KEY N         KEY down for N frames, then up\n"
    "  down KEY / up KEY  KEY goes down or up from the next frame on (no frame of its own)\n"
    "  mouse DX DY N      N frames, each moving the mouse DX right and DY down\n"
    "  click BUTTON [N]   left, right or middle down for N frames (default 1), then up\n"
    "keys: A-Z, 0-9, F1-F12, Escape, Tab, Enter, Space, Backspace, Minus, Equals, Comma,\n"
    "  Period, Slash, LShift, RShift, Ctrl, Alt, CapsLock, Up, Down, Left, Right, Home, End,\n"
    "  PageUp, PageDown, Insert, Delete, KP0-KP9, or a make code such as 0x32\n";

namespace {

struct Named
{
    const char* name;
    int code;
};

// Keypad names share codes with the navigation keys (home and kp7 are both 0x47), so a record
// can't tell them apart. Names are matched in lower case and must be stored that way.
const Named NAMED_KEYS[] = {
    {"escape", 0x01}, {"esc", 0x01},       {"minus", 0x0C}, {"-", 0x0C},      {"equals", 0x0D},
    {"=", 0x0D},      {"backspace", 0x0E}, {"tab", 0x0F},   {"enter", 0x1C},  {"ctrl", 0x1D},
    {"lshift", 0x2A}, {"comma", 0x33},     {",", 0x33},     {"period", 0x34}, {".", 0x34},
    {"slash", 0x35},  {"rshift", 0x36},    {"alt", 0x38},   {"space", 0x39},  {"capslock", 0x3A},
    {"f11", 0x57},    {"f12", 0x58},       {"home", 0x47},  {"up", 0x48},     {"pageup", 0x49},
    {"left", 0x4B},   {"right", 0x4D},     {"end", 0x4F},   {"down", 0x50},   {"pagedown", 0x51},
    {"insert", 0x52}, {"delete", 0x53},    {"kp7", 0x47},   {"kp8", 0x48},    {"kp9", 0x49},
    {"kp4", 0x4B},    {"kp5", 0x4C},       {"kp6", 0x4D},   {"kp1", 0x4F},    {"kp2", 0x50},
    {"kp3", 0x51},    {"kp0", 0x52},
};

// Set-1 make codes of the letter rows.
const char* const ROWS[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
// The code of each row's first letter; the rest count up from it, so "w", second in its row, is
// 0x10 + 1 = 0x11.
const int ROW_START[] = {0x10, 0x1E, 0x2C};

std::string Lower(std::string s)
{
    for (char& c : s)
        c = (char)tolower((unsigned char)c);
    return s;
}

// Takes a decimal number only if the whole word is one and it lies in lo..hi; otherwise *out keeps
// its old value.
bool Number(const std::string& s, long lo, long hi, long* out)
{
    if (s.empty())
        return false;
    // strtol reports overflow through errno and doesn't clear it on success, so an old error would
    // reject a good number.
    errno = 0;
    char* end;
    long n = strtol(s.c_str(), &end, 10);
    if (*end || errno || n < lo || n > hi)
        return false;
    *out = n;
    return true;
}

struct State
{
    udword keys[KEY_VEC_WORDS] = {};
    ubyte lastKey = 0;
    udword buttons = 0;
};

// Expects a code below 0x80, because bit 7 of lastKey marks a release. Code 0x48 is bit 8 of word
// 2; lastKey becomes 0x48 going down and 0xC8 going up, and keeps that value in later frames until
// another key changes.
void Set_Key(State* s, int code, bool down)
{
    udword bit = 1u << (code & 31);
    if (down)
        s->keys[code >> 5] |= bit;
    else
        s->keys[code >> 5] &= ~bit;
    s->lastKey = (ubyte)(down ? code : code | 0x80);
}

void Emit(const State& s, int dx, int dy, long n, std::vector<PlaybackRecord>* frames)
{
    PlaybackRecord r;
    memcpy(r.keyVec, s.keys, sizeof r.keyVec);
    r.lastKey = s.lastKey;
    // Each record holds the centre plus one frame's motion, not a running sum: DX 5 gives 165 in
    // all n frames.
    r.mouseX = MOUSE_CENTRE_X + dx;
    r.mouseY = MOUSE_CENTRE_Y + dy;
    r.mouseButtons = s.buttons;
    for (long i = 0; i < n; i++)
        frames->push_back(r);
}

constexpr long MAX_FRAMES = 1000000; // a script of more is a mistake, not a fly-through
constexpr int MAX_MOTION = 64;       // the camera takes no more per frame

} // namespace

int Key_Code(const std::string& name)
{
    std::string n = Lower(name);
    if (n.size() == 1 && n[0] >= 'a' && n[0] <= 'z')
        for (int r = 0; r < 3; r++)
            if (const char* p = strchr(ROWS[r], n[0]))
                return ROW_START[r] + (int)(p - ROWS[r]);
    // Zero follows nine on the key row, so it can't be counted from its digit: "9" gives 0x0A and
    // "0" gives 0x0B.
    if (n.size() == 1 && n[0] >= '1' && n[0] <= '9')
        return 0x02 + (n[0] - '1');
    if (n == "0")
        return 0x0B;
    if (n.size() >= 2 && n[0] == 'f' && isdigit((unsigned char)n[1]))
    {
        long f;
        // Only F1 to F10 have codes in a row (F10 is 0x44); F11 and F12 fail this range and are
        // found in the table below.
        if (Number(n.substr(1), 1, 10, &f))
            return 0x3B + (int)f - 1;
    }
    if (n.size() > 2 && n.compare(0, 2, "0x") == 0)
    {
        char* end;
        long c = strtol(n.c_str() + 2, &end, 16);
        // Codes from 0x80 up are refused since that bit means release, and 0 is refused too.
        return *end == 0 && c > 0 && c < 0x80 ? (int)c : -1;
    }
    for (const Named& k : NAMED_KEYS)
        if (n == k.name)
            return k.code;
    return -1;
}

// Appends to *frames without clearing it, and on failure leaves there the frames of the lines
// before the bad one.
bool Compile(const std::string& text, std::vector<PlaybackRecord>* frames, std::string* error)
{
    State s;
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    auto fail = [&](const std::string& msg) {
        *error = std::to_string(lineNo) + ": " + msg;
        return false;
    };
    while (std::getline(in, line))
    {
        lineNo++;
        // Cut before the words are split, so a '#' ends the command even in the middle of a word.
        // Blank and comment lines still count in lineNo.
        if (size_t hash = line.find('#'); hash != std::string::npos)
            line.erase(hash);
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;)
            w.push_back(word);
        if (w.empty())
            continue;
        std::string cmd = Lower(w[0]);
        size_t args = w.size() - 1;
        // A count of 0 is an error, and the upper bound keeps a single command from growing the
        // vector without limit before the total is checked.
        auto count = [&](const std::string& v, long* n) { return Number(v, 1, MAX_FRAMES, n); };
        auto key = [&](const std::string& v, int* code) {
            *code = Key_Code(v);
            return *code >= 0;
        };
        // The length of press, and of click when no count is given.
        long n = 1;
        int code;
        if (cmd == "wait")
        {
            if (args != 1)
                return fail("wait takes a frame count: wait N");
            if (!count(w[1], &n))
                return fail("bad frame count \"" + w[1] + "\"");
            Emit(s, 0, 0, n, frames);
        }
        else if (cmd == "press" || cmd == "hold")
        {
            if (cmd == "press" ? args != 1 : args != 2)
                return fail(cmd == "press" ? "press takes a key: press KEY"
                                           : "hold takes a key and a frame count: hold KEY N");
            if (!key(w[1], &code))
                return fail("unknown key \"" + w[1] + "\"");
            if (cmd == "hold" && !count(w[2], &n))
                return fail("bad frame count \"" + w[2] + "\"");
            Set_Key(&s, code, true);
            Emit(s, 0, 0, n, frames);
            // The release waits for the next emitted frame. Two presses of one key in a row
            // therefore look like one press of two frames; put a wait between them to show both.
            // The key also goes up if an earlier down was holding it.
            Set_Key(&s, code, false);
        }
        else if (cmd == "down" || cmd == "up")
        {
            if (args != 1)
                return fail(cmd + " takes a key: " + cmd + " KEY");
            if (!key(w[1], &code))
                return fail("unknown key \"" + w[1] + "\"");
            // With no frame between a down and an up of the same key, no record shows the key
            // held.
            Set_Key(&s, code, cmd == "down");
        }
        else if (cmd == "mouse")
        {
            long dx, dy;
            if (args != 3)
                return fail("mouse takes a motion and a frame count: mouse DX DY N");
            if (!Number(w[1], -MAX_MOTION, MAX_MOTION, &dx) ||
                !Number(w[2], -MAX_MOTION, MAX_MOTION, &dy))
                return fail("mouse motion out of -64..64");
            if (!count(w[3], &n))
                return fail("bad frame count \"" + w[3] + "\"");
            Emit(s, (int)dx, (int)dy, n, frames);
        }
        else if (cmd == "click")
        {
            if (args < 1 || args > 2)
                return fail("click takes a button and an optional count: click BUTTON [N]");
            std::string b = Lower(w[1]);
            // One bit for each button; 0 stands for an unknown name.
            udword bit = b == "left" ? 1 : b == "right" ? 2 : b == "middle" ? 4 : 0;
            if (!bit)
                return fail("unknown button \"" + w[1] + "\" (left, right or middle)");
            if (args == 2 && !count(w[2], &n))
                return fail("bad frame count \"" + w[2] + "\"");
            s.buttons |= bit;
            Emit(s, 0, 0, n, frames);
            // Clears this button alone; keys set by down stay held through the click.
            s.buttons &= ~bit;
        }
        else
            return fail("unknown command \"" + w[0] + "\"");
        // Checked after the command has run, so starting from an empty vector it can reach
        // 2,000,000 records before the script is refused.
        if ((long)frames->size() > MAX_FRAMES)
            return fail("more than " + std::to_string(MAX_FRAMES) + " frames");
    }
    return true;
}

bool Write(const std::string& path, const std::vector<PlaybackRecord>& frames, std::string* why)
{
    return Out_Write(path, why, [&](const std::string& tmp) {
        // Binary mode, since the records go out exactly as they lie in memory, with no header: a
        // change to PlaybackRecord's layout changes the file format.
        FILE* fp = fopen(tmp.c_str(), "wb");
        if (!fp)
            return false;
        // An empty script is valid and gives an empty file; the write is skipped because data()
        // may be null then.
        bool ok = frames.empty() ||
                  fwrite(frames.data(), sizeof(PlaybackRecord), frames.size(), fp) == frames.size();
        // Keeps the reason of a failed fwrite, which fclose could overwrite. A failing fclose
        // counts as a failed write, as buffered data may reach the disk only there.
        int err = errno;
        if (fclose(fp) != 0)
            return false;
        errno = err;
        return ok;
    });
}

} // namespace recscript
