#include "services/callback.h"

#include "services/safe.h"

namespace {

// While a list is being called, elements that its functions cancel are unlinked at once but
// freed only when the outermost call ends: the walk may still stand on them. Their function
// is cleared so the walk skips them.
thread_local int g_callDepth = 0; // per thread: the timer walks its list on its own
thread_local CallBack* g_retired = nullptr;

void Release(CallBack* cb)
{
    if (g_callDepth > 0)
    {
        cb->func = nullptr;
        cb->arg = g_retired; // the element's own link must stay intact for the walk
        g_retired = cb;
    }
    else
        Safe_Free(cb);
}

} // namespace

CallBack* CallBack_Add(CallBackFunc func, void* arg, CallBack** callList)
{
    if (CallBack* cb = CallBack_Find(func, *callList))
    {
        cb->arg = arg;
        return cb;
    }
    CallBack* cb = (CallBack*)Safe_Msg_Malloc(sizeof(CallBack), "CallBack_Add : element\n");
    cb->period = 0;
    cb->target = 0;
    cb->func = func;
    cb->arg = arg;
    cb->next = *callList;
    *callList = cb;
    return cb;
}

void CallBack_Call(CallBack* cb)
{
    // The pass also ends when a function leaves it by a fatal stop (a test's throwing abort).
    struct Pass
    {
        Pass() { g_callDepth++; }
        ~Pass()
        {
            if (--g_callDepth == 0)
                while (g_retired)
                {
                    CallBack* next = (CallBack*)g_retired->arg;
                    Safe_Free(g_retired);
                    g_retired = next;
                }
        }
    } pass;
    while (cb)
    {
        CallBack* next = cb->next;
        if (cb->func)
            cb->func(cb->arg);
        cb = next;
    }
}

CallBack* CallBack_Find(CallBackFunc func, CallBack* list)
{
    for (; list; list = list->next)
        if (list->func == func)
            return list;
    return nullptr;
}

void CallBack_Cancel(CallBackFunc func, CallBack** list)
{
    for (CallBack** link = list; *link; link = &(*link)->next)
        if ((*link)->func == func)
        {
            CallBack_Retire_Element(*link, link);
            return;
        }
}

void CallBack_Retire_Element(CallBack* cb, CallBack** list)
{
    if (!cb)
        return;
    *list = cb->next;
    Release(cb);
}

void CallBack_Retire_List(CallBack* list)
{
    while (list)
    {
        CallBack* next = list->next;
        Release(list);
        list = next;
    }
}
