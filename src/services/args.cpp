#include "services/args.h"

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/pc/dosfile.h"
#include "platform/pc/mem32.h"
#include "services/safe.h"

dword g_numOptions = 0;
char* g_names[ARGS_MAX_OPTIONS];
char g_types[ARGS_MAX_OPTIONS];
char* g_defaults[ARGS_MAX_OPTIONS];
void* g_holders[ARGS_MAX_OPTIONS];
// Index in g_args of the argument a 'w' or 'l' option is working on; -1 when it has none.
dword g_opArg[ARGS_MAX_OPTIONS];
// Head of the expanded file list, kept for retiring it; g_path is the next entry to hand out, so
// the two are reset together.
PathList* g_list[ARGS_MAX_OPTIONS];
PathList* g_path[ARGS_MAX_OPTIONS];
dword g_numArgs = 0;
// Borrowed from the caller of Args: the argument array must outlive the wildcard calls.
const char* const* g_args = nullptr;
char g_currentListArg[ARGS_TEXT_SIZE];
char* g_settings = nullptr;

namespace {

// The table's names and default texts are pieces of this copy of the last format.
char* g_format = nullptr;
// The settings text upper-cased once, where case-insensitive names are searched.
char* g_settingsUpper = nullptr;
// The settings file's name, for the lines that tell a person what its text did.
char g_settingsName[ARGS_TEXT_SIZE] = "";

// The lines already said about this text: a program that reads the same file again (the
// demonstration's driver start-up, a looped playback's every pass) says each one once. A
// file of other text starts over.
constexpr int REPORTS_MAX = 64;
udword g_reported[REPORTS_MAX];
int g_numReported = 0;
udword g_settingsHash = 0;

udword Hash(const char* s, size_t n)
{
    udword h = 2166136261u;
    for (size_t i = 0; i < n; i++)
        h = (h ^ (ubyte)s[i]) * 16777619u;
    return h;
}

// True the first time a line is said about this text.
bool First_Time(const char* line)
{
    udword h = Hash(line, strlen(line));
    for (int i = 0; i < g_numReported; i++)
        if (g_reported[i] == h)
            return false;
    if (g_numReported < REPORTS_MAX)
        g_reported[g_numReported++] = h;
    return true;
}

// A plain argument therefore cannot start with either sign: "-5" is taken for an option, not a
// number.
bool Is_Option(const char* arg) { return arg[0] == '-' || arg[0] == '/'; }

// The type letter's case carries the setting: %d finds its name in any case, %D only as written.
// Names of the first kind are stored upper-cased, so only the searched text needs converting.
bool Case_Insensitive(dword i) { return islower((unsigned char)g_types[i]) != 0; }

void Upper(char* s)
{
    for (; *s; s++)
        *s = (char)toupper((unsigned char)*s);
}

const char* Skip_Blanks(const char* t)
{
    while (isspace((unsigned char)*t))
        t++;
    return t;
}

// Blanks, one optional "=", blanks.
const char* Skip_To_Value(const char* t)
{
    t = Skip_Blanks(t);
    if (*t == '=')
        t++;
    return Skip_Blanks(t);
}

// The leading sign and digits, wrapping at 32 bits as the original's atoi did on its
// machine; 0 without digits.
dword Read_Int(const char* t)
{
    bool neg = false;
    if (*t == '+' || *t == '-')
        neg = *t++ == '-';
    udword v = 0;
    for (; isdigit((unsigned char)*t); t++)
        v = v * 10u + (udword)(*t - '0');
    return neg ? Neg32((dword)v) : (dword)v;
}

float Read_Float(const char* t)
{
    double d = strtod(t, nullptr);
    if (std::isnan(d))
        return (float)d;
    // Converting a double beyond float range is undefined, so infinity is returned explicitly.
    if (d > FLT_MAX)
        return HUGE_VALF;
    if (d < -FLT_MAX)
        return -HUGE_VALF;
    return (float)d;
}

void Clear_Lists()
{
    for (dword i = 0; i < g_numOptions; i++)
    {
        Path_Retire_List(g_list[i]);
        g_list[i] = g_path[i] = nullptr;
    }
}

// Whether `text` begins with option i's name followed by no letter (command-line rule).
const char* Match_Argument(dword i, const char* text)
{
    size_t n = strlen(g_names[i]);
    for (size_t k = 0; k < n; k++)
    {
        char a = text[k], b = g_names[i][k];
        if (!a)
            return nullptr;
        if (Case_Insensitive(i) ? toupper((unsigned char)a) != b : a != b)
            return nullptr;
    }
    // Only a letter blocks the match: for a name "n", "-n5" and "-n=5" match, but "-name" does
    // not.
    return isalpha((unsigned char)text[n]) ? nullptr : text + n;
}

// The argument after `index` that is not an option, or g_numArgs when there is none.
dword Next_Plain_Argument(dword index)
{
    dword k = index + 1;
    while (k < (dword)g_numArgs && Is_Option(g_args[k]))
        k++;
    return k;
}

// Sets every named option from the text `find` gives for it, or from its default when
// `find` gives none.
template <typename Find> void Set_Named_Options(Find find)
{
    for (dword i = 0; i < g_numOptions; i++)
    {
        if (!g_names[i])
            continue;
        const char* value = find(i);
        Args_Set_Var(i, value ? value : g_defaults[i], value != nullptr);
    }
}

} // namespace

void Args_Read_Format(const char* format, va_list holders)
{
    // Must run while g_numOptions still counts the old table, or its lists could no longer be
    // reached.
    Clear_Lists();
    Safe_Free(g_format);
    g_numOptions = 0;
    size_t len = strlen(format);
    g_format = (char*)Safe_Msg_Malloc((udword)len + 1, "Args_Read_Format : format\n");
    memcpy(g_format, format, len + 1);

    char* p = g_format;
    while (*p)
    {
        char* name = nullptr;
        char* q = p;
        // The name starts after the last dash or slash of the piece, so "-no-sound%b" is named
        // "sound". In "-size%d100 %sout.txt" the first option is named "size" with default "100";
        // the second has no name and takes a plain argument.
        for (; *q && *q != '%' && *q != ' '; q++)
            if (*q == '-' || *q == '/')
                name = q + 1;
        if (*q != '%' || !q[1])
        {
            // A piece without a type takes no holder.
            p = *q ? q + 1 : q;
            continue;
        }
        if (g_numOptions == ARGS_MAX_OPTIONS)
            Safe_Abort("Args_Read_Format(%.64s) : more than %d options\n", format,
                       ARGS_MAX_OPTIONS);
        dword i = g_numOptions++;
        *q = 0;
        g_types[i] = q[1];
        g_defaults[i] = q + 2;
        char* end = q + 2;
        while (*end && *end != ' ')
            end++;
        // The next piece is located before the blank is overwritten, since the zero would read as
        // the end of the format.
        p = *end ? end + 1 : end;
        *end = 0;
        g_names[i] = name;
        if (name && Case_Insensitive(i))
            Upper(name);
        // Holders are taken in the order of the typed pieces, one pointer each, whatever the type.
        g_holders[i] = va_arg(holders, void*);
        g_opArg[i] = -1;
        g_list[i] = g_path[i] = nullptr;
    }
}

void Args_Set_Var(dword index, const char* text, dword found)
{
    void* holder = g_holders[index];
    switch (tolower((unsigned char)g_types[index]))
    {
    // Only presence counts: "-v=0" stores 1, and a default text is ignored.
    case 'b':
        *(dword*)holder = found ? 1 : 0;
        break;
    case 'd':
        text = Skip_To_Value(text);
        // Empty text leaves the holder untouched, so the value the caller put there beforehand
        // serves as the default.
        if (*text)
            *(dword*)holder = Read_Int(text);
        break;
    case 'f':
        text = Skip_To_Value(text);
        if (*text)
            *(float*)holder = Read_Float(text);
        break;
    // The holder must have room for ARGS_TEXT_SIZE bytes. Unlike a number, an empty value is
    // stored, as an empty string.
    case 's': {
        text = Skip_To_Value(text);
        if (*text == '"')
            text++;
        // Capped at the text size: a value running to the end of a long settings text must
        // not run past the caller's buffer.
        char* out = (char*)holder;
        int n = 0;
        while (text[n] && text[n] != '"' && n < ARGS_TEXT_SIZE - 1)
        {
            out[n] = text[n];
            n++;
        }
        out[n] = 0;
        break;
    }
    default:
        break;
    }
}

void Args(int argc, const char* const* argv, const char* format, ...)
{
    g_numArgs = argc;
    g_args = argv;
    for (int k = 1; k < argc; k++)
        if (strlen(argv[k]) >= (size_t)ARGS_TEXT_SIZE)
            Safe_Abort("Args(%.64s) : argument too long\n", argv[k]);

    va_list ap;
    va_start(ap, format);
    Args_Read_Format(format, ap);
    va_end(ap);

    Set_Named_Options([&](dword i) {
        const char* value = nullptr;
        // The first matching argument wins. Its value must be in the same argument: in "-n 5" the
        // 5 is left over as a plain argument.
        for (int k = 1; k < argc && !value; k++)
            if (Is_Option(argv[k]))
                value = Match_Argument(i, argv[k] + 1);
        return value;
    });

    dword next = Next_Plain_Argument(0);
    for (dword i = 0; i < g_numOptions; i++)
    {
        if (g_names[i])
            continue;
        char type = (char)tolower((unsigned char)g_types[i]);
        bool present = next < (dword)argc;
        // Only the position is noted here; the default is not used. An 'l' option later walks
        // through the following plain arguments too, yet next moves on by just one, so options
        // after it in the format share those arguments.
        if (type == 'w' || type == 'l')
            g_opArg[i] = present ? next : -1;
        else
            Args_Set_Var(i, present ? argv[next] : g_defaults[i], present);
        if (present)
            next = Next_Plain_Argument(next);
    }
}

void Args_Load_Settings(const char* filename)
{
    Safe_Free(g_settings);
    Safe_Free(g_settingsUpper);
    g_settings = g_settingsUpper = nullptr;
    strncpyt(g_settingsName, filename, ARGS_TEXT_SIZE - 1);
    FILE* f = Dos_Open(filename, "rb");
    if (!f)
        return;
    Dos_Close(f);
    g_settings = (char*)Path_Load_File(filename);
    // A stray zero byte would hide every setting after it: read it as a blank.
    size_t len = Mem32_Block_Size(g_settings) - 1;
    for (size_t i = 0; i < len; i++)
        if (!g_settings[i])
            g_settings[i] = ' ';
    udword h = Hash(g_settings, len);
    if (h != g_settingsHash)
        g_numReported = 0;
    g_settingsHash = h;
    g_settingsUpper = (char*)Safe_Msg_Malloc((udword)len + 1, "Args_Load_Settings\n");
    memcpy(g_settingsUpper, g_settings, len + 1);
    Upper(g_settingsUpper);
}

namespace {

// A number's value text must begin with its digits (after a sign, and a point for a float):
// anything else reads as 0, which the reader keeps, but a person who wrote "groupStack abc"
// is told, naming the setting as the format spells it and the text as the file has it.
void Report_No_Number(const char* format, dword i, const char* value)
{
    char type = (char)tolower((unsigned char)g_types[i]);
    if (type != 'd' && type != 'f')
        return;
    const char* t = Skip_To_Value(value);
    if (!*t)
        return;
    const char* d = t;
    if (*d == '+' || *d == '-')
        d++;
    if (type == 'f' && *d == '.')
        d++;
    if (isdigit((unsigned char)*d))
        return;
    const char* name = format + (g_names[i] - g_format);
    size_t nameLen = strlen(g_names[i]);
    // The same offset in the text as the file has it, whichever copy was searched.
    const char* shown = g_settings + (t - (Case_Insensitive(i) ? g_settingsUpper : g_settings));
    char word[64];
    Args_Escape(word, sizeof word, shown, " \t\r\n");
    char line[ARGS_TEXT_SIZE + 160];
    snprintf(line, sizeof line, "%s: %.*s '%s' has no number; 0 is used\n", g_settingsName,
             (int)nameLen, name, word);
    if (First_Time(line))
        fputs(line, stdout);
}

} // namespace

void Args_Escape(char* out, size_t size, const char* text, const char* stops)
{
    static const char hex[] = "0123456789ABCDEF";
    size_t n = 0;
    const size_t room = size > 8 ? size - 8 : 0; // an escape and "..." always fit
    for (; *text && !strchr(stops, *text) && n < room; text++)
    {
        ubyte c = (ubyte)*text;
        if (c >= 0x20 && c < 0x7F && c != '\\' && c != '\'')
            out[n++] = (char)c;
        else
        {
            out[n++] = '\\';
            out[n++] = 'x';
            out[n++] = hex[c >> 4];
            out[n++] = hex[c & 15];
        }
    }
    if (*text && !strchr(stops, *text))
        for (const char* dots = "..."; *dots; dots++)
            out[n++] = *dots;
    if (size)
        out[n < size ? n : size - 1] = 0;
}

void Args_Get_Settings(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    Args_Read_Format(format, ap);
    va_end(ap);

    Set_Named_Options([format](dword i) -> const char* {
        if (!g_settings)
            return nullptr;
        const char* text = Case_Insensitive(i) ? g_settingsUpper : g_settings;
        const char* at = strstr(text, g_names[i]);
        if (!at)
            return nullptr;
        at += strlen(g_names[i]);
        Report_No_Number(format, i, at);
        return at;
    });
}

// Returns the next file name, or null at the end. A 'w' option covers one argument, and a call
// after its null starts over; an 'l' option moves through the remaining plain arguments and stays
// at null.
char* Args_Next_Wildcard(char** holder)
{
    if (!holder)
        return nullptr;
    *holder = nullptr;
    dword i = 0;
    while (i < g_numOptions && g_holders[i] != (void*)holder)
        i++;
    if (i == g_numOptions)
        return nullptr;
    char type = (char)tolower((unsigned char)g_types[i]);
    if ((type != 'w' && type != 'l') || g_opArg[i] < 0)
        return nullptr;

    for (;;)
    {
        if (!g_list[i])
        {
            if (g_opArg[i] >= g_numArgs)
                return nullptr;
            const char* arg = g_args[g_opArg[i]];
            g_list[i] = g_path[i] = Path_Expand_Wildcard(arg);
            if (!g_list[i])
            {
                if (type == 'w')
                    return nullptr;
                // A name that matches no file is passed on as it is: the caller reports it,
                // and the names after it still come.
                strncpyt(g_currentListArg, arg, ARGS_TEXT_SIZE - 1);
                g_opArg[i] = Next_Plain_Argument(g_opArg[i]);
                *holder = g_currentListArg;
                return g_currentListArg;
            }
        }
        if (!g_path[i])
        {
            Path_Retire_List(g_list[i]);
            g_list[i] = nullptr;
            if (type == 'w')
                return nullptr;
            g_opArg[i] = Next_Plain_Argument(g_opArg[i]);
            continue;
        }
        *holder = g_path[i]->name;
        g_path[i] = g_path[i]->next;
        return *holder;
    }
}

// Drops the current list but leaves g_opArg alone, so an 'l' option resumes at the argument it had
// reached, not at its first.
void Args_Reset_Wildcard(char** holder)
{
    for (dword i = 0; i < g_numOptions; i++)
        if (g_holders[i] == (void*)holder)
        {
            Path_Retire_List(g_list[i]);
            g_list[i] = g_path[i] = nullptr;
        }
}

void Args_Free_Memory()
{
    Clear_Lists();
    // With a count of 0, the leftover name and default pointers into the freed format are no
    // longer reached.
    g_numOptions = 0;
    Safe_Free(g_format);
    Safe_Free(g_settings);
    Safe_Free(g_settingsUpper);
    g_format = g_settings = g_settingsUpper = nullptr;
}
