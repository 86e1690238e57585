/*
 * Builds g_demoSettings from the defaults and the loaded settings text. Demo_Read_Settings fills a
 * local copy, range-checks the gamma, mouse speed and flags, and warns about each one it turns
 * down. A key name must yield a code from Key_Code and then get past Demo_Key_Taken. The shared
 * settings change only in the closing assignment, so the settings text must still be loaded when
 * this runs.
 */
#include "settings.h"

#include <cstdio>
#include <cstring>

#include "script.h"
#include "services/args.h"

DemoSettings g_demoSettings;

namespace {

// In the order of the struct's fields: only the overlay is on, and no action has an extra key.
const DemoSettings DEFAULTS = {320, 200, 1.0f, 100, 0, 0, 1, {}};

// The keys of the scene, the camera's own, the host's and the demonstration's switches.
constexpr ubyte TAKEN[] = {
    0x01, 0x0C, 0x0D, 0x0F, 0x1D, 0x1E, 0x1F, 0x21, 0x23, 0x25, 0x2C, 0x2E,
    0x2F, 0x32, 0x33, 0x34, 0x18, 0x3A, 0x3F, 0x40, 0x41, 0x42, 0x44, 0x47,
    0x49, 0x4F, 0x51, 0x52, 0x57, 0x58, 0x48, 0x50, 0x4B, 0x4D,
};

// Indexed by flying action, like DemoSettings::keys, so the order here must follow the action
// numbers.
const char* const KEY_SETTINGS[CAM_ACTIONS] = {"demoKeyForward", "demoKeyBack", "demoKeySlide",
                                               "demoKeyTurnLeft", "demoKeyTurnRight"};

void Warn(const char* name, const char* value, const char* why)
{
    printf(" ** WARNING ** engine.set: %s %s %s; the default stays\n", name, value, why);
}

} // namespace

bool Demo_Key_Taken(ubyte code)
{
    for (ubyte t : TAKEN)
        if (t == code)
            return true;
    return false;
}

float Demo_Next_Gamma(float gamma)
{
    // The 0.01 margin keeps a gamma that sits on a level from finding that level again through
    // rounding: 1.25 gives 1.5, while 2.0 or 3.0 finds nothing higher and wraps to 1.0.
    for (float g : GAMMA_LEVELS)
        if (g > gamma + 0.01f)
            return g;
    return GAMMA_LEVELS[0];
}

void Demo_Read_Settings()
{
    DemoSettings s = DEFAULTS;
    char keys[CAM_ACTIONS][ARGS_TEXT_SIZE] = {};
    // These start at the defaults and reach s only after passing their checks below.
    float gamma = s.gamma;
    dword speed = s.mouseSpeed, invert = s.mouseInvert, freeFlight = s.freeFlight,
          overlay = s.overlay;
    Args_Get_Settings("-demoWidth%d -demoHeight%d -demoGamma%f -demoMouseSpeed%d "
                      "-demoMouseInvert%d -demoFreeFlight%d -demoOverlay%d",
                      &s.width, &s.height, &gamma, &speed, &invert, &freeFlight, &overlay);
    char format[256];
    // Each doubled percent sign survives as one, giving "-demoKeyForward%s -demoKeyBack%s" and so
    // on.
    snprintf(format, sizeof format, "-%s%%s -%s%%s -%s%%s -%s%%s -%s%%s", KEY_SETTINGS[0],
             KEY_SETTINGS[1], KEY_SETTINGS[2], KEY_SETTINGS[3], KEY_SETTINGS[4]);
    Args_Get_Settings(format, keys[0], keys[1], keys[2], keys[3], keys[4]);

    char text[32];
    // A NaN fails both comparisons and so takes the warning path.
    if (gamma >= GAMMA_MIN && gamma <= GAMMA_MAX)
        s.gamma = gamma;
    else
    {
        snprintf(text, sizeof text, "%g", gamma);
        Warn("demoGamma", text, "is outside 0.5 to 3.0");
    }
    if (speed >= MOUSE_SPEED_MIN && speed <= MOUSE_SPEED_MAX)
        s.mouseSpeed = speed;
    else
    {
        snprintf(text, sizeof text, "%d", speed);
        Warn("demoMouseSpeed", text, "is outside 10 to 1000 (percent)");
    }
    struct Flag
    {
        const char* name;
        dword value;
        dword* into;
    };
    for (const Flag& f : {Flag{"demoMouseInvert", invert, &s.mouseInvert},
                          Flag{"demoFreeFlight", freeFlight, &s.freeFlight},
                          Flag{"demoOverlay", overlay, &s.overlay}})
    {
        if (f.value == 0 || f.value == 1)
            *f.into = f.value;
        else
        {
            snprintf(text, sizeof text, "%d", f.value);
            Warn(f.name, text, "is neither 0 nor 1");
        }
    }
    for (int a = 0; a < CAM_ACTIONS; a++)
    {
        // A text value runs on to a closing quote: the key's name is its first word.
        keys[a][strcspn(keys[a], " \t\r\n")] = 0;
        // No name given: the action keeps 0 and nothing is printed.
        if (!keys[a][0])
            continue;
        // The code is tested as an int before it is narrowed to a ubyte.
        int code = recscript::Key_Code(keys[a]);
        if (code <= 0)
            Warn(KEY_SETTINGS[a], keys[a], "is no key name (recscript -h lists them)");
        else if (Demo_Key_Taken((ubyte)code))
            Warn(KEY_SETTINGS[a], keys[a], "is a key the demonstration already reads");
        else
            s.keys[a] = (ubyte)code;
    }
    g_demoSettings = s;
}
