/*
 * Registers for queued lines and appends each one to the render stream, opening a line record
 * first when none is open.
 */
#include "drivers/cgl/cglliner.h"

#include "drivers/cgl/cglstrea.h"
#include "render2d/renderq.h"

void CGL_Line2_Startup() { RenderQ_Set_Render(RQ_TYPE_LINE, CGL_Line2_Render); }

void CGL_Line2_Shutdown() {}

void CGL_Line2_Render(void* item)
{
    Line2* l = (Line2*)item;
    if (g_CurentRFixType != RFIX_LINES)
        CGL_Stream_new_RFix_Line();
    CGL_Stream_Add_Line(l->col, l->x0, l->y0, l->x1, l->y1);
}
