/*
 * Checks a linked list of callbacks: how elements are added, found, cancelled and called, and what
 * happens when a function changes the list during a call. The callbacks append to g_log, so an
 * expected text such as "C1B1A1" gives both the calling order and the arguments. The list head is
 * a global because some callbacks alter it from inside CallBack_Call. The fixture compares heap
 * block counts to find elements that were not freed.
 */
#include <gtest/gtest.h>

#include <string>

#include "heap_limit.h"
#include "platform/pc/mem32.h"
#include "services/callback.h"
#include "support/fatal.h"

namespace {

std::string g_log;
CallBack* g_list = nullptr;

void A(void* arg) { g_log += "A" + std::string((const char*)arg); }
void B(void* arg) { g_log += "B" + std::string((const char*)arg); }
void C(void* arg) { g_log += "C" + std::string((const char*)arg); }

class CallBacks : public testing::Test
{
  protected:
    void SetUp() override
    {
        g_log.clear();
        g_list = nullptr;
        live = Mem32_Live_Blocks();
    }
    void TearDown() override
    {
        // Frees whatever the test left in the list. A null head is accepted, as after the tests
        // that have already retired their list.
        CallBack_Retire_List(g_list);
        EXPECT_EQ(Mem32_Live_Blocks(), live) << "every element freed";
    }
    uint32_t live;
};

TEST_F(CallBacks, NewestRunsFirstAndEachFunctionIsInOnce)
{
    CallBack* a = CallBack_Add(A, (void*)"1", &g_list);
    CallBack_Add(B, (void*)"1", &g_list);
    CallBack_Add(C, (void*)"1", &g_list);
    CallBack_Call(g_list);
    EXPECT_EQ(g_log, "C1B1A1");

    g_log.clear();
    EXPECT_EQ(CallBack_Add(A, (void*)"2", &g_list), a) << "adding again keeps the element";
    CallBack_Call(g_list);
    EXPECT_EQ(g_log, "C1B1A2") << "only the argument changes, not the order";
    EXPECT_EQ(CallBack_Find(B, g_list)->func, (CallBackFunc)B);
    // The lambda is a separate function that was not added, so the search runs to the end of the
    // list and returns null.
    EXPECT_EQ(CallBack_Find([](void*) {}, g_list), nullptr);
}

TEST_F(CallBacks, CancelUnlinksHeadMiddleAndTail)
{
    // Adding A, B, C puts C at the head, so the rows cancel the head, the middle and the tail in
    // that order.
    struct Case
    {
        CallBackFunc cancel;
        const char* left;
    } cases[] = {{C, "B1A1"}, {B, "C1A1"}, {A, "C1B1"}};
    for (const Case& c : cases)
    {
        CallBack_Add(A, (void*)"1", &g_list);
        CallBack_Add(B, (void*)"1", &g_list);
        CallBack_Add(C, (void*)"1", &g_list);
        CallBack_Cancel(c.cancel, &g_list);
        CallBack_Cancel(c.cancel, &g_list); // absent now: nothing
        g_log.clear();
        CallBack_Call(g_list);
        EXPECT_EQ(g_log, c.left);
        CallBack_Retire_List(g_list);
        // Retiring frees the elements but cannot clear g_list, which is passed by value; left as
        // it was, it would still point at freed elements in the next round.
        g_list = nullptr;
    }
}

TEST_F(CallBacks, RetireElementSetsTheHoldingLink)
{
    CallBack_Add(A, (void*)"1", &g_list);
    CallBack* b = CallBack_Add(B, (void*)"1", &g_list);
    CallBack_Retire_Element(b, &g_list);
    // b was the head, so g_list itself is the link that has to move on to A.
    EXPECT_EQ(g_list, CallBack_Find(A, g_list));
    CallBack_Retire_Element(nullptr, &g_list);
    CallBack_Call(g_list);
    EXPECT_EQ(g_log, "A1");
}

TEST_F(CallBacks, ElementsWithoutFunctionAreSkipped)
{
    CallBack_Add(A, (void*)"1", &g_list);
    // The element stays linked without a function, so TearDown still has to free it.
    CallBack_Add(B, (void*)"1", &g_list)->func = nullptr;
    CallBack_Call(g_list);
    EXPECT_EQ(g_log, "A1");
}

void Cancels_Self(void*)
{
    g_log += "S";
    CallBack_Cancel(Cancels_Self, &g_list);
}

void Cancels_Next(void*)
{
    g_log += "N";
    CallBack_Cancel(B, &g_list);
    CallBack_Cancel(A, &g_list);
}

void Adds_C(void*)
{
    g_log += "D";
    CallBack_Add(C, (void*)"+", &g_list);
}

TEST_F(CallBacks, FunctionsMayChangeTheirListWhileItRuns)
{
    // The list runs B, middle, A. Cancels_Next therefore removes B, which has already run, and A,
    // which has not, leaving "B1N" and then "N". In the second pass Adds_C finds C already in the
    // list, so no further element appears.
    struct Case
    {
        CallBackFunc middle;
        const char* first;
        const char* second;
    } cases[] = {
        // Cancelling itself: the rest of the pass still runs, and it is gone next time.
        {Cancels_Self, "B1SA1", "B1A1"},
        // Cancelling elements the pass has not reached: they are not called.
        {Cancels_Next, "B1N", "N"},
        // Added elements land at the head and first run on the next call.
        {Adds_C, "B1DA1", "C+B1DA1"},
    };
    for (const Case& c : cases)
    {
        CallBack_Add(A, (void*)"1", &g_list);
        CallBack_Add(c.middle, nullptr, &g_list);
        CallBack_Add(B, (void*)"1", &g_list);
        g_log.clear();
        CallBack_Call(g_list);
        EXPECT_EQ(g_log, c.first);
        g_log.clear();
        CallBack_Call(g_list);
        EXPECT_EQ(g_log, c.second);
        CallBack_Retire_List(g_list);
        g_list = nullptr;
    }
}

TEST_F(CallBacks, ExhaustedHeapStopsTheAdd)
{
    std::string text;
    {
        // The inner scope ends the heap exhaustion before the expected text is built and the list
        // is checked.
        HeapExhausted full;
        text = Fatal_Text([] { CallBack_Add(A, nullptr, &g_list); });
    }
    EXPECT_EQ(text, "\n----------------- Malloc failure ------------------------\n"
                    "\nAttempting to malloc " +
                        std::to_string(sizeof(CallBack)) +
                        " bytes\n\nCallBack_Add : element\n"
                        "---------------------------------------------------------\n");
    EXPECT_EQ(g_list, nullptr);
}

} // namespace
