// libcgl.so: the accelerator library drawn with OpenGL 3.3 core in a surfaceless EGL
// context. Frames are drawn into one of two offscreen framebuffers; a swap shows the one just
// drawn, which the host monitor reads back straight into its picture (window, pacing and
// screenshots as for the VGA picture), and drawing goes on in the other.
//
// Texture memory is a linear array of 1-5-5-5 texels, so environments name any address and
// buffer width exactly as the board's memory would. It lives on the graphics side whole, as
// one buffer texture that only a texture load writes; every vertex carries its environment
// (address, buffer width, size, wrapping) and the fragment shader addresses, wraps and
// widens the texels itself, so no texture is made, bound or filled while a frame is drawn.
// Every primitive is expanded into triangles and single pixels (the text renderer's) into
// points; the records of a frame gather in one vertex buffer, drawn at the swap (or at a
// texture load, which must not change what was drawn before it) with one draw per run of
// primitives that blend alike and take their texels alike (one program each way). A clear
// with primitives waiting joins the stream as a quad. Everything asked of the graphics
// system is counted per frame (CGL_COUNTERS).
#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/cgl/cgl.h"

#define CGL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int MEM_TEXELS = (int)(CGL_TEXTURE_MEMORY / 2);
constexpr size_t BATCH_VERTICES = 1 << 16; // the vertex buffer's capacity

enum Blend
{
    BLEND_NONE,
    BLEND_ALPHA,
    BLEND_ADD,
    BLEND_MULTIPLY
};

// The programs: one for untextured primitives, one for each way a texel is taken. Each is
// its own so that no fragment pays for another kind's work (llvmpipe runs every branch of a
// shader for every fragment), and so that opaque textures carry no discard.
enum Program
{
    PROGRAM_PLAIN,
    PROGRAM_TEXTURE,          // the texel as it is
    PROGRAM_MASKED,           // texels with bit 15 clear are not drawn
    PROGRAM_MODULATED,        // the texel times the vertex colour
    PROGRAM_MASKED_MODULATED, // both
    PROGRAM_DOTS,             // single pixels, drawn as points
    PROGRAMS
};

// The high bit of an environment's width or height: that coordinate wraps.
constexpr uint32_t ENV_WRAP = 0x80000000u;

struct GVertex
{
    float x, y;    // window pixels
    float s, t, q; // texel coordinates times q
    uint8_t rgba[4];
    // The texture environment: first texel, texels a row, width and height with ENV_WRAP.
    uint32_t env[4];
};

struct Batch
{
    Blend blend;
    uint8_t alpha;
    Program program;
    uint32_t first, count;
};

CGL_COUNTERS g_frame = {}, g_lastFrame = {}, g_total = {};

// Counts into the frame's and the total counters at once.
template <typename F> void Count(F f)
{
    f(g_frame);
    f(g_total);
}

GLuint g_memoryBuffer = 0, g_memoryTexture = 0; // texture memory on the graphics side
// The texels (first, past the last) that draws not known to be finished may read.
uint64_t g_readLo = UINT64_MAX, g_readHi = 0;

EGLDisplay g_display = EGL_NO_DISPLAY;
EGLContext g_context = EGL_NO_CONTEXT;
bool g_glReady = false;
GLuint g_programs[PROGRAMS] = {}, g_vao = 0, g_vbo = 0;
GLuint g_usedProgram = 0;
// The blend state set last: a change is made (and counted) only where it differs.
Blend g_usedBlend = BLEND_NONE;
int g_usedAlpha = -1;
// Two colour buffers as the board has: one drawn, the other shown and read by Read_Frame.
GLuint g_fbo[2] = {0, 0}, g_colour[2] = {0, 0};
int g_back = 0;

bool g_screen = false;
int g_width = 0, g_height = 0;
int g_logicOps = 0;
CGL_COLOR g_constant = {0, 0, 0, 0};

std::vector<uint16_t> g_memory; // the texture memory as the host sees it
std::vector<GVertex> g_pending;
std::vector<Batch> g_batches;

const char* VERTEX_SHADER = R"(#version 330 core
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec3 aTex;
layout(location = 2) in vec4 aColour;
layout(location = 3) in uvec4 aEnv;
uniform vec2 uSize;
out vec3 vTex;
out vec4 vColour;
flat out uvec4 vEnv;
void main()
{
    // Screen row 0 is framebuffer row 0, so the read-back comes top row first.
    gl_Position = vec4(aPos / uSize * 2.0 - 1.0, 0.0, 1.0);
    vTex = aTex;
    vColour = aColour;
    vEnv = aEnv;
}
)";

// Colours are stored blue first, so the read-back is the monitor's 0xAARRGGBB as it is.
const char* TEXTURE_FRAGMENT_SHADER = R"(
in vec3 vTex;
in vec4 vColour;
flat in uvec4 vEnv;
uniform usamplerBuffer uMemory;
uniform uint uMemoryTexels;
out vec4 fragColour;

// A coordinate of the nearest texel inside the environment's width or height: repeated
// where it wraps, held at the edge where it does not.
float Inside(float c, uint field)
{
    float size = float(max(field & 0x7FFFFFFFu, 1u));
    if ((field & 0x80000000u) != 0u)
        return min(c - size * floor(c / size), size - 1.0); // rounding may reach the size
    return clamp(c, 0.0, size - 1.0);
}

void main()
{
    float q = vTex.z > 0.0 ? vTex.z : 1e-6;
    vec2 st = floor(vTex.xy / q);
    uint s = uint(Inside(st.x, vEnv.z)), t = uint(Inside(st.y, vEnv.w));
    uint at = vEnv.x + t * vEnv.y + s;
    uint word = at < uMemoryTexels ? texelFetch(uMemory, int(at)).r : 0u;
#ifdef MASKED
    if ((word & 0x8000u) == 0u)
        discard;
#endif
    // 5-bit components widened by repeating their top bits.
    uvec3 c = uvec3(word >> 10, word >> 5, word) & 31u;
    vec3 rgb = vec3(c << 3u | c >> 2u) / 255.0;
#ifdef MODULATED
    rgb *= vColour.rgb;
#endif
    fragColour = vec4(rgb.bgr, 1.0);
}
)";

const char* PLAIN_FRAGMENT_SHADER = R"(#version 330 core
in vec4 vColour;
out vec4 fragColour;
void main()
{
    fragColour = vec4(vColour.bgr, 1.0);
}
)";

GLuint Compile(GLenum kind, const char* source)
{
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok)
    {
        char log[1024];
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        fprintf(stderr, "cgl: shader: %s\n", log);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// Mesa's driver is unloaded when its display is terminated; kept mapped, what it leaves
// allocated stays attributable to it (and to the sanitizer's suppressions).
int Pin_Driver(struct dl_phdr_info* info, size_t, void*)
{
    const char* name = info->dlpi_name;
    if (name && (strstr(name, "_dri.so") || strstr(name, "libgallium")))
        dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    return 0;
}

bool Make_Context()
{
    if (g_context != EGL_NO_CONTEXT)
        return true;
    g_display =
        eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (g_display == EGL_NO_DISPLAY)
        g_display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    EGLint major, minor;
    if (g_display == EGL_NO_DISPLAY || !eglInitialize(g_display, &major, &minor))
    {
        fprintf(stderr, "cgl: no EGL display\n");
        g_display = EGL_NO_DISPLAY;
        return false;
    }
    dl_iterate_phdr(Pin_Driver, nullptr);
    const EGLint configAttribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                    EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig config;
    EGLint count = 0;
    if (!eglBindAPI(EGL_OPENGL_API) ||
        !eglChooseConfig(g_display, configAttribs, &config, 1, &count) || count < 1)
    {
        fprintf(stderr, "cgl: no OpenGL configuration\n");
        return false;
    }
    const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION,
                                     3,
                                     EGL_CONTEXT_MINOR_VERSION,
                                     3,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                     EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                     EGL_NONE};
    g_context = eglCreateContext(g_display, config, EGL_NO_CONTEXT, contextAttribs);
    if (g_context == EGL_NO_CONTEXT ||
        !eglMakeCurrent(g_display, EGL_NO_SURFACE, EGL_NO_SURFACE, g_context))
    {
        fprintf(stderr, "cgl: no OpenGL 3.3 core context\n");
        if (g_context != EGL_NO_CONTEXT)
            eglDestroyContext(g_display, g_context);
        g_context = EGL_NO_CONTEXT;
        return false;
    }
    return true;
}

GLuint Link(const char* fragmentShader)
{
    GLuint vs = Compile(GL_VERTEX_SHADER, VERTEX_SHADER);
    GLuint fs = Compile(GL_FRAGMENT_SHADER, fragmentShader);
    GLuint program = 0;
    if (vs && fs)
    {
        program = glCreateProgram();
        glAttachShader(program, vs);
        glAttachShader(program, fs);
        glLinkProgram(program);
        GLint ok = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (!ok)
        {
            fprintf(stderr, "cgl: the shaders do not link\n");
            glDeleteProgram(program);
            program = 0;
        }
    }
    glDeleteShader(vs);
    glDeleteShader(fs);
    return program;
}

bool Make_Objects()
{
    if (g_glReady)
        return true;
    static const char* const kinds[] = {nullptr, "", "#define MASKED\n", "#define MODULATED\n",
                                        "#define MASKED\n#define MODULATED\n"};
    g_programs[PROGRAM_PLAIN] = Link(PLAIN_FRAGMENT_SHADER);
    for (int p = PROGRAM_TEXTURE; p <= PROGRAM_MASKED_MODULATED; p++)
        g_programs[p] =
            Link((std::string("#version 330 core\n") + kinds[p] + TEXTURE_FRAGMENT_SHADER).c_str());
    // The plain program again, so that a run of points is a program of its own.
    g_programs[PROGRAM_DOTS] = Link(PLAIN_FRAGMENT_SHADER);
    bool linked = true;
    for (GLuint program : g_programs)
        linked = linked && program != 0;
    if (!linked)
        return false;
    for (int p = PROGRAM_TEXTURE; p <= PROGRAM_MASKED_MODULATED; p++)
    {
        glUseProgram(g_programs[p]);
        glUniform1i(glGetUniformLocation(g_programs[p], "uMemory"), 0);
        glUniform1ui(glGetUniformLocation(g_programs[p], "uMemoryTexels"), (GLuint)MEM_TEXELS);
    }
    g_usedProgram = g_programs[PROGRAM_MASKED_MODULATED];

    glGenVertexArrays(1, &g_vao);
    glBindVertexArray(g_vao);
    glGenBuffers(1, &g_vbo);
    glBindBuffer(GL_ARRAY_BUFFER, g_vbo);
    glBufferData(GL_ARRAY_BUFFER, BATCH_VERTICES * sizeof(GVertex), nullptr, GL_STREAM_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(GVertex), (void*)offsetof(GVertex, x));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(GVertex), (void*)offsetof(GVertex, s));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(GVertex),
                          (void*)offsetof(GVertex, rgba));
    glEnableVertexAttribArray(3);
    glVertexAttribIPointer(3, 4, GL_UNSIGNED_INT, sizeof(GVertex), (void*)offsetof(GVertex, env));

    // The texture memory, cleared, bound once for good. Every desktop board holds far more in
    // a buffer texture than the 3.3 minimum of 65536 texels; one that does not is refused.
    GLint most = 0;
    glGetIntegerv(GL_MAX_TEXTURE_BUFFER_SIZE, &most);
    if (most < MEM_TEXELS)
    {
        fprintf(stderr, "cgl: a buffer texture holds %d texels, fewer than texture memory's %d\n",
                most, MEM_TEXELS);
        return false;
    }
    g_memory.assign(MEM_TEXELS, 0);
    glGenBuffers(1, &g_memoryBuffer);
    glBindBuffer(GL_TEXTURE_BUFFER, g_memoryBuffer);
    glBufferData(GL_TEXTURE_BUFFER, (GLsizeiptr)MEM_TEXELS * 2, g_memory.data(), GL_STATIC_DRAW);
    glActiveTexture(GL_TEXTURE0);
    glGenTextures(1, &g_memoryTexture);
    glBindTexture(GL_TEXTURE_BUFFER, g_memoryTexture);
    glTexBuffer(GL_TEXTURE_BUFFER, GL_R16UI, g_memoryBuffer);
    glDisable(GL_DITHER);
    glDisable(GL_DEPTH_TEST);
    g_glReady = glGetError() == GL_NO_ERROR;
    if (!g_glReady)
        fprintf(stderr, "cgl: OpenGL objects could not be made\n");
    return g_glReady;
}

// Both buffers black, the first drawn.
void Make_Framebuffer(int width, int height)
{
    if (!g_fbo[0])
    {
        glGenFramebuffers(2, g_fbo);
        glGenRenderbuffers(2, g_colour);
    }
    for (int i = 0; i < 2; i++)
    {
        if (width != g_width || height != g_height)
        {
            glBindRenderbuffer(GL_RENDERBUFFER, g_colour[i]);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
            glBindFramebuffer(GL_FRAMEBUFFER, g_fbo[i]);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                      g_colour[i]);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, g_fbo[i]);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    g_back = 0;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, g_fbo[0]);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, g_fbo[1]);
    g_width = width;
    g_height = height;
    glViewport(0, 0, width, height);
    for (GLuint program : g_programs)
    {
        glUseProgram(program);
        glUniform2f(glGetUniformLocation(program, "uSize"), (float)width, (float)height);
    }
    glUseProgram(g_usedProgram);
}

void Set_Blend(Blend blend, uint8_t alpha)
{
    int a = blend == BLEND_ALPHA ? alpha : -1;
    if (blend == g_usedBlend && a == g_usedAlpha)
        return;
    Count([](CGL_COUNTERS& c) { c.blendChanges++; });
    g_usedBlend = blend;
    g_usedAlpha = a;
    switch (blend)
    {
    case BLEND_NONE:
        glDisable(GL_BLEND);
        break;
    case BLEND_ALPHA:
        glEnable(GL_BLEND);
        glBlendColor(0, 0, 0, alpha / 256.0f);
        glBlendFunc(GL_CONSTANT_ALPHA, GL_ONE_MINUS_CONSTANT_ALPHA);
        break;
    case BLEND_ADD:
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE);
        break;
    case BLEND_MULTIPLY:
        glEnable(GL_BLEND);
        glBlendFunc(GL_DST_COLOR, GL_ZERO);
        break;
    }
}

void Use_Program(GLuint program)
{
    if (program != g_usedProgram)
    {
        Count([](CGL_COUNTERS& c) { c.programSwitches++; });
        glUseProgram(program);
        g_usedProgram = program;
    }
}

// Draws everything gathered since the last flush, in order, from one upload.
void Flush()
{
    if (g_pending.empty())
        return;
    // A fresh store each time: the draws of an earlier flush in this frame may still read the
    // old one, and writing into it would wait for them.
    size_t bytes = g_pending.size() * sizeof(GVertex);
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)bytes, g_pending.data(), GL_STREAM_DRAW);
    Count([bytes](CGL_COUNTERS& c) {
        c.bufferUploads++;
        c.bytesUploaded += bytes;
    });
    for (const Batch& b : g_batches)
    {
        Set_Blend(b.blend, b.alpha);
        Use_Program(g_programs[b.program]);
        glDrawArrays(b.program == PROGRAM_DOTS ? GL_POINTS : GL_TRIANGLES, (GLint)b.first,
                     (GLsizei)b.count);
        Count([](CGL_COUNTERS& c) { c.drawCalls++; });
    }
    g_pending.clear();
    g_batches.clear();
}

// Room for n more vertices in the batch of this blend and program.
GVertex* Reserve(size_t n, Blend blend, uint8_t alpha, Program program = PROGRAM_PLAIN)
{
    if (g_pending.size() + n > BATCH_VERTICES)
        Flush();
    // Untextured primitives have a batch of their own, drawn by the plain program: a few more
    // draws, but the textured program's fetch costs far more over their many fragments.
    Batch* last = g_batches.empty() ? nullptr : &g_batches.back();
    if (!last || last->blend != blend || (blend == BLEND_ALPHA && last->alpha != alpha) ||
        last->program != program)
        g_batches.push_back({blend, alpha, program, (uint32_t)g_pending.size(), 0});
    g_batches.back().count += (uint32_t)n;
    size_t at = g_pending.size();
    g_pending.resize(at + n);
    return &g_pending[at];
}

struct Corner
{
    float x, y, s, t, q;
    CGL_COLOR c;
};

// The environment every vertex of the record being expanded carries (all zero untextured).
uint32_t g_env[4] = {0, 0, 0, 0};

void Put(GVertex* v, const Corner& k)
{
    memcpy(v->env, g_env, sizeof g_env);
    v->x = k.x;
    v->y = k.y;
    v->s = k.s;
    v->t = k.t;
    v->q = k.q;
    v->rgba[0] = k.c.red;
    v->rgba[1] = k.c.green;
    v->rgba[2] = k.c.blue;
    v->rgba[3] = k.c.alpha;
}

// Two triangles over the quad a b c d (in order round it).
void Quad(GVertex* v, const Corner& a, const Corner& b, const Corner& c, const Corner& d)
{
    Put(v + 0, a);
    Put(v + 1, b);
    Put(v + 2, c);
    Put(v + 3, a);
    Put(v + 4, c);
    Put(v + 5, d);
}

constexpr float FIX = 1.0f / 65536.0f;

// The environment of a textured record into g_env, and the program its texels take
// unmodulated.
Program Environment(const CGL_RENDERFIX& r)
{
    const CGL_TEXTUREENV& e = *r.texture;
    uint32_t w = e.width ? e.width : 1, h = e.height ? e.height : 1;
    g_env[0] = e.address / 2;
    g_env[1] = e.bufferWidth;
    // The texels the draw may read, until a read-back shows the board has finished.
    uint64_t lo = e.address / 2, hi = lo + (uint64_t)(h - 1) * e.bufferWidth + w;
    g_readLo = lo < g_readLo ? lo : g_readLo;
    g_readHi = hi > g_readHi ? hi : g_readHi;
    g_env[2] = (w & ~ENV_WRAP) | (e.sWrap ? ENV_WRAP : 0);
    g_env[3] = (h & ~ENV_WRAP) | (e.tWrap ? ENV_WRAP : 0);
    return e.overlay ? PROGRAM_MASKED : PROGRAM_TEXTURE;
}

// A texel is modulated by a vertex colour only where the colour is a shade: the driver gives
// unshaded textures alpha 0.
Program Shaded(Program program, const CGL_COLOR& c)
{
    if (program == PROGRAM_PLAIN || c.alpha == 0)
        return program;
    return program == PROGRAM_MASKED ? PROGRAM_MASKED_MODULATED : PROGRAM_MODULATED;
}

Corner Vertex(const CGL_RENDERFIX& r, uint32_t i, bool textured, bool perspective)
{
    Corner k;
    k.x = r.vertices[i].x * FIX + 0.5f;
    k.y = r.vertices[i].y * FIX + 0.5f;
    k.s = k.t = 0;
    k.q = 1;
    if (textured && perspective)
    {
        k.s = r.texture3d[i].s * FIX;
        k.t = r.texture3d[i].t * FIX;
        k.q = r.texture3d[i].q * FIX;
    }
    else if (textured && r.texture2d)
    {
        k.s = r.texture2d[i].s * FIX;
        k.t = r.texture2d[i].t * FIX;
    }
    k.c = r.colours ? r.colours[i] : CGL_COLOR{255, 255, 255, 255};
    return k;
}

void Draw_Record(const CGL_RENDERFIX& r)
{
    if (r.operation != 1 || !r.vertices)
        return;
    bool textured = (r.property & CGL_PROP_TEXTURE) && r.texture && r.primitive != CGL_LINES;
    bool perspective = textured && (r.property & CGL_PROP_PERSPECTIVE) && r.texture3d;
    if (textured && !perspective && !r.texture2d)
        textured = false;
    bool blend = (r.property & CGL_PROP_BLEND) && r.blend;
    bool logic = (r.property & CGL_PROP_LOGICOPS) && g_logicOps == CGL_LOGICOP_ADD;
    Blend mode = logic ? (blend && textured ? BLEND_MULTIPLY : BLEND_ADD)
                       : (blend ? BLEND_ALPHA : BLEND_NONE);
    uint8_t alpha = blend ? r.blend->sourceAlpha : 255;
    g_env[0] = g_env[1] = g_env[2] = g_env[3] = 0;
    Program program = textured ? Environment(r) : PROGRAM_PLAIN;
    bool gouraud = r.property & CGL_PROP_SHADE;

    if (r.primitive == CGL_TRIANGLES)
    {
        uint32_t n = r.vertexCount / 3;
        for (uint32_t k = 0; k < n; k++)
        {
            CGL_COLOR first = r.colours ? r.colours[k * 3] : CGL_COLOR{255, 255, 255, 255};
            Corner c[3];
            for (uint32_t j = 0; j < 3; j++)
            {
                c[j] = Vertex(r, k * 3 + j, textured, perspective);
                if (!gouraud)
                    c[j].c = first;
            }
            // A triangle is shaded or not as its last corner is, as a flat attribute would be.
            GVertex* v = Reserve(3, mode, alpha, Shaded(program, c[2].c));
            for (const Corner& corner : c)
                Put(v++, corner);
        }
    }
    else if (r.primitive == CGL_RECTS)
    {
        uint32_t n = r.vertexCount / 2;
        for (uint32_t k = 0; k < n; k++)
        {
            Corner a = Vertex(r, k * 2, textured, false);
            Corner b = Vertex(r, k * 2 + 1, textured, false);
            // The corners are pixels, both inside: the texels given for them fall on the
            // pixel centres, so the quad's edges half a pixel out carry extrapolated ones.
            float dx = b.x - a.x, dy = b.y - a.y;
            float ds = dx != 0 ? (b.s - a.s) / dx * 0.5f : 0;
            float dt = dy != 0 ? (b.t - a.t) / dy * 0.5f : 0;
            float sx = dx < 0 ? -0.5f : 0.5f, sy = dy < 0 ? -0.5f : 0.5f;
            Corner p = a, q = b;
            p.x -= sx;
            p.y -= sy;
            p.s -= ds;
            p.t -= dt;
            q.x += sx;
            q.y += sy;
            q.s += ds;
            q.t += dt;
            Corner c1 = {q.x, p.y, q.s, p.t, 1, a.c}, c3 = {p.x, q.y, p.s, q.t, 1, a.c};
            p.c = q.c = a.c;
            Quad(Reserve(6, mode, alpha, Shaded(program, a.c)), p, c1, q, c3);
        }
    }
    else if (r.primitive == CGL_LINES)
    {
        uint32_t n = r.vertexCount / 2;
        GVertex* v = Reserve((size_t)n * 6, mode, alpha);
        for (uint32_t k = 0; k < n; k++, v += 6)
        {
            Corner a = Vertex(r, k * 2, false, false);
            Corner b = Vertex(r, k * 2 + 1, false, false);
            // The board's lines take the pixels of a Bresenham run from the first end whose
            // error starts at the major length less a quarter of the minor one: the minor
            // step after pixel i falls where i * minor + minor / 4 reaches the major length.
            // That is the centre line moved along the minor axis by (minor / 4) / major less
            // half a pixel (and a little more, so that a tie goes as the run's does).
            int32_t mx = (r.vertices[k * 2 + 1].x >> 16) - (r.vertices[k * 2].x >> 16);
            int32_t my = (r.vertices[k * 2 + 1].y >> 16) - (r.vertices[k * 2].y >> 16);
            int32_t lx = mx < 0 ? -mx : mx, ly = my < 0 ? -my : my;
            int32_t lMajor = lx >= ly ? lx : ly, lMinor = lx >= ly ? ly : lx;
            if (lMinor > 0)
            {
                float shift = (float)(lMinor >> 2) / (float)lMajor - 0.5f + 1.0f / 128;
                float* minorA = lx >= ly ? &a.y : &a.x;
                float* minorB = lx >= ly ? &b.y : &b.x;
                int32_t step = lx >= ly ? my : mx;
                *minorA += step > 0 ? shift : -shift;
                *minorB += step > 0 ? shift : -shift;
            }
            float dx = b.x - a.x, dy = b.y - a.y;
            float major = fabsf(dx) > fabsf(dy) ? fabsf(dx) : fabsf(dy);
            float ex = major > 0 ? dx / major * 0.5f : 0.5f;
            float ey = major > 0 ? dy / major * 0.5f : 0.0f;
            // One pixel across the minor axis, so every major step covers one pixel centre.
            bool xMajor = fabsf(dx) >= fabsf(dy);
            float ox = xMajor ? 0 : 0.5f, oy = xMajor ? 0.5f : 0;
            if (major == 0)
                ox = 0, oy = 0.5f;
            Corner p0 = a, p1 = a, p2 = b, p3 = b;
            p0.x = a.x - ex - ox, p0.y = a.y - ey - oy;
            p1.x = a.x - ex + ox, p1.y = a.y - ey + oy;
            p2.x = b.x + ex + ox, p2.y = b.y + ey + oy;
            p3.x = b.x + ex - ox, p3.y = b.y + ey - oy;
            p2.c = p3.c = a.c;
            Quad(v, p0, p1, p2, p3);
        }
    }
}

CGL_INT16 Init_Screen(const CGL_SCREEN* screen)
{
    if (!screen)
        return CGL_BAD_ARGUMENT;
    int w, h;
    if (screen->mode == CGL_MODE_320X200)
        w = 320, h = 200;
    else if (screen->mode == CGL_MODE_640X480)
        w = 640, h = 480;
    else
        return CGL_BAD_MODE;
    if (!Make_Context() || !Make_Objects())
        return CGL_NO_DEVICE;
    Make_Framebuffer(w, h);
    g_pending.clear();
    g_batches.clear();
    g_frame = g_lastFrame = g_total = {};
    g_screen = true;
    return CGL_OK;
}

CGL_INT16 Close_Screen()
{
    g_screen = false;
    g_pending.clear();
    g_batches.clear();
    return CGL_OK;
}

CGL_INT16 Set_Dither_Mode(int) { return CGL_OK; }

CGL_INT16 Set_Logical_Ops_Mode(int mode)
{
    Flush();
    g_logicOps = mode;
    return CGL_OK;
}

CGL_INT16 Set_Constant(const CGL_COLOR* colour, int, int)
{
    if (!colour)
        return CGL_BAD_ARGUMENT;
    g_constant = *colour;
    return CGL_OK;
}

void Clear(int x, int y, int w, int h)
{
    // Behind primitives still waiting, the clear waits with them, as an opaque quad.
    if (!g_pending.empty())
    {
        g_env[0] = g_env[1] = g_env[2] = g_env[3] = 0;
        CGL_COLOR c = g_constant;
        float x0 = (float)x, y0 = (float)y, x1 = (float)(x + w), y1 = (float)(y + h);
        Quad(Reserve(6, BLEND_NONE, 255), {x0, y0, 0, 0, 1, c}, {x1, y0, 0, 0, 1, c},
             {x1, y1, 0, 0, 1, c}, {x0, y1, 0, 0, 1, c});
        return;
    }
    bool whole = x <= 0 && y <= 0 && x + w >= g_width && y + h >= g_height;
    if (!whole)
    {
        glEnable(GL_SCISSOR_TEST);
        glScissor(x, y, w, h);
    }
    glClearColor(g_constant.blue / 255.0f, g_constant.green / 255.0f, g_constant.red / 255.0f,
                 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    if (!whole)
        glDisable(GL_SCISSOR_TEST);
}

CGL_INT16 Clear_Screen()
{
    if (!g_screen)
        return CGL_NO_SCREEN;
    Clear(0, 0, g_width, g_height);
    return CGL_OK;
}

// The rectangle's third and fourth fields are its inclusive right column and bottom row.
CGL_INT16 Clear_Buffer(uint32_t mask, const CGL_RECT* rect)
{
    if (!g_screen)
        return CGL_NO_SCREEN;
    if (!rect)
        return CGL_BAD_ARGUMENT;
    if (!(mask & CGL_BUFFER_COLOUR))
        return CGL_OK;
    int x0 = rect->x, y0 = rect->y, x1 = rect->width, y1 = rect->height;
    if (x1 >= g_width)
        x1 = g_width - 1;
    if (y1 >= g_height)
        y1 = g_height - 1;
    if (x1 < x0 || y1 < y0)
        return CGL_OK;
    Clear(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
    return CGL_OK;
}

CGL_INT16 Swap_Buffer()
{
    if (!g_screen)
        return CGL_NO_SCREEN;
    Flush();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, g_fbo[g_back]);
    g_back ^= 1;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, g_fbo[g_back]);
    g_total.frames++;
    g_lastFrame = g_frame;
    g_lastFrame.frames = 1;
    g_frame = {};
    return CGL_OK;
}

CGL_INT16 Load_Texture_Map(CGL_TEXTURELD* load)
{
    if (!load || !load->buffer || load->width == 0 || load->height == 0 ||
        load->bufferWidth < load->width || (load->freeAddress & 1) ||
        load->colourFormat != CGL_FORMAT_1555)
        return CGL_BAD_ARGUMENT;
    if (!Make_Context() || !Make_Objects())
        return CGL_NO_DEVICE;
    uint64_t first = load->freeAddress / 2;
    uint64_t end = first + (uint64_t)load->height * load->bufferWidth;
    if (end > (uint64_t)MEM_TEXELS)
        return CGL_NO_MEMORY;
    // What was drawn before reads the memory as it was.
    Flush();
    for (uint32_t row = 0; row < load->height; row++)
        memcpy(&g_memory[first + (uint64_t)row * load->bufferWidth],
               load->buffer + (size_t)row * load->width, load->width * 2);
    // The rows and what lies between them, in one piece. Where no draw that may still be
    // rasterized reads texels there (a page goes to memory no environment has named yet),
    // the write need not wait for the draws; otherwise it must.
    uint64_t last = end - load->bufferWidth + load->width;
    size_t bytes = (size_t)(last - first) * 2;
    glBindBuffer(GL_TEXTURE_BUFFER, g_memoryBuffer);
    bool read = first < g_readHi && g_readLo < last;
    void* at = read ? nullptr
                    : glMapBufferRange(GL_TEXTURE_BUFFER, (GLintptr)(first * 2), (GLsizeiptr)bytes,
                                       GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT |
                                           GL_MAP_INVALIDATE_RANGE_BIT);
    if (at)
    {
        memcpy(at, &g_memory[first], bytes);
        glUnmapBuffer(GL_TEXTURE_BUFFER);
    }
    else
    {
        glBufferSubData(GL_TEXTURE_BUFFER, (GLintptr)(first * 2), (GLsizeiptr)bytes,
                        &g_memory[first]);
        if (read)
            Count([](CGL_COUNTERS& c) { c.waits++; });
    }
    Count([bytes](CGL_COUNTERS& c) {
        c.pageLoads++;
        c.textureUploads++;
        c.bytesUploaded += bytes;
    });
    load->textureAddr = load->freeAddress;
    load->freeAddress = (CGL_UINT32)(end * 2);
    load->memoryLeft = (uint32_t)(CGL_TEXTURE_MEMORY - end * 2);
    return CGL_OK;
}

CGL_INT16 Send_Stream(CGL_RENDERFIX* const* records, int count)
{
    if (!g_screen)
        return CGL_NO_SCREEN;
    if (count < 0 || (count > 0 && !records))
        return CGL_BAD_ARGUMENT;
    for (int i = 0; i < count; i++)
        if (records[i])
            Draw_Record(*records[i]);
    return CGL_OK;
}

CGL_INT16 Put_Pixel(CGL_TYPE x, CGL_TYPE y, const CGL_COLOR* colour)
{
    if (!g_screen)
        return CGL_NO_SCREEN;
    if (!colour)
        return CGL_BAD_ARGUMENT;
    int px = x >> 16, py = y >> 16;
    if (px < 0 || px >= g_width || py < 0 || py >= g_height)
        return CGL_OK;
    // A point of one pixel at the pixel's centre, in its place in the stream.
    g_env[0] = g_env[1] = g_env[2] = g_env[3] = 0;
    Put(Reserve(1, BLEND_NONE, 255, PROGRAM_DOTS),
        {(float)px + 0.5f, (float)py + 0.5f, 0, 0, 1, *colour});
    return CGL_OK;
}

bool Read_Frame(uint32_t* argb, uint32_t capacity, int* width, int* height)
{
    if (!g_screen)
        return false;
    *width = g_width;
    *height = g_height;
    // The shown buffer is read straight into the caller's picture; its bytes, blue first, are
    // 0xAARRGGBB words. The read waits for the frame to be finished: it counts to the frame
    // shown.
    if (argb && capacity >= (uint32_t)(g_width * g_height))
    {
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, g_width, g_height, GL_RGBA, GL_UNSIGNED_BYTE, argb);
        // The read waits for the shown frame; the one being drawn may still read texels.
        if (g_pending.empty() && g_frame.drawCalls == 0)
        {
            g_readLo = UINT64_MAX;
            g_readHi = 0;
        }
        g_lastFrame.readBacks++;
        g_total.readBacks++;
    }
    return true;
}

void Counters(CGL_COUNTERS* lastFrame, CGL_COUNTERS* total)
{
    if (lastFrame)
        *lastFrame = g_lastFrame;
    if (total)
        *total = g_total;
}

void Release()
{
    g_screen = false;
    if (g_context != EGL_NO_CONTEXT)
    {
        if (g_glReady)
        {
            glDeleteFramebuffers(2, g_fbo);
            glDeleteRenderbuffers(2, g_colour);
            glDeleteTextures(1, &g_memoryTexture);
            glDeleteBuffers(1, &g_memoryBuffer);
            glDeleteBuffers(1, &g_vbo);
            glDeleteVertexArrays(1, &g_vao);
            for (GLuint program : g_programs)
                glDeleteProgram(program);
        }
        eglMakeCurrent(g_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(g_display, g_context);
        // Its worker threads end with the display, not left running into the exit.
        eglTerminate(g_display);
        eglReleaseThread();
    }
    g_context = EGL_NO_CONTEXT;
    g_display = EGL_NO_DISPLAY;
    g_glReady = false;
    g_fbo[0] = g_fbo[1] = g_colour[0] = g_colour[1] = 0;
    g_width = g_height = 0;
    g_memoryTexture = g_memoryBuffer = 0;
    g_readLo = UINT64_MAX;
    g_readHi = 0;
    g_usedProgram = 0;
    g_usedBlend = BLEND_NONE;
    g_usedAlpha = -1;
    std::vector<uint16_t>().swap(g_memory);
    std::vector<GVertex>().swap(g_pending);
    std::vector<Batch>().swap(g_batches);
}

const CglTable TABLE = {
    CGL_TABLE_VERSION, Init_Screen,  Close_Screen, Set_Dither_Mode, Set_Logical_Ops_Mode,
    Set_Constant,      Clear_Screen, Clear_Buffer, Swap_Buffer,     Load_Texture_Map,
    Send_Stream,       Put_Pixel,    Read_Frame,   Release,         Counters,
};

} // namespace

CGL_EXPORT const CglTable* cglGetTable() { return &TABLE; }
