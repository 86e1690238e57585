// Fixers (engine layer): keep one group of a hierarchy at a chosen world placement while the
// groups above it are posed, moving the hierarchy's root to match. The placement is held
// relative to the root's own pos and angles, so moving or turning the root carries it along.
#pragma once

#include "platform/types.h"

struct Group;
struct Loop;

struct FixInfo
{
    Vec fixOffset;      // added to the root's pos when placing the fixed group
    Transform fixTrans; // the fixed group's placement in the root's frame
    Group* fixGroup;
};

struct Fixer
{
    Vec fixOffset;
    Transform fixTrans;
    Group* fixGroup; // always the root or one of its descendants
    Group* root;
    Loop* loop; // keys hold FixInfo snapshots; retired with the fixer
};

Fixer* Fixer_Make(Group* root);
void Fixer_Retire(Fixer* fixer);
// The fixed group's desired transform in the frame of the root's parent (the world for a
// root without one).
void Fixer_FixGroup_Trans(Fixer* fixer, Transform* result);
// Solves the chain from the fixed group up to the root and rewrites the root's toParent.
void Fixer_Apply(Fixer* fixer);
// Makes `group` the fixed group without moving anything; a group outside the root's
// hierarchy is refused and the fixed group kept.
void Fixer_Set_Group(Fixer* fixer, Group* group);
// Changes the offset so that the fixed group stays where it is.
void Fixer_Set_Offset(Fixer* fixer, const Vec* newFixOffset);
bool Fixer_Write_Frame(Fixer* fixer, float frame);
// The snapshot of the latest key at or before frame; false when there is none or when its
// group is no longer under the root.
bool Fixer_Read_Frame(Fixer* fixer, float frame);
