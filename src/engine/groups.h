// Groups: the nodes of the scene graph (engine layer). A group places one part, light or sound
// relative to its parent; the per-frame passes turn local placement into world transforms, and
// group rendering draws a tree for one view.
#pragma once

#include <cstddef>

#include "render2d/clip2d.h"
#include "render3d/lights.h"
#include "services/callback.h"
#include "platform/types.h"

struct Cell;
struct CellSet;
struct Scene;
struct Motion;
struct Loop;
struct Stack;
struct Group;

typedef void (*GroupFunc)(Group* g);

void Group_Startup();
void Group_Shutdown();

constexpr udword GROUP_STATIC = 0x00000001;
constexpr udword GROUP_FULL_LIGHTING = 0x00000002;
constexpr udword GROUP_ANIM_ROOT = 0x00000004;
constexpr udword GROUP_ATTACHED = 0x00000008;
constexpr udword GROUP_LOCATE_BY_SUBTREE = 0x00000010;
constexpr udword GROUP_TRACK_RENDER_CELL = 0x00000040;
constexpr udword GROUP_SORT_BIAS_1 = 0x00000080;
constexpr udword GROUP_SORT_BIAS_2 = 0x00000100;
constexpr udword GROUP_EFFECT = 0x00000200;
constexpr udword GROUP_SOUNDING = 0x00000400;
constexpr udword GROUP_TRANSFORM_DONE = 0x00010000;
constexpr udword GROUP_OCCUPANCY_DONE = 0x00020000;
constexpr udword GROUP_MOBILE = 0x00040000;
constexpr udword GROUP_ANIM_PAUSED = 0x00080000;
constexpr udword GROUP_UPDATE_DONE = 0x00100000;
constexpr udword GROUP_LIGHT_ON = 0x00200000;
constexpr udword GROUP_SOUND_CUE = 0x00400000;

// Run-time record: plain pointers. The first nine dwords (pos, offset, rx, ry, rz) are a
// group's placement as loops and motions read and write it.
struct Group
{
    Vec pos;          // pivot in the parent's frame
    Vec offset;       // pivot in the group's own frame
    dword rx, ry, rz; // 1024 a turn, low 10 bits used
    udword flags;
    uword userFlags;
    uword renderFlags; // mask of polygon render flags for the part
    Group* parent;
    Group* children;
    Group* next;
    Group* prev;
    Resource part;
    Light* light;
    Motion* m[3]; // driving pos, offset and the angles
    Resource anim;
    word streamFrame;
    word streamStep;
    word lastFrame;
    udword* animAngles;
    dword* animT;
    Scene* scene;
    void* task;
    word subTreeSize;
    word index;
    Sphere subTreeSphere;
    Sphere ownSphere;
    Vec move; // world displacement during the last transform
    Transform toWorld;
    Transform toParent;
    Cell* cell;
    Cell* renderCell;
    CellSet* cellSet;
    GroupFunc collisionFunc;
    Resource sound;
    word pitch; // samples per second
    word volume;
    word priority;
    void* aux;
    char* name;
    Loop* loop;
    word ambient;
    word maxBright;
};

static_assert(offsetof(Group, rz) == 32, "placement is nine consecutive dwords");

extern Stack* g_groupStack;
extern GroupFunc g_effectFn;
extern ClipRect* g_viewClip;
extern LightSet* g_viewLights;

Group* Group_Make(Resource part);
void Group_Retire(Group* g);
void Group_Name(Group* g, const char* name);
word Group_Index(Group* g, word index);
void Group_Subtree_Size(Group* g);
void Group_Flags(Group* g, udword on, udword off);
void Group_Render_Flags(Group* g, uword on, uword off);
void Group_Connect(Group* parent, Group* child, const Vec* pos, const Vec* offset);
void Group_Reconnect(Group* parent, Group* child);
void Group_Disconnect(Group* child);
void Group_Assign_Scene(Group* g, Scene* s);
bool Group_Ancestor(const Group* a, const Group* b);
void Group_Reparent(Group* child, Group* parent);
void Group_Update(Group* g);
void Group_Transform(Group* g);
void Group_Translate(Group* g, const Vec* trans);
void Group_Static(Group* g);
void Group_Dynamic(Group* g);
void Group_Collisions(Group* g);

void Group_Add_Light(Group* g, udword lightFlags, dword brightness, Scalar minRadius,
                     Scalar maxRadius, Scalar minAngle, Scalar maxAngle);
void Group_Remove_Light(Group* g);
void Group_Light_On(Group* g);
void Group_Light_Off(Group* g);

bool Group_Sound(Group* g, Resource sound);
bool Group_Sound_CallBack(Group* g, Resource sound, dword loopCount, CallBackFunc callbackFn,
                          void* data);
void Group_Stop_Sound(Group* g);
void Group_Silence(Group* g);

// Group rendering; the map-cell half is in mapgroup.h.
void Group_Set_Effect_Fn(GroupFunc func);
void Group_Render(Group* g, const Transform* cameraToWorld);
void Group_Part_Flags(Group* g, udword on, udword off);
