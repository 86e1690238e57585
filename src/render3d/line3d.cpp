#include "render3d/line3d.h"

#include "render2d/clip2d.h"
#include "render2d/renderq.h"
#include "render3d/clip3d.h"
#include "render3d/math3d.h"
#include "services/safe.h"

void Line3_Add(ubyte col, Vec* p, Vec* q)
{
    g_rqCurrent = g_rqAdr;
    if (!Clip3_Line(p, q))
        return;
    Line2* line = (Line2*)RenderQ_Alloc(sizeof(Line2));
    line->flags = RQ_TYPE_LINE << 8;
    line->col = col;
    Project_Point(p->x, p->y, p->z, &line->x0, &line->y0);
    Project_Point(q->x, q->y, q->z, &line->x1, &line->y1);
    if (!Clip2_Clip_Line(line))
    {
        g_rqCurrent = g_rqAdr;
        return;
    }
    // A clipped line must lie inside the rectangle; anything else is a fault of the clip.
    if (line->x0 < 0 || line->y0 < 0 || line->x1 > g_clipRect->x1 || line->y1 > g_clipRect->y1)
        Safe_Abort("3d Clip line fucked up...\n");
    RenderQ_Commit(Div32(Add32(p->z, q->z), 2));
}
