// Sound samples, 8-bit unsigned mono at 11025 Hz (128 is silence): footsteps as short noise
// bursts through a low-pass filter with a fast attack and a decay, the ambience as filtered
// noise under a slow swell whose ends are blended so that it loops without a click.
#include <cmath>
#include <cstdint>

#include "world.h"

namespace {

// A footstep: `ms` long, noise smoothed by a one-pole filter of coefficient `smooth` (the
// closer to 1, the duller), with a thump of `thumpHz` under it, decaying `decay` per ms.
struct Step
{
    const char* file;
    int ms;
    float smooth, thumpHz, thump, decay, gain;
    uint32_t seed;
};

// The ambience: `ms` long, a low rumble (`smooth`) swelling `swells` times, with a hum of
// `humHz`.
struct Ambience
{
    const char* file;
    int ms;
    float smooth, humHz, hum, swells, gain;
    uint32_t seed;
};

const Step STEPS[] = {
    {"step_stone.raw", 160, 0.55f, 90.0f, 0.45f, 0.030f, 0.95f, 7},
    {"step_soft.raw", 190, 0.80f, 70.0f, 0.60f, 0.024f, 0.90f, 11},
};
const Ambience AMBIENCE[] = {
    {"ambience.raw", 3000, 0.96f, 55.0f, 0.18f, 2.0f, 0.55f, 13},
};

struct Rng
{
    uint32_t s;
    float Next()
    {
        s = s * 1664525u + 1013904223u;
        return (float)(s >> 8) / 8388608.0f - 1.0f;
    }
};

ubyte To_Byte(float v)
{
    long b = std::lround(128.0f + v * 127.0f);
    return (ubyte)(b < 0 ? 0 : b > 255 ? 255 : b);
}

std::vector<ubyte> Footstep(const Step& p)
{
    int n = SAMPLE_RATE * p.ms / 1000;
    std::vector<float> v(n);
    Rng rng{p.seed};
    float lp = 0, peak = 1e-6f;
    for (int i = 0; i < n; i++)
    {
        float ms = i * 1000.0f / SAMPLE_RATE;
        lp = p.smooth * lp + (1 - p.smooth) * rng.Next();
        float attack = ms < 4 ? ms / 4 : 1;
        float env = attack * std::exp(-p.decay * ms * 3);
        float thump = std::sin(2 * (float)M_PI * p.thumpHz * i / SAMPLE_RATE) * p.thump *
                      std::exp(-p.decay * ms * 5);
        v[i] = (lp * 3 + thump) * env;
        peak = std::fmax(peak, std::fabs(v[i]));
    }
    std::vector<ubyte> out(n);
    for (int i = 0; i < n; i++)
        out[i] = To_Byte(v[i] / peak * p.gain);
    // The last samples are silence, so the step never ends in a click.
    for (int i = n - 16 > 0 ? n - 16 : 0; i < n; i++)
        out[i] = 128;
    return out;
}

std::vector<ubyte> Ambient(const Ambience& p)
{
    int n = SAMPLE_RATE * p.ms / 1000, fade = SAMPLE_RATE / 4;
    std::vector<float> v(n + fade);
    Rng rng{p.seed};
    float lp = 0, lp2 = 0, peak = 1e-6f;
    for (int i = 0; i < n + fade; i++)
    {
        lp = p.smooth * lp + (1 - p.smooth) * rng.Next();
        lp2 = p.smooth * lp2 + (1 - p.smooth) * lp;
        float t = (float)i / n;
        float swell = 0.65f + 0.35f * std::sin(2 * (float)M_PI * p.swells * t);
        v[i] = (lp2 * 8 + std::sin(2 * (float)M_PI * p.humHz * i / SAMPLE_RATE) * p.hum) * swell;
    }
    // The tail past the loop's end is blended into its start.
    for (int i = 0; i < fade; i++)
    {
        float w = (float)i / fade;
        v[i] = v[i] * w + v[n + i] * (1 - w);
    }
    for (int i = 0; i < n; i++)
        peak = std::fmax(peak, std::fabs(v[i]));
    std::vector<ubyte> out(n);
    for (int i = 0; i < n; i++)
        out[i] = To_Byte(v[i] / peak * p.gain);
    return out;
}

} // namespace

std::vector<Sample> World_Samples()
{
    std::vector<Sample> out;
    Resource r = WORLD_SOUND_FIRST;
    for (const Step& s : STEPS)
        out.push_back({r++, s.file, Footstep(s)});
    for (const Ambience& a : AMBIENCE)
        out.push_back({r++, a.file, Ambient(a)});
    return out;
}
