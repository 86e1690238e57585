// Lights, light sets and shadow planes: preparation of a light set in the coordinates of the
// model being drawn, its evaluation at a point with a normal, and the global shade limits
// and distance fade. 3D layer.
#pragma once

#include "render3d/poly3d.h"
#include "platform/types.h"

struct Stack;

void Lights_Startup();
void Lights_Shutdown();

constexpr udword LIGHT_SHADOW = 0x01;   // subject to shadow planes
constexpr udword LIGHT_CONE = 0x02;     // spot light limited by minAngle and maxAngle
constexpr udword LIGHT_PARALLEL = 0x04; // prepared as a direction localNormal of localBright
constexpr udword LIGHT_STATIC = 0x08;   // baked into the map's corners
constexpr udword LIGHT_LOCAL = 0x10;    // local fields hold values prepared for a model
constexpr udword LIGHT_AURA_RAYS = 0x20;
constexpr udword LIGHT_LINKED = 0x40;
constexpr udword LIGHT_AURA = 0x80;

struct Light
{
    udword flags;
    Vec worldPos;
    UVec worldNormal; // cone axis
    dword colour;     // colour of the visible effects, not used for shading
    Unit brightness;  // shade levels added at full strength
    Scalar minDist;   // full strength up to here
    Scalar maxDist;   // nothing beyond here
    dword minAngle;   // half-angle of the fully lit inner cone (1024 a turn)
    dword maxAngle;   // half-angle of the outer cone
    Unit localBright;
    Vec localPos;
    UVec localNormal; // cone axis, or for a parallel light the unit vector toward the light
};

struct ShadowPlane
{
    Plane worldPlane;
    Plane localPlane;
    void* lastAssigned;
    dword refCount; // plane-set nodes using it
};

struct PlaneSet
{
    ShadowPlane* plane;
    PlaneSet* next;
};

struct LightSet
{
    Light* light;
    PlaneSet* planes;
    LightSet* next;
    LightSet* prev;
};

extern dword g_ambient;       // lowest shade of a lit surface
extern ubyte g_lightRestrict; // highest shade of a lit surface
extern Scalar g_minHorizon;   // depth where the distance fade starts
extern Unit g_horizonFade;    // slope of the fade, negative
extern LightSet* g_lightSet;  // the set the renderers light the current model with
extern Stack* g_lightStack;
extern Stack* g_lightSetStack;
extern Stack* g_planeStack;
extern Stack* g_planeSetStack;

void Light_Set_Horizon(Scalar min, Scalar max);
// The highest shade allowed at depth z by the distance fade.
dword Light_Fade_Cap(Scalar z);
// A lit level g at depth z: raised to the ambient floor, then held under the fade cap, which
// bounds the floor too, so a lit corner never ends darker than an unlit one.
dword Light_Fade_Level(dword g, Scalar z);

Light* Light_Make(udword flags, dword colour, Unit brightness, Scalar minDist, Scalar maxDist,
                  dword minAngle, dword maxAngle);
void Light_Retire(Light* light);

LightSet* Light_Add_To_Set(Light* light, LightSet** list);
Light* Light_Remove_From_Set(LightSet* node, LightSet** list);
void LightSet_Add_Plane(LightSet* node, const Vec* pos, const UVec* normal);
PlaneSet* PlaneSet_Make(ShadowPlane* plane);
void PlaneSet_Retire(PlaneSet* list);

void LightSet_Prepare_Simple(LightSet* list, const Transform* localToWorld);
void LightSet_Prepare_Full(LightSet* list, const Transform* localToWorld);
void PlaneSet_Local_Context(PlaneSet* planes, const Transform* localToWorld);
void LightSet_Restore_Context(LightSet* list);
void PlaneSet_Restore_Context(PlaneSet* planes);

ubyte LightSet_Apply(const LightSet* list, const Vec* pos, const UVec* normal);
dword Light_Apply_Full(const LightSet* node, const Vec* pos, const UVec* normal);

Scalar Light_Distance(const Light* light, const Vec* pos);
// Factors are Unit fractions: 16384 is full strength.
Unit Light_Distance_Factor(const Light* light, Scalar dist);
Unit Light_Cone_Factor(const Light* light, const Vec* pos, Scalar dist);
Unit Light_Point_Surface_Factor(const Light* light, const Vec* pos, const UVec* normal,
                                Scalar dist);
Unit Light_Parallel_Surface_Factor(const Light* light, const UVec* normal);
// Always full strength: shadow planes never darken a model's lighting.
Unit Light_Shadow_Factor(const PlaneSet* planes, const Vec* pos);
