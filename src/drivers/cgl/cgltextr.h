// The hardware driver's text renderer (cgl driver): glyphs are drawn pixel by pixel outside
// the stream, after everything queued before them.
#pragma once

void CGL_Text2_Startup();
void CGL_Text2_Shutdown();
void CGL_Text2_Render(void* item);
