// Callback lists of the services layer: singly linked functions with an argument, newest
// first. The vertical-sync list and the timer's list are such lists.
#pragma once

#include "platform/types.h"

typedef void (*CallBackFunc)(void* arg);

struct CallBack
{
    dword period; // timer lists: repeat interval in ticks, 0 for one call
    dword target; // timer lists: the tick at which the call is due
    CallBackFunc func;
    void* arg;
    CallBack* next;
};

// A function is in a list at most once: adding it again only replaces its argument.
CallBack* CallBack_Add(CallBackFunc func, void* arg, CallBack** callList);
// Head to tail. A called function may cancel elements or add new ones (at the head, first
// run on the next call).
void CallBack_Call(CallBack* cb);
CallBack* CallBack_Find(CallBackFunc func, CallBack* list);
void CallBack_Cancel(CallBackFunc func, CallBack** list);
// Sets *list (the link that holds cb) to cb's successor and frees cb.
void CallBack_Retire_Element(CallBack* cb, CallBack** list);
void CallBack_Retire_List(CallBack* list);
