/*
 * Keeps lights, light lists and shadow planes in pools and works out the shade that a list of
 * lights gives a surface point. A list is first prepared with an object's transform, simply or in
 * full; LightSet_Apply then sums the lights from their local fields, and LightSet_Restore_Context
 * puts the world values back. Those local fields sit in the light itself, so lists that share a
 * light share its prepared state. The fade functions separately limit a shade by depth.
 */
#include "render3d/lights.h"

#include "render2d/math2d.h"
#include "render3d/math3d.h"
#include "services/args.h"
#include "services/memory.h"

dword g_ambient = 32;
ubyte g_lightRestrict = 127;
Scalar g_minHorizon = 0;
Unit g_horizonFade = 0;
LightSet* g_lightSet = nullptr;
Stack* g_lightStack = nullptr;
Stack* g_lightSetStack = nullptr;
Stack* g_planeStack = nullptr;
Stack* g_planeSetStack = nullptr;

void Lights_Startup()
{
    dword numLights = 256, numLightSets = 4096, numPlaneSets = 1024, numPlanes = 256;
    Args_Get_Settings("-lightStack%d -lightSetStack%d -planeSetStack%d -planeStack%d", &numLights,
                      &numLightSets, &numPlaneSets, &numPlanes);
    g_lightStack = Stack_Make("lightStack", numLights, sizeof(Light));
    g_lightSetStack = Stack_Make("lightSetStack", numLightSets, sizeof(LightSet));
    g_planeStack = Stack_Make("planeStack", numPlanes, sizeof(ShadowPlane));
    g_planeSetStack = Stack_Make("planeSetStack", numPlaneSets, sizeof(PlaneSet));
    g_lightSet = nullptr;
    g_ambient = 32;
    g_lightRestrict = 127;
    // g_lightRestrict must be set before this call, which reads it. Starting the fade one unit
    // before the far distance keeps the divisor at -1 instead of 0.
    Light_Set_Horizon(Sub32(g_farClipDistance, 1), g_farClipDistance);
}

void Lights_Shutdown()
{
    Stack* pools[] = {g_planeSetStack, g_planeStack, g_lightSetStack, g_lightStack};
    for (Stack* s : pools)
        if (s)
            Stack_Retire(s);
    g_lightStack = g_lightSetStack = g_planeStack = g_planeSetStack = nullptr;
    g_lightSet = nullptr;
}

// Also moves the far clip distance. min must lie below max, and the slope is fixed with the
// current g_lightRestrict, so a later change of that limit needs another call. For 1000, 2000 and
// a limit of 127 the slope is 2080768 / -1000 = -2080.
void Light_Set_Horizon(Scalar min, Scalar max)
{
    g_minHorizon = min;
    g_farClipDistance = max;
    g_horizonFade = Div32(Shl32(g_lightRestrict, UNIT_SHIFT), Sub32(min, max));
}

// With the slope -2080 from a fade between 1000 and 2000, z = 1500 gives -500 * -2080 >> 14 = 63,
// about half of 127.
dword Light_Fade_Cap(Scalar z)
{
    if (z < g_minHorizon)
        return g_lightRestrict;
    if (z > g_farClipDistance)
        return 0;
    // A straight fall from g_lightRestrict at the fade's start to 0 at the horizon.
    return FMul(Sub32(z, g_farClipDistance), g_horizonFade);
}

dword Light_Fade_Level(dword g, Scalar z)
{
    // The ambient floor comes before the cap, so far away even ambient light fades: g = 10 with
    // ambient 32 and a cap of 20 gives 20.
    if (g < g_ambient)
        g = g_ambient;
    dword cap = Light_Fade_Cap(z);
    return g > cap ? cap : g;
}

Light* Light_Make(udword flags, dword colour, Unit brightness, Scalar minDist, Scalar maxDist,
                  dword minAngle, dword maxAngle)
{
    Light* l = (Light*)Stack_Pop(g_lightStack);
    l->flags = flags;
    l->colour = colour;
    l->brightness = brightness;
    l->minDist = minDist;
    l->maxDist = maxDist;
    l->minAngle = minAngle;
    l->maxAngle = maxAngle;
    // The caller fills in the world position and normal afterwards. The lighting functions read
    // the local copies, which follow when the light is prepared.
    l->worldPos = {0, 0, 0};
    l->worldNormal = {0, 0, 0};
    l->localPos = {0, 0, 0};
    l->localNormal = {0, 0, 0};
    // Pool records keep their last user's values: start in world terms until prepared.
    l->localBright = brightness;
    return l;
}

// The light must be out of its sets first, since their nodes would still point at the pooled
// record.
void Light_Retire(Light* light) { Stack_Push(light, g_lightStack); }

// Puts the light at the head of the list. Duplicates are not looked for, so a light added twice is
// summed twice.
LightSet* Light_Add_To_Set(Light* light, LightSet** list)
{
    LightSet* node = (LightSet*)Stack_Pop(g_lightSetStack);
    node->light = light;
    node->planes = nullptr;
    node->prev = nullptr;
    node->next = *list;
    if (*list)
        (*list)->prev = node;
    *list = node;
    return node;
}

Light* Light_Remove_From_Set(LightSet* node, LightSet** list)
{
    if (node->prev)
        node->prev->next = node->next;
    else
        *list = node->next;
    if (node->next)
        node->next->prev = node->prev;
    PlaneSet_Retire(node->planes);
    node->planes = nullptr;
    // The light is read before the node goes back to the pool, where it may be reused. The light
    // itself stays with the caller.
    Light* light = node->light;
    Stack_Push(node, g_lightSetStack);
    return light;
}

PlaneSet* PlaneSet_Make(ShadowPlane* plane)
{
    PlaneSet* ps = (PlaneSet*)Stack_Pop(g_planeSetStack);
    ps->plane = plane;
    ps->next = nullptr;
    plane->refCount++;
    return ps;
}

void LightSet_Add_Plane(LightSet* node, const Vec* pos, const UVec* normal)
{
    ShadowPlane* plane = (ShadowPlane*)Stack_Pop(g_planeStack);
    plane->worldPlane.pos = *pos;
    plane->worldPlane.normal = *normal;
    plane->localPlane = plane->worldPlane;
    plane->lastAssigned = nullptr;
    // The count starts at 0 because PlaneSet_Make adds the first reference.
    plane->refCount = 0;
    PlaneSet* ps = PlaneSet_Make(plane);
    ps->next = node->planes;
    node->planes = ps;
}

// Frees the links of a list, which may be null, and returns a plane to its pool when its last
// reference goes. next is read before the link is pushed.
void PlaneSet_Retire(PlaneSet* list)
{
    while (list)
    {
        PlaneSet* next = list->next;
        if (--list->plane->refCount <= 0)
            Stack_Push(list->plane, g_planeStack);
        Stack_Push(list, g_planeSetStack);
        list = next;
    }
}

// Works from the world plane each time, so repeated calls do not add up. The normal is only
// rotated, as a direction has no position to shift.
void PlaneSet_Local_Context(PlaneSet* planes, const Transform* localToWorld)
{
    for (PlaneSet* ps = planes; ps; ps = ps->next)
    {
        ShadowPlane* p = ps->plane;
        Transform_Apply_Inverse(localToWorld, &p->worldPlane.pos, &p->localPlane.pos);
        Transform_Rotate_Inverse(localToWorld, &p->worldPlane.normal, &p->localPlane.normal);
    }
}

void PlaneSet_Restore_Context(PlaneSet* planes)
{
    for (PlaneSet* ps = planes; ps; ps = ps->next)
        ps->plane->localPlane = ps->plane->worldPlane;
}

// Treats the object as a single point at its local origin: distance and cone are worked out once
// there, and the light becomes a parallel one that needs just a dot product per point.
// LIGHT_PARALLEL is not cleared here, so a restore belongs between two preparations.
void LightSet_Prepare_Simple(LightSet* list, const Transform* localToWorld)
{
    static const Vec origin = {0, 0, 0};
    for (LightSet* node = list; node; node = node->next)
    {
        Light* l = node->light;
        l->flags |= LIGHT_LOCAL;
        l->localBright = l->brightness;
        if (l->brightness == 0)
            continue;
        Transform_Apply_Inverse(localToWorld, &l->worldPos, &l->localPos);
        Scalar d = Approx_Length(l->localPos.x, l->localPos.y, l->localPos.z);
        Unit f = Light_Distance_Factor(l, d);
        if (f < 1)
        {
            l->localBright = 0;
            continue;
        }
        if (l->flags & LIGHT_CONE)
        {
            Transform_Rotate_Inverse(localToWorld, &l->worldNormal, &l->localNormal);
            Unit k = Light_Cone_Factor(l, &origin, d);
            // Outside the outer cone the light stays a point light with its cone axis, so
            // each point gets its own cone test.
            if (k < 1)
                continue;
            f = FMul(f, k);
        }
        if (d == 0)
        {
            l->localBright = 0;
            continue;
        }
        // From here localNormal is no cone axis but the unit vector from the origin towards the
        // light, as Light_Parallel_Surface_Factor expects. A light at (300, 0, 400) with d = 500
        // gives (9830, 0, 13107), that is 0.6 and 0.8.
        l->localNormal.x = Div32(Shl32(l->localPos.x, UNIT_SHIFT), d);
        l->localNormal.y = Div32(Shl32(l->localPos.y, UNIT_SHIFT), d);
        l->localNormal.z = Div32(Shl32(l->localPos.z, UNIT_SHIFT), d);
        l->flags |= LIGHT_PARALLEL;
        l->localBright = FMul(l->brightness, f);
    }
}

void LightSet_Prepare_Full(LightSet* list, const Transform* localToWorld)
{
    for (LightSet* node = list; node; node = node->next)
    {
        Light* l = node->light;
        l->flags |= LIGHT_LOCAL;
        Transform_Apply_Inverse(localToWorld, &l->worldPos, &l->localPos);
        Transform_Rotate_Inverse(localToWorld, &l->worldNormal, &l->localNormal);
        // A simple preparation may have set this flag; with it LightSet_Apply would skip the
        // distance and cone tests per point.
        l->flags &= ~LIGHT_PARALLEL;
        l->localBright = l->brightness;
        PlaneSet_Local_Context(node->planes, localToWorld);
    }
}

void LightSet_Restore_Context(LightSet* list)
{
    for (LightSet* node = list; node; node = node->next)
    {
        Light* l = node->light;
        // The flag limits the copying to prepared lights. Planes carry no such flag and are copied
        // back each time.
        if (l->flags & LIGHT_LOCAL)
        {
            l->localPos = l->worldPos;
            l->localNormal = l->worldNormal;
            l->localBright = l->brightness;
            l->flags &= ~(LIGHT_PARALLEL | LIGHT_LOCAL);
        }
        PlaneSet_Restore_Context(node->planes);
    }
}

Scalar Light_Distance(const Light* light, const Vec* pos)
{
    return Approx_Length(Sub32(pos->x, light->localPos.x), Sub32(pos->y, light->localPos.y),
                         Sub32(pos->z, light->localPos.z));
}

Unit Light_Distance_Factor(const Light* light, Scalar dist)
{
    if (dist <= light->minDist)
        return UNIT_ONE;
    if (dist > light->maxDist)
        return 0;
    // Both differences are negative, so the quotient is positive: limits 100 and 300 with dist 150
    // give -150 / -200 = 0.75, or 12288. If the limits are equal, one of the tests above has
    // already returned and the divisor is not 0.
    return Div32(Shl32(Sub32(dist, light->maxDist), UNIT_SHIFT),
                 Sub32(light->minDist, light->maxDist));
}

// (a - b)·n of 32-bit products, not shifted: divided by a distance it is a Unit cosine.
static dword Offset_Dot(const Vec* a, const Vec* b, const UVec* n)
{
    return Add32(Add32(Mul32(Sub32(a->x, b->x), n->x), Mul32(Sub32(a->y, b->y), n->y)),
                 Mul32(Sub32(a->z, b->z), n->z));
}

Unit Light_Cone_Factor(const Light* light, const Vec* pos, Scalar dist)
{
    Unit cMax = Cos_Angle(light->maxAngle);
    Unit cMin = Cos_Angle(light->minAngle);
    // Cosine of the angle off the axis.
    Unit q = Div32(Offset_Dot(pos, &light->localPos, &light->localNormal), dist);
    if (q <= cMax)
        return 0;
    if (q >= cMin)
        return UNIT_ONE;
    return Div32(Shl32(Sub32(q, cMax), UNIT_SHIFT), Sub32(cMin, cMax));
}

Unit Light_Point_Surface_Factor(const Light* light, const Vec* pos, const UVec* normal, Scalar dist)
{
    // The offset runs from the point to the light, so a surface facing away gives a negative
    // cosine and gets 0. dist must not be 0.
    Unit s = Div32(Offset_Dot(&light->localPos, pos, normal), dist);
    return s > 0 ? s : 0;
}

Unit Light_Parallel_Surface_Factor(const Light* light, const UVec* normal)
{
    const UVec& n = light->localNormal;
    // The product of two Units has 28 fraction bits; the shift brings it back to 14.
    Unit p =
        Sar32(Add32(Add32(Mul32(normal->x, n.x), Mul32(normal->y, n.y)), Mul32(normal->z, n.z)),
              UNIT_SHIFT);
    return p > 0 ? p : 0;
}

Unit Light_Shadow_Factor(const PlaneSet*, const Vec*) { return UNIT_ONE; }

dword Light_Apply_Full(const LightSet* node, const Vec* pos, const UVec* normal)
{
    const Light* l = node->light;
    if (l->localBright == 0)
        return 0;
    Scalar d = Light_Distance(l, pos);
    // At the light's own position there is no direction, and the factors below divide by d.
    if (d == 0)
        return l->localBright;
    Unit f = Light_Distance_Factor(l, d);
    if (f == 0)
        return 0;
    Unit s = Light_Point_Surface_Factor(l, pos, normal, d);
    if (s == 0)
        return 0;
    // The factors multiply as Units: 0.5 for distance and 0.5 for the surface leave 0.25, so a
    // brightness of 100 adds 25.
    dword v = FMul(f, s);
    if (l->flags & LIGHT_CONE)
    {
        Unit k = Light_Cone_Factor(l, pos, d);
        if (k == 0)
            return 0;
        v = FMul(v, k);
    }
    if (l->flags & LIGHT_SHADOW)
        v = FMul(v, Light_Shadow_Factor(node->planes, pos));
    return FMul(v, l->localBright);
}

// Parallel lights already carry their distance and cone factors in localBright, so just the
// surface factor is left to apply. An empty list gives 0; ambient light is not added here.
ubyte LightSet_Apply(const LightSet* list, const Vec* pos, const UVec* normal)
{
    dword sum = 0;
    for (const LightSet* node = list; node; node = node->next)
    {
        const Light* l = node->light;
        if (!(l->flags & LIGHT_PARALLEL))
            sum = Add32(sum, Light_Apply_Full(node, pos, normal));
        else if (l->localBright != 0)
        {
            Unit p = Light_Parallel_Surface_Factor(l, normal);
            if (p > 0)
                sum = Add32(sum, FMul(l->localBright, p));
        }
    }
    // The limit applies to the sum, not to single lights: 80 + 70 gives 127 at the default limit,
    // which also keeps large sums within a ubyte.
    if (sum > g_lightRestrict)
        sum = g_lightRestrict;
    return (ubyte)sum;
}
