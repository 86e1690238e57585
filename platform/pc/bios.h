// BIOS video services: mode set (3 is 80x25 text, 0x13 is 320x200 with 256 colours) and the
// overscan border colour. Every mode set is recorded so tests can see what the engine asked.
#pragma once

void Bios_Set_Mode(int mode);
int Bios_Get_Mode();
// How many times `mode` has been set since the last reset of the record.
int Bios_Mode_Set_Count(int mode);
void Bios_Reset_Record();
// Video function 0x1001: the overscan border shows palette entry `colour`.
void Bios_Set_Border(int colour);
