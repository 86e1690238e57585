/*
 * Turns template resources into trees of groups and writes such trees back as templates. A
 * template is fetched and checked, then each element becomes a group connected under an earlier
 * one, with an extra handle group on top. The resulting pointer table holds the handle in slot 0,
 * element i in slot i + 1 and a null at the end. Saving goes the other way: the subtree is sized
 * and indexed first, because those indices choose the table entries that are written.
 */
#include "engine/skeleton.h"

#include <cerrno>
#include <cstdio>

#include "engine/anim.h"
#include "engine/groups.h"
#include "services/resdb.h"
#include "services/resource.h"
#include "services/safe.h"

[[noreturn]] static void Template_Damaged(Resource r, const char* why)
{
    const char* name =
        r > 0 && r < g_numResources && g_resData[r].filename ? g_resData[r].filename : "?";
    Safe_Abort("Template_Check(%d : %s) : damaged template, %s\n%s", r, name, why, Resource_Where(r));
}

void Template_Check(const Template* t, udword size, Resource r)
{
    if (size < sizeof(Template))
        Template_Damaged(r, "too small");
    dword n = t->numGroups;
    if (n < 0 || n > TEMPLATE_MAX_GROUPS)
        Template_Damaged(r, "bad number of groups");
    // The 64-bit product cannot wrap, and n is already known not to be negative, so the cast keeps
    // its value.
    if (sizeof(Template) + (uint64_t)sizeof(TemplateElement) * (udword)n > size)
        Template_Damaged(r, "elements outside the file");
    // Parents must come first because creation looks up the parent's slot while later slots are
    // still unfilled.
    const TemplateElement* e = Template_Elements((Template*)t);
    for (dword i = 0; i < n; i++)
        if (e[i].parentIndex < -1 || e[i].parentIndex >= i)
            Template_Damaged(r, "parent not an earlier element");
}

Template* Template_Get(Resource r)
{
    // Read before Resource_Get, since the full check is run only for a template that was not
    // already in memory.
    bool resident = r > 0 && r < g_numResources && g_resPointers[r];
    if (!resident)
        Resource_Check_Type(r, RES_TYPE_TEMPLATE, TEMPLATE_TYPE_NAME); // a texture page is none
    Template* t = (Template*)Resource_Get(r, RES_TYPE_TEMPLATE, TEMPLATE_TYPE_NAME);
    if (!resident)
        Template_Check(t, (udword)g_resData[r].size, r);
    return t;
}

Skeleton* Skeleton_Make(Resource tmpResource, void* task)
{
    dword n = Template_Get(tmpResource)->numGroups;
    Skeleton* skel = (Skeleton*)Safe_Msg_Malloc((udword)(n + 2) * (udword)sizeof(Skeleton),
                                                "Skeleton_Make : table of %d groups\n", n);
    Skeleton_Create_Groups(tmpResource, skel, task);
    return skel;
}

void Skeleton_Create_Groups(Resource tmpResource, Skeleton* skel, void* task)
{
    Template* t = Template_Get(tmpResource);
    dword n = t->numGroups;
    const TemplateElement* e = Template_Elements(t);
    Group* handle = Group_Make(0);
    skel[0] = handle;
    handle->task = task;
    handle->flags |= GROUP_ANIM_ROOT;
    handle->subTreeSize = (word)(n + 1);
    for (dword i = 0; i < n; i++)
    {
        Group* g = Group_Make(e[i].part);
        skel[i + 1] = g;
        // The + 1 skips the handle: parentIndex -1 gives slot 0, the handle itself, and
        // parentIndex 2 gives slot 3, where element 2 was stored.
        Group_Connect(skel[e[i].parentIndex + 1], g, &e[i].pos, &e[i].offset);
        g->index = (word)i;
        g->task = task;
        g->subTreeSize = e[i].subTreeSize;
        g->ownSphere.radius = e[i].radius;
        g->rx = e[i].rx;
        g->ry = e[i].ry;
        g->rz = e[i].rz;
    }
    skel[n + 1] = nullptr;
    // Located in the map once, by the handle's subtree; every body part shares its cell.
    Group_Flags(handle, GROUP_ATTACHED, 0);
    handle->flags = (handle->flags & ~GROUP_ATTACHED) | GROUP_LOCATE_BY_SUBTREE;
}

void Skeleton_Retire(Skeleton* skel)
{
    if (!skel)
        return;
    if (skel[0])
    {
        // The animation is detached while the table and its groups still exist.
        if (skel[0]->anim)
            Anim_Deassign(skel);
        Group_Retire(skel[0]);
    }
    Safe_Free(skel);
}

void Group_Into_Table(Group* g, TemplateElement* table)
{
    TemplateElement& e = table[g->index];
    // The saved root gets -1 even when it hangs under a handle, as that parent has no entry in the
    // table.
    e.parentIndex = g->index == 0 || !g->parent ? (word)-1 : g->parent->index;
    e.subTreeSize = g->subTreeSize;
    e.part = g->part;
    e.radius = g->ownSphere.radius;
    e.pos = g->pos;
    e.offset = g->offset;
    e.rx = g->rx;
    e.ry = g->ry;
    e.rz = g->rz;
    for (Group* c = g->children; c; c = c->next)
        Group_Into_Table(c, table);
}

bool Skeleton_Save(Group* root, const char* path)
{
    Group_Subtree_Size(root);
    Group_Index(root, 0);
    dword n = root->subTreeSize;
    udword size = (udword)(sizeof(Template) + sizeof(TemplateElement) * (udword)n);
    Template* t = (Template*)Safe_Msg_Malloc(size, "Skeleton_Save : template of %d groups\n", n);
    t->numGroups = n;
    TemplateElement* e = Template_Elements(t);
    Group_Into_Table(root, e);
    ResDB_Start_Link(t, size);
    // A part of 0 names no resource, so it gets no link.
    for (dword i = 0; i < n; i++)
        if (e[i].part != 0)
            ResDB_Link_Resource(&e[i].part, e[i].part);
    bool ok = ResDB_Save(t, path, RES_TYPE_TEMPLATE);
    int err = errno;
    if (!ok)
    {
        perror(" ** WARNING ** : Failed to write file");
        ResDB_Retire(t);
    }
    Safe_Free(t);
    errno = err; // the caller may report why, as the failed call left it
    return ok;
}

bool Skeleton_Save_Header(Group* root, FILE* fp)
{
    fprintf(fp, "   Group *handle;\n");
    Group_Save_Header(root, fp);
    return true;
}

// Prints a parent before its children; an unnamed group is told apart by its index, which must
// therefore be set beforehand.
void Group_Save_Header(Group* g, FILE* fp)
{
    fprintf(fp, "   Group *");
    if (g->name)
        fprintf(fp, "%s;\n", g->name);
    else
        fprintf(fp, "group%d;\n", g->index);
    for (Group* c = g->children; c; c = c->next)
        Group_Save_Header(c, fp);
}
