/*
 * Lights one polygon's corners: flat shading stores one shade on the polygon, taken at its first
 * corner, while smooth and faceted shading go through the vertices' shade fields.
 */
#include "render3d/litpoly.h"

#include "render3d/lights.h"

void Poly_Transform_Light(Poly* poly)
{
    dword mode = Poly_Shading_Mode(poly);
    Edge* e = poly->edges;
    if (mode == SHADE_FLAT)
        poly->shade = LightSet_Apply(g_lightSet, &e[0].vert->pos, &poly->plane.normal);
    for (udword c = 0; c < poly->numEdges; c++)
    {
        Vert* v = e[c].vert;
        if (Vert_Transform_Project(v) && mode == SHADE_SMOOTH)
            v->shade = LightSet_Apply(g_lightSet, &v->pos, &v->normal);
        if (mode == SHADE_FACETED)
            v->shade = LightSet_Apply(g_lightSet, &v->pos, &poly->plane.normal);
        dword g = v->shade;
        if (g < g_ambient)
            g = g_ambient;
        // Applied last, so g_lightRestrict wins over g_ambient.
        if (g > g_lightRestrict)
            g = g_lightRestrict;
        e[c].g = (ubyte)g;
    }
}
