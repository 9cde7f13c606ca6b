/*
 * Checks that a ThreadSpecificValue keeps a separate pointer for each thread and for each object.
 * A second thread records in Probe what it reads before and after its own write. The test reads
 * the plain fields only after WaitForExit, which orders them after the body's writes.
 */
#include "Runtime/Threads/Thread.h"
#include "Runtime/Threads/ThreadSpecificValue.h"

#include <gtest/gtest.h>

namespace
{
struct Probe
{
    ThreadSpecificValue* value;
    // Starts as a non-null pointer, so a null found later must have been stored by the body.
    void* seenBefore = reinterpret_cast<void*>(-1);
    void* seenAfter = nullptr;
};

void* SetOwnValue(void* data)
{
    Probe& p = *static_cast<Probe*>(data);
    p.seenBefore = p.value->GetValue();
    p.value->SetValue(&p);
    p.seenAfter = p.value->GetValue();
    return nullptr;
}

TEST(ThreadSpecificValue, EachThreadSeesItsOwnValue)
{
    ThreadSpecificValue value;
    ASSERT_TRUE(value.IsValid());
    EXPECT_EQ(value.GetValue(), nullptr);
    int mine = 0;
    EXPECT_TRUE(value.SetValue(&mine));

    Probe probe{&value};
    Thread thread;
    thread.Run(&SetOwnValue, &probe);
    thread.WaitForExit();
    EXPECT_EQ(probe.seenBefore, nullptr) << "a new thread starts empty";
    EXPECT_EQ(probe.seenAfter, &probe);
    EXPECT_EQ(value.GetValue(), &mine) << "another thread's value does not leak into this one";
}

TEST(ThreadSpecificValue, SeparateValuesDoNotShareSlots)
{
    ThreadSpecificValue a, b;
    int x = 0, y = 0;
    a.SetValue(&x);
    b.SetValue(&y);
    EXPECT_EQ(a.GetValue(), &x);
    EXPECT_EQ(b.GetValue(), &y);
}
} // namespace
