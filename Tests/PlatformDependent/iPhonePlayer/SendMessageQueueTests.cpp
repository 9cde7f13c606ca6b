/*
 * Exercises the queue that carries messages from several threads to script objects, and the
 * conversion of their arguments. QueueScriptMessage only stores a message; SendMessage later hands
 * the stored ones to the installed receiver on the calling thread and prints the ones that fail.
 * The queue is shared by the whole process, so the fixture empties it after each test. The
 * conversion tests need no queue: a TextBuilder turns the converted argument into text that can be
 * compared.
 */
#include "PlatformDependent/iPhonePlayer/SendMessageQueue.h"
#include "Runtime/Threads/Mutex.h"
#include "Tests/TestSupport/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace
{
struct Delivery
{
    std::string object;
    std::string method;
    SendMessageArgument argument;
};

// Game objects by name, each with the set of methods its scripts have.
class RecordingReceiver : public ScriptMessageReceiver
{
public:
    std::map<std::string, std::set<std::string>> objects;
    std::vector<Delivery> deliveries;
    // Optional hook that runs inside the drain, which lets a test queue or drain again in the
    // middle of a delivery.
    std::function<void(const Delivery&)> onDeliver;

    // Looks up the object first and the method second, so an unknown object is reported as such
    // whatever the method is. Failed lookups are not recorded: deliveries holds successes only.
    Result Deliver(const char* object, const char* method, const SendMessageArgument& argument) override
    {
        auto it = objects.find(object);
        if (it == objects.end())
            return kObjectNotFound;
        if (it->second.count(method) == 0)
            return kNoReceiverMethod;
        deliveries.push_back({object, method, argument});
        // The hook gets a reference into the vector, valid only until the next delivery is added.
        if (onDeliver)
            onDeliver(deliveries.back());
        return kDelivered;
    }
};

// Takes every message, so that a drain empties the queue quietly.
class DiscardingReceiver : public ScriptMessageReceiver
{
public:
    Result Deliver(const char*, const char*, const SendMessageArgument&) override { return kDelivered; }
};

class SendMessageQueueTest : public ::testing::Test
{
protected:
    void SetUp() override { SetScriptMessageReceiver(&receiver); }
    void TearDown() override
    {
        // Messages a test left queued go, so the next test starts empty.
        DiscardingReceiver discard;
        // Draining through the recording receiver would run a test's onDeliver hook, which may
        // queue more messages, and would print missing objects. The discarding one does neither.
        SendMessageQueue::Get().Drain(discard);
        // Uninstalled here because the receiver is a member and dies with the fixture.
        SetScriptMessageReceiver(nullptr);
    }
    RecordingReceiver receiver;
};

TEST_F(SendMessageQueueTest, DeliversInQueueingOrderAsStrings)
{
    receiver.objects["Manager"] = {"first", "second"};
    QueueScriptMessage("Manager", "first", "one");
    QueueScriptMessage("Manager", "second", "two");
    EXPECT_TRUE(receiver.deliveries.empty()) << "nothing is delivered before the drain";
    SendMessage();
    ASSERT_EQ(receiver.deliveries.size(), 2u);
    EXPECT_EQ(receiver.deliveries[0].method, "first");
    EXPECT_EQ(receiver.deliveries[1].method, "second");
    const SendMessageArgument& a = receiver.deliveries[0].argument;
    EXPECT_EQ(a.kind, SendMessageArgument::kString);
    // The fields that do not belong to the kind hold -1, so a receiver must look at kind before it
    // reads a value.
    EXPECT_EQ(a.intValue, -1);
    EXPECT_EQ(a.floatValue, -1.0f);
    EXPECT_EQ(a.stringValue.value_or("<none>"), "one");
    EXPECT_EQ(SendMessageQueue::Get().GetCount(), 0u) << "the queue is empty after a drain";
}

TEST_F(SendMessageQueueTest, ReportsMissingObjectAndMissingMethodAndDropsThem)
{
    receiver.objects["Manager"] = {"known"};
    ConsoleCapture capture;
    QueueScriptMessage("Nobody", "known", "x");
    QueueScriptMessage("Manager", "unknown", "x");
    // Null names are read as empty text, which is why the third expected line has two spaces after
    // "object".
    QueueScriptMessage(nullptr, nullptr, nullptr);
    SendMessage();
    EXPECT_EQ(capture.Text(), "SendMessage: object Nobody not found!\n"
                              "SendMessage: object Manager does not have receiver for function unknown!\n"
                              "SendMessage: object  not found!\n");
    capture.Clear();
    SendMessage();
    EXPECT_EQ(capture.Text(), "") << "dropped messages are not retried";
}

TEST_F(SendMessageQueueTest, WithoutAReceiverNoObjectIsFound)
{
    SetScriptMessageReceiver(nullptr);
    ConsoleCapture capture;
    QueueScriptMessage("Manager", "m", "x");
    SendMessage();
    EXPECT_EQ(capture.Text(), "SendMessage: object Manager not found!\n");
}

TEST_F(SendMessageQueueTest, NullArgumentStaysNoneAndConvertsToEmptyString)
{
    receiver.objects["M"] = {"f"};
    QueueScriptMessage("M", "f", nullptr);
    SendMessage();
    ASSERT_EQ(receiver.deliveries.size(), 1u);
    // The missing text is kept as missing in the queue. It becomes an empty string later, in
    // ConvertSendMessageArgument, as the "none" case further down shows.
    EXPECT_FALSE(receiver.deliveries[0].argument.stringValue.has_value());
}

TEST_F(SendMessageQueueTest, MessageQueuedByAReceiverWaitsForTheNextDrain)
{
    receiver.objects["M"] = {"ping"};
    // Every delivery queues another one: a drain that followed the growing
    // list would never end.
    receiver.onDeliver = [](const Delivery&) { QueueScriptMessage("M", "ping", "again"); };
    QueueScriptMessage("M", "ping", "first");
    QueueScriptMessage("M", "ping", "second");
    SendMessage();
    EXPECT_EQ(receiver.deliveries.size(), 2u);
    EXPECT_EQ(SendMessageQueue::Get().GetCount(), 2u);
    SendMessage();
    // The first drain delivers two messages and leaves the two they queued; the second delivers
    // those and leaves two more. The teardown removes them without running the hook.
    EXPECT_EQ(receiver.deliveries.size(), 4u);
    EXPECT_EQ(receiver.deliveries[2].argument.stringValue.value_or(""), "again");
}

TEST_F(SendMessageQueueTest, NestedDrainDoesNothing)
{
    receiver.objects["M"] = {"a", "b"};
    receiver.onDeliver = [](const Delivery& d)
    {
        // The inner call comes while the outer drain still has "b" to deliver. It must return at
        // once; the outer drain then delivers "b" exactly once.
        if (d.method == "a")
            SendMessage();
    };
    QueueScriptMessage("M", "a", "");
    QueueScriptMessage("M", "b", "");
    SendMessage();
    ASSERT_EQ(receiver.deliveries.size(), 2u);
    EXPECT_EQ(receiver.deliveries[1].method, "b");
}

TEST_F(SendMessageQueueTest, KeepsEachThreadsOrderAndLosesNothing)
{
    receiver.objects["M"] = {"f"};
    const int kThreads = 4, kPerThread = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [t]
            {
                for (int i = 0; i < kPerThread; ++i)
                    QueueScriptMessage("M", "f", (std::to_string(t) + ":" + std::to_string(i)).c_str());
            });
    // Drain on this thread while the others queue.
    for (int round = 0; round < 50; ++round)
        SendMessage();
    for (std::thread& th : threads)
        th.join();
    // With the threads joined nothing more can be queued, so this drain takes whatever the 50
    // rounds left behind.
    SendMessage();

    ASSERT_EQ(receiver.deliveries.size(), size_t(kThreads * kPerThread));
    // Holds the number expected next from each thread. The text "2:17" means message 17 of thread
    // 2. Threads may interleave freely, but within one thread the numbers must rise by one without
    // gaps.
    std::vector<int> next(kThreads, 0);
    for (const Delivery& d : receiver.deliveries)
    {
        const std::string& s = *d.argument.stringValue;
        int t = std::stoi(s.substr(0, s.find(':')));
        int i = std::stoi(s.substr(s.find(':') + 1));
        EXPECT_EQ(i, next[t]) << "thread " << t << " out of order";
        next[t] = i + 1;
    }
}

TEST_F(SendMessageQueueTest, OrderFollowsQueueingTimeAcrossThreads)
{
    receiver.objects["M"] = {"f"};
    // Hand a token from thread to thread so the queueing order is known.
    Mutex m;
    // The plain std::condition_variable accepts only a lock on std::mutex; this one works with the
    // engine's Mutex.
    std::condition_variable_any cv;
    int turn = 0;
    auto worker = [&](int me, const char* text)
    {
        std::unique_lock<Mutex> lock(m);
        cv.wait(lock, [&] { return turn == me; });
        // Queued while the lock is held and before the turn moves on, so no other worker can queue
        // in between.
        QueueScriptMessage("M", "f", text);
        ++turn;
        cv.notify_all();
    };
    // Started out of turn on purpose: the result must follow queueing order and not the order in
    // which threads were created.
    std::thread b(worker, 1, "b");
    std::thread a(worker, 0, "a");
    std::thread c(worker, 2, "c");
    a.join();
    b.join();
    c.join();
    QueueScriptMessage("M", "f", "d");
    SendMessage();
    std::string order;
    for (const Delivery& d : receiver.deliveries)
        order += *d.argument.stringValue;
    EXPECT_EQ(order, "abcd");
}

// Builds a readable text form of the converted value.
class TextBuilder : public ScriptArgumentBuilder
{
public:
    // Each string has its own allocation because its address is handed out as the value. Strings
    // stored directly in the vector would move when it grows and leave those pointers dangling.
    std::vector<std::unique_ptr<std::string>> values;
    void* Keep(std::string s)
    {
        values.push_back(std::make_unique<std::string>(std::move(s)));
        return values.back().get();
    }
    void* MakeInt(int32_t v) override { return Keep("i" + std::to_string(v)); }
    void* MakeFloat(float v) override { return Keep("f" + std::to_string(v)); }
    void* MakeString(const std::string& t) override { return Keep("'" + t + "'"); }
    void* MakeArray(size_t count) override { return Keep("[" + std::to_string(count)); }
    // The index is ignored and the text appended, so the result reads correctly only if elements
    // are set in rising order. No closing bracket is written: three elements give "[3 i3 'hi'
    // null".
    void SetArrayElement(void* array, size_t, void* value) override
    {
        *static_cast<std::string*>(array) +=
            " " + (value ? *static_cast<std::string*>(value) : std::string("null"));
    }
    static std::string Text(void* v) { return v ? *static_cast<std::string*>(v) : "null"; }
};

// Wraps the int 7 in the given number of one-element arrays: 0 gives the plain int, 2 gives an
// array holding an array holding 7.
SendMessageArgument Nested(int levels)
{
    SendMessageArgument a;
    a.kind = SendMessageArgument::kInt;
    a.intValue = 7;
    for (int i = 0; i < levels; ++i)
    {
        SendMessageArgument outer;
        outer.kind = SendMessageArgument::kArray;
        outer.elements.push_back(a);
        a = outer;
    }
    return a;
}

TEST(SendMessageArgumentConversion, ConvertsEachKind)
{
    SendMessageArgument i, f, s, none, arr, odd;
    i.kind = SendMessageArgument::kInt;
    i.intValue = 3;
    f.kind = SendMessageArgument::kFloat;
    f.floatValue = 0.5f;
    s.kind = SendMessageArgument::kString;
    none.kind = SendMessageArgument::kString; // text none
    s.stringValue = "hi";
    arr.kind = SendMessageArgument::kArray;
    arr.elements = {i, s, SendMessageArgument()};
    // A kind outside the known ones converts to null instead of failing, as does a default-made
    // argument inside an array.
    odd.kind = 42;
    struct
    {
        const SendMessageArgument* arg;
        const char* expected;
    } cases[] = {
        {&i, "i3"}, {&f, "f0.500000"}, {&s, "'hi'"}, {&none, "''"}, {&arr, "[3 i3 'hi' null"}, {&odd, "null"},
    };
    for (auto& c : cases)
    {
        TextBuilder b;
        EXPECT_EQ(TextBuilder::Text(ConvertSendMessageArgument(*c.arg, b)), c.expected);
    }
}

TEST(SendMessageArgumentConversion, ValuesBelowTenLevelsOfNestingBecomeNone)
{
    TextBuilder b;
    // Nine arrays around the int: the int sits at depth 10 and arrives.
    EXPECT_NE(TextBuilder::Text(ConvertSendMessageArgument(Nested(9), b)).find("i7"), std::string::npos);
    // Ten arrays: the int would be at depth 11, the innermost array holds null.
    std::string ten = TextBuilder::Text(ConvertSendMessageArgument(Nested(10), b));
    // Depth counts from 1 at the outermost array, so an int inside n arrays sits at depth n + 1,
    // and 10 is the last depth that is converted.
    EXPECT_EQ(ten.find("i7"), std::string::npos);
    // The array at depth 10 is still made with its one slot; only what would go into the slot is
    // replaced.
    EXPECT_NE(ten.find("[1 null"), std::string::npos);
    // A deep chain does not overflow the stack or recurse past the limit.
    EXPECT_EQ(TextBuilder::Text(ConvertSendMessageArgument(Nested(2000), b)).find("i7"), std::string::npos);
}

TEST(SendMessageArgumentConversion, CopiesAreDeep)
{
    SendMessageArgument a = Nested(3);
    SendMessageArgument b = a;
    // Changes the innermost value of the original. If the copy shared its elements, it would read
    // 99 as well.
    a.elements[0].elements[0].elements[0].intValue = 99;
    EXPECT_EQ(b.elements[0].elements[0].elements[0].intValue, 7);
}
} // namespace
