// "DIG.INI" is read whole and parsed line by line; every value is checked against its range
// so the driver never opens an output it cannot serve.
#include "platform/ail/digini.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// Both ends of each range are accepted. The refusal messages in Take_Line spell these numbers out
// as text, so a changed limit needs its message changed too.
constexpr dword MIN_RATE = 8000;
constexpr dword MAX_RATE = 96000;
constexpr dword MIN_BUFFER = 256;
constexpr dword MAX_BUFFER = 8192;

// Only `a` is folded to upper case, so `word` must be given in capitals. `a` points into the text
// and has no ending zero; `n` bounds it.
bool Same_Word(const char* a, size_t n, const char* word)
{
    // Equal lengths keep word[i] inside the word and refuse a mere beginning such as "DEV".
    if (strlen(word) != n)
        return false;
    for (size_t i = 0; i < n; i++)
    {
        if (toupper((unsigned char)a[i]) != word[i])
            return false;
    }
    return true;
}

// A whole decimal number of at most 9 digits, so it cannot overflow.
bool Number(const char* s, size_t n, dword* out)
{
    // A sign is not a digit, so "-5" is refused; leading zeros count toward the 9.
    if (n == 0 || n > 9)
        return false;
    dword v = 0;
    for (size_t i = 0; i < n; i++)
    {
        if (!isdigit((unsigned char)s[i]))
            return false;
        v = v * 10 + (s[i] - '0');
    }
    *out = v;
    return true;
}

// Takes one "KEY = VALUE" line; null, or the reason it cannot.
const char* Take_Line(const char* key, size_t keyLen, const char* value, size_t valueLen,
                      DigIni* ini)
{
    dword n;
    if (Same_Word(key, keyLen, "OUTPUT"))
    {
        if (Same_Word(value, valueLen, "DEVICE"))
            ini->output = DIG_OUTPUT_DEVICE;
        else if (Same_Word(value, valueLen, "WAV"))
            ini->output = DIG_OUTPUT_WAV;
        else if (Same_Word(value, valueLen, "NONE"))
            ini->output = DIG_OUTPUT_NONE;
        else
            return "OUTPUT must be DEVICE, WAV or NONE";
    }
    else if (Same_Word(key, keyLen, "FILE"))
    {
        // The limit leaves one byte for the ending zero.
        if (valueLen == 0 || valueLen >= DIG_INI_FILE_SIZE)
            return "FILE needs a name of 1 to 255 characters";
        memcpy(ini->file, value, valueLen);
        ini->file[valueLen] = 0;
    }
    else if (Same_Word(key, keyLen, "RATE"))
    {
        if (!Number(value, valueLen, &n) || n < MIN_RATE || n > MAX_RATE)
            return "RATE must be a number from 8000 to 96000";
        ini->rate = n;
    }
    else if (Same_Word(key, keyLen, "BUFFER"))
    {
        // A power of two has a single bit set, which n & (n - 1) clears: 1024 & 1023 is 0, while
        // 1000 & 999 leaves 992.
        if (!Number(value, valueLen, &n) || n < MIN_BUFFER || n > MAX_BUFFER || (n & (n - 1)))
            return "BUFFER must be a power of two from 256 to 8192";
        ini->buffer = n;
    }
    else
        return "unknown key (OUTPUT, FILE, RATE or BUFFER)";
    return nullptr;
}

// Counting '\r' as blank lets lines ending in CR LF parse like those ending in LF.
bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

} // namespace

void Dig_Ini_Defaults(DigIni* ini)
{
    ini->output = DIG_OUTPUT_DEVICE;
    snprintf(ini->file, sizeof ini->file, "dig.wav");
    ini->rate = 22050;
    ini->buffer = 1024;
}

bool Dig_Ini_Parse(const char* text, size_t len, DigIni* ini, char* error, int errorSize)
{
    Dig_Ini_Defaults(ini);
    if (len > DIG_INI_MAX_SIZE)
    {
        snprintf(error, errorSize, "longer than %d bytes", (int)DIG_INI_MAX_SIZE);
        return false;
    }
    // Lines are read into a copy, so a bad line after good ones still leaves the defaults in
    // `ini`.
    DigIni read = *ini;
    size_t at = 0;
    for (int line = 1; at < len; line++)
    {
        size_t end = at;
        while (end < len && text[end] != '\n')
            end++;
        size_t b = at, e = end;
        // Moved on before any `continue`, or a skipped line would repeat forever.
        at = end + 1;
        while (b < e && Blank(text[b]))
            b++;
        while (e > b && Blank(text[e - 1]))
            e--;
        // Comments are seen only at a line's start: "RATE = 22050 ; x" is refused as a number.
        if (b == e || text[b] == ';' || text[b] == '#')
            continue;
        const char* reason = nullptr;
        // The first '=' splits the line, so a file name may itself contain one.
        const char* eq = static_cast<const char*>(memchr(text + b, '=', e - b));
        if (!eq || memchr(text + b, 0, e - b))
            reason = "not a KEY = VALUE line";
        else
        {
            // For "RATE = 22050" at 0, ke goes from 5 back to 4 and v from 6 on to 7.
            size_t k = b, ke = eq - text, v = ke + 1;
            while (ke > k && Blank(text[ke - 1]))
                ke--;
            while (v < e && Blank(text[v]))
                v++;
            // A repeated key overwrites the earlier value.
            reason = Take_Line(text + k, ke - k, text + v, e - v, &read);
        }
        if (reason)
        {
            snprintf(error, errorSize, "line %d: %s", line, reason);
            return false;
        }
    }
    *ini = read;
    return true;
}
