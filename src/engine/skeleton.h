// Skeletons (engine layer): ready-made hierarchies of groups built from template resources,
// addressed through a table of group pointers in template order; and the saving of a
// hierarchy as a template, with a header that names its groups in the same order.
#pragma once

#include <cstddef>
#include <cstdio>

#include "platform/types.h"

struct Group;

constexpr const char* TEMPLATE_TYPE_NAME = "Template";
constexpr dword TEMPLATE_MAX_GROUPS = 32766; // group indices and the handle's count are words

// The stored template: numGroups, then numGroups elements. A parent precedes its children.
struct Template
{
    dword numGroups;
};

struct TemplateElement
{
    word parentIndex; // -1 for an element hanging from the handle
    word subTreeSize;
    Resource part; // a resource reference of the link file
    Scalar radius; // ownSphere radius
    Vec pos;
    Vec offset;
    dword rx, ry, rz;
};

static_assert(sizeof(Template) == 4);
static_assert(sizeof(TemplateElement) == 48 && offsetof(TemplateElement, subTreeSize) == 2 &&
              offsetof(TemplateElement, part) == 4 && offsetof(TemplateElement, radius) == 8 &&
              offsetof(TemplateElement, pos) == 12 && offsetof(TemplateElement, offset) == 24 &&
              offsetof(TemplateElement, rx) == 36);

// Entry 0 is the handle, entries 1..n the template's groups, then a null entry that ends the
// table (the skeleton's own count, whatever is hung under the handle later).
typedef Group* Skeleton;

inline TemplateElement* Template_Elements(Template* t)
{
    return (TemplateElement*)((ubyte*)t + sizeof(Template));
}

// Fetches a template, checking a freshly read one before anything reads it.
Template* Template_Get(Resource r);
void Template_Check(const Template* t, udword size, Resource r);

Skeleton* Skeleton_Make(Resource tmpResource, void* task);
// skel has room for the template's groups plus two entries.
void Skeleton_Create_Groups(Resource tmpResource, Skeleton* skel, void* task);
void Skeleton_Retire(Skeleton* skel);
// Numbers the hierarchy in pre-order from 0 and writes it as a template; root becomes
// element 0.
bool Skeleton_Save(Group* root, const char* path);
void Group_Into_Table(Group* g, TemplateElement* table);
bool Skeleton_Save_Header(Group* root, FILE* fp);
void Group_Save_Header(Group* g, FILE* fp);
