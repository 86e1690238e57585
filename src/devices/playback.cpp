// Recording and playback. A recorded frame is appended and the file closed again at once, so
// a run cut short keeps every frame taken so far. Playback reads whole records only: a short
// tail left by a cut-off run is the end of the file, never a half-overwritten frame.
#include "devices/playback.h"

#include <cstring>

#include "devices/mouse.h"
#include "devices/video.h"
#include "platform/pc/dosfile.h"
#include "platform/pc/ports.h"

FILE* g_fp = nullptr;
char g_recordFile[PLAYBACK_NAME_SIZE] = "";
char g_appendFile[PLAYBACK_NAME_SIZE] = "";
dword g_appendMode = 0;
void (*g_playbackFn)(void*) = nullptr;

namespace {

bool Fits(const char* file) { return file && strlen(file) < (size_t)PLAYBACK_NAME_SIZE; }

void Close()
{
    if (g_fp)
    {
        Dos_Close(g_fp);
        g_fp = nullptr;
    }
}

void Acknowledge()
{
    ubyte control = inp(0x61);
    outp(0x61, (ubyte)(control | 0x80));
    outp(0x61, control);
    outp(0x20, 0x20);
}

void Take_Live_Input_Away(void (*fn)(void*))
{
    Video_VSync_CallBack_Cancel(Keyboard_Swap);
    Video_VSync_CallBack_Cancel(Mouse_Update);
    Video_VSync_CallBack(fn);
}

// The list runs newest first: the mouse is updated before the keyboard, as while recording.
void Give_Live_Input_Back(void (*fn)(void*))
{
    Keyboard_Set_Handler(Keyboard_Default_Handler);
    Video_VSync_CallBack_Cancel(fn);
    Video_VSync_CallBack(Keyboard_Swap);
    Video_VSync_CallBack(Mouse_Update);
}

// Mouse_Startup centres the position; the frame that hands the input back keeps the last
// record's mouse, and the live mouse goes on from there.
void Restart_Mouse_Keeping_State()
{
    dword x = g_mouseX, y = g_mouseY, dx = g_mouseDx, dy = g_mouseDy;
    udword buttons = g_mouseButtons, dButtons = g_mouseDButtons;
    Mouse_Startup();
    g_mouseX = x;
    g_mouseY = y;
    g_mouseDx = dx;
    g_mouseDy = dy;
    g_mouseButtons = buttons;
    g_mouseDButtons = dButtons;
}

bool Open_Playback(const char* file, PcInterruptHandler handler, void (*fn)(void*))
{
    if (!Fits(file))
        return false;
    FILE* fp = Dos_Open(file, "rb");
    if (!fp)
        return false;
    Close();
    g_fp = fp;
    // Only Append_Start records on after the file: an earlier append session does not.
    g_appendMode = 0;
    Keyboard_Set_Handler(handler);
    Take_Live_Input_Away(fn);
    g_playbackFn = fn;
    return true;
}

} // namespace

void Playback_Startup()
{
    g_fp = nullptr;
    g_recordFile[0] = 0;
    g_appendFile[0] = 0;
    g_appendMode = 0;
    g_playbackFn = nullptr;
}

void Playback_Shutdown()
{
    Close();
    g_appendMode = 0;
    g_playbackFn = nullptr;
}

bool Record_Start(const char* file)
{
    if (!Fits(file))
        return false;
    FILE* fp = Dos_Open(file, "wb");
    if (!fp)
        return false;
    Dos_Close(fp);
    strcpy(g_recordFile, file);
    Keyboard_Set_Handler(Record_Key_Handler);
    Take_Live_Input_Away(Record_Function);
    return true;
}

bool Record_Append()
{
    if (!g_appendFile[0])
        return false;
    FILE* fp = Dos_Open(g_appendFile, "ab");
    if (!fp)
        return false;
    Close();
    g_fp = fp;
    strcpy(g_recordFile, g_appendFile);
    Keyboard_Set_Handler(Keyboard_Default_Handler);
    Take_Live_Input_Away(Record_Function);
    return true;
}

void Record_Stop()
{
    Mouse_Startup();
    Give_Live_Input_Back(Record_Function);
    Close();
}

bool Playback_Start(const char* file)
{
    return Open_Playback(file, Playback_Key_Handler, Playback_Function);
}

bool Playback_Combine_Start(const char* file)
{
    return Open_Playback(file, Keyboard_Default_Handler, Playback_Combine_Function);
}

bool Append_Start(const char* file)
{
    if (!Fits(file))
        return false;
    strcpy(g_appendFile, file);
    if (Playback_Start(file))
    {
        g_appendMode = 1;
        return true;
    }
    return Record_Append();
}

void Playback_Stop()
{
    void (*fn)(void*) = g_playbackFn ? g_playbackFn : Playback_Function;
    Give_Live_Input_Back(fn);
    g_playbackFn = nullptr;
    Mouse_Startup();
    Close();
}

namespace {

void Write_Record()
{
    PlaybackRecord rec;
    memcpy(rec.keyVec, g_keyVec, sizeof rec.keyVec);
    rec.lastKey = g_lastKey;
    rec.mouseX = g_mouseX;
    rec.mouseY = g_mouseY;
    rec.mouseButtons = g_mouseButtons;
    // Write errors are not reported: the run goes on, the file keeps what it got.
    if (FILE* fp = Dos_Open(g_recordFile, "ab"))
    {
        fwrite(&rec, sizeof rec, 1, fp);
        Dos_Close(fp);
    }
}

} // namespace

void Record_Function(void*)
{
    Mouse_Update(nullptr);
    Keyboard_Swap(nullptr);
    Write_Record();
}

void Playback_Function(void*)
{
    PlaybackRecord rec;
    bool whole = g_fp && fread(&rec, sizeof rec, 1, g_fp) == 1;
    dword oldX = g_mouseX, oldY = g_mouseY;
    udword oldButtons = g_mouseButtons;
    if (whole)
    {
        memcpy(g_keyVec, rec.keyVec, sizeof g_keyVec);
        g_lastKey = rec.lastKey;
        g_mouseX = rec.mouseX;
        g_mouseY = rec.mouseY;
        g_mouseButtons = rec.mouseButtons;
    }
    g_mouseDx = Sub32(g_mouseX, oldX);
    g_mouseDy = Sub32(g_mouseY, oldY);
    g_mouseDButtons = oldButtons ^ g_mouseButtons;
    if (whole)
        return;

    // The end of the file: this frame keeps the last record, the next one is live.
    void (*fn)(void*) = g_playbackFn ? g_playbackFn : Playback_Function;
    Give_Live_Input_Back(fn);
    g_playbackFn = nullptr;
    Restart_Mouse_Keeping_State();
    Close();
    // Recording takes over from the next flip; this frame is written too, so the appended
    // file replays it as it was shown rather than one frame early.
    if (g_appendMode && Record_Append())
        Write_Record();
}

void Playback_Combine_Function(void*)
{
    Playback_Function(nullptr);
    PcInterruptsOff off;
    for (int i = 0; i < KEY_VEC_WORDS; i++)
        g_keyVec[i] |= g_backgroundKeyVec[i];
}

// No abort key and no filter for the keyboard's fake shifts.
void Record_Key_Handler()
{
    ubyte b = inp(0x60);
    g_backgroundKey = b;
    ubyte k = b & 0x7F;
    if (b & 0x80)
        g_backgroundKeyVec[k >> 5] &= ~(1u << (k & 31));
    else
        g_backgroundKeyVec[k >> 5] |= 1u << (k & 31);
    Acknowledge();
}

// Only Escape reaches the live vector, and it is read once the file has been played out.
void Playback_Key_Handler()
{
    ubyte b = inp(0x60);
    g_backgroundKey = b;
    if (b == KEY_ESCAPE)
        g_backgroundKeyVec[0] |= 1u << KEY_ESCAPE;
    Acknowledge();
}
