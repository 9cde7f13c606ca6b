/*
 * Checks the binary transfer from both sides: objects and single fields are written to bytes and
 * compared with literal layouts, and such bytes are read back from memory or through a file cache.
 * Numbers are little-endian, containers start with a 32-bit count, and a read reports the position
 * where it ended, which shows whether all the bytes were used. Tests with cut or altered bytes
 * expect an error flag, empty results and a console message. The fixture owns the engine objects;
 * the allocation counter is shared by all the counting containers and is reset for each rejection
 * check.
 */
#include "Runtime/BaseClasses/PersistentObjectProvider.h"
#include "Runtime/BaseClasses/TextAsset.h"
#include "Runtime/Serialize/FileCacherRead.h"
#include "Runtime/Serialize/FileUtilities.h"
#include "Tests/Runtime/Serialize/TransferTestClasses.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace
{
// SetUp registers the test classes before a test body can call Make, which creates objects by
// class ID. The fixture owns what Make returns, so a test must not delete it.
class BinaryTransfer : public ::testing::Test
{
protected:
    void SetUp() override { RegisterTransferTestClasses(); }
    void TearDown() override
    {
        for (Object* object : m_Objects)
            DeleteObject(object);
        // The provider is global and may point at an object on a test's own stack, so it must not
        // carry over into the next test.
        SetPersistentObjectProvider(nullptr);
    }
    template <class T> T* Make()
    {
        // The cast holds because the class ID passed in comes from T itself.
        T* object =
            static_cast<T*>(Object::CreateByClassID(T::GetClassIDStatic(), 0, nullptr, kCreateObjectDefault));
        // Recording the object hands it to TearDown, which deletes it even when a failed ASSERT
        // leaves the test early.
        m_Objects.push_back(object);
        return object;
    }
    std::vector<Object*> m_Objects;
};

TEST_F(BinaryTransfer, EveryFieldKindRoundTrips)
{
    AllFieldsObject* source = Make<AllFieldsObject>();
    source->FillWithSamples();
    Bytes bytes = WriteObjectBytes(*source);

    AllFieldsObject* copy = Make<AllFieldsObject>();
    // The samples must differ from a new object's values; otherwise the comparison after the read
    // would pass even if nothing had been read.
    ASSERT_FALSE(copy->SameFields(*source));
    ByteStream stream(bytes);
    // Starts as the opposite of the expected result, so the check also proves that ReadObject sets
    // the flag on success.
    bool error = true;
    EXPECT_EQ(stream.ReadObject(*copy, 0, &error), static_cast<int>(bytes.size()));
    EXPECT_FALSE(error);
    EXPECT_TRUE(copy->SameFields(*source));
    EXPECT_TRUE(copy->m_Cached.IsUnresolved()) << "a read cached reference waits to be resolved on use";
    EXPECT_EQ(bytes.size() % 4, 0u) << "the routine ends aligned";

    // Writing the copy gives the same bytes.
    EXPECT_EQ(WriteObjectBytes(*copy), bytes);
}

// The same bytes read through disk caches of many block sizes: fields cross
// block boundaries at every possible offset.
TEST_F(BinaryTransfer, RoundTripAcrossBlockBoundaries)
{
    AllFieldsObject* source = Make<AllFieldsObject>();
    source->FillWithSamples();
    source->m_Text.assign(700, 'x'); // longer than the small blocks
    Bytes bytes = WriteObjectBytes(*source);
    TemporaryFolder folder;
    std::string path = folder / "object";
    ASSERT_TRUE(WriteBytesToFile(bytes.data(), static_cast<int>(bytes.size()), path));
    // With 4-byte blocks and two of them cached, the cache's limit is 8 bytes of the file, and the
    // 700-character string spans at least 175 blocks. A 16384-byte block has room for all of it.
    for (int blockSize : {4, 8, 12, 20, 64, 16384})
    {
        FileCacherRead cache(path, blockSize, 2);
        AllFieldsObject* copy = Make<AllFieldsObject>();
        BinaryReadTransfer transfer;
        // The range starts at 0 and covers the whole file, so CompleteReading must return the
        // file's size whatever the block size.
        transfer.SetupRead(cache, 0, static_cast<int>(bytes.size()), 0);
        copy->TransferRead(transfer);
        EXPECT_FALSE(transfer.HasError()) << blockSize;
        EXPECT_EQ(transfer.CompleteReading(), static_cast<int>(bytes.size())) << blockSize;
        EXPECT_TRUE(copy->SameFields(*source)) << "block size " << blockSize;
    }
}

TEST_F(BinaryTransfer, ByteLayoutOfSmallClasses)
{
    // The bool between m_First and m_Value is left as created and is expected as 0. The int must
    // start at a multiple of 4, and its low byte 0x04 comes first.
    BoolsThenInt* bools = Make<BoolsThenInt>();
    bools->m_First = true;
    bools->m_Value = 0x01020304;
    EXPECT_EQ(WriteObjectBytes(*bools), (Bytes{1, 0, 0, 0, 4, 3, 2, 1}))
        << "1 + 1 bytes, 2 of padding, the int";

    // The expected bytes fix the field order as name, script, path name. They add up to 4 + 8 + 8
    // = 20 bytes, the end position the read below must return.
    TextAsset* text = Make<TextAsset>();
    text->SetScript("abc");
    text->SetPathName("abcd");
    // Empty name: 4 bytes, no padding. "abc": length, bytes, one zero. "abcd": no padding.
    Bytes expected = Ints({0, 3});
    expected.insert(expected.end(), {'a', 'b', 'c', 0});
    AppendInt(expected, 4);
    expected.insert(expected.end(), {'a', 'b', 'c', 'd'});
    EXPECT_EQ(WriteObjectBytes(*text), expected);

    TextAsset* back = Make<TextAsset>();
    ByteStream stream(expected);
    EXPECT_EQ(stream.ReadObject(*back), static_cast<int>(expected.size()));
    EXPECT_EQ(std::string(back->GetName()), "");
    EXPECT_EQ(back->GetScript(), "abc");
    EXPECT_EQ(back->GetPathName(), "abcd");
}

TEST_F(BinaryTransfer, ValuesOfEveryBasicKind)
{
    // Each case writes a value of a different type, so the table holds plain function pointers;
    // the lambdas capture nothing and therefore convert to them.
    struct Case
    {
        const char* name;
        Bytes (*write)();
        Bytes expected;
    } cases[] = {
        {"int",
         []
         {
             // -2 is 0xFFFFFFFE in two's complement, written low byte first.
             int v = -2;
             return WriteFieldBytes(v);
         },
         {0xFE, 0xFF, 0xFF, 0xFF}},
        {"float",
         []
         {
             // 1.0f has the IEEE 754 bit pattern 0x3F800000.
             float v = 1.0f;
             return WriteFieldBytes(v);
         },
         {0, 0, 0x80, 0x3F}},
        {"bool",
         []
         {
             // A bool written on its own takes one byte; no padding follows it here, unlike the
             // bools before an int in a class.
             bool v = true;
             return WriteFieldBytes(v);
         },
         {1}},
        {"UInt8",
         []
         {
             std::uint8_t v = 0xAB;
             return WriteFieldBytes(v);
         },
         {0xAB}},
        {"char",
         []
         {
             char v = 'A';
             return WriteFieldBytes(v);
         },
         {'A'}},
        {"UInt32",
         []
         {
             std::uint32_t v = 0xFFFFFFFF;
             return WriteFieldBytes(v);
         },
         {0xFF, 0xFF, 0xFF, 0xFF}},
        {"pair",
         []
         {
             // The members follow each other without padding at the end: 4 bytes for the int and 1
             // for the bool.
             std::pair<int, bool> v{1, true};
             return WriteFieldBytes(v);
         },
         {1, 0, 0, 0, 1}},
        {"vector",
         []
         {
             // A 32-bit count comes first, then the elements packed one byte each. The 6 bytes are
             // not padded to 8.
             std::vector<std::uint8_t> v{7, 8};
             return WriteFieldBytes(v);
         },
         {2, 0, 0, 0, 7, 8}},
        {"set",
         []
         {
             // A set is written in its sorted order, so 3 precedes 9 although 9 was inserted
             // first.
             std::set<std::uint8_t> v{9, 3};
             return WriteFieldBytes(v);
         },
         {2, 0, 0, 0, 3, 9}},
        {"map",
         []
         {
             // Each entry is written as key then value, in key order: the entry for 1 comes out
             // before the one for 2.
             std::map<std::uint8_t, char> v{{2, 'b'}, {1, 'a'}};
             return WriteFieldBytes(v);
         },
         {2, 0, 0, 0, 1, 'a', 2, 'b'}},
        {"reference",
         []
         {
             // Without conversion a reference is its instance ID followed by a zero path ID. -12
             // is 0xFFFFFFF4.
             auto v = PPtr<Object>::FromInstanceID(-12);
             return WriteFieldBytes(v);
         },
         {0xF4, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
    };
    for (auto& c : cases)
        EXPECT_EQ(c.write(), c.expected) << c.name;

    // Any non-zero byte reads as true.
    bool value = false;
    ByteStream stream(Bytes{0x7F});
    stream.ReadField(value);
    EXPECT_TRUE(value);
}

// Stands in for the real object storage. The load calls find nothing; the part in use is the
// arithmetic mapping between file and instance IDs, which lets the expected numbers be worked out
// by hand.
class FileIDProvider : public PersistentObjectProvider
{
public:
    Object* LoadObject(int) override { return nullptr; }
    bool IsObjectAvailable(int) override { return false; }
    Object* ReadObjectThreaded(int) override { return nullptr; }
    // File index f, path ID p <-> instance ID 1000 * f + 2 * p.
    int LocalFileIDToInstanceID(int fileID, int pathID) override { return 1000 * fileID + 2 * pathID; }
    // Inverts the mapping above: 2010 gives file 2010 / 1000 = 2 and path 10 / 2 = 5. This holds
    // for non-negative IDs with a path ID below 500; a larger one would spill into the file index.
    void InstanceIDToLocalFileID(int instanceID, int& fileID, int& pathID) override
    {
        fileID = instanceID / 1000;
        pathID = (instanceID % 1000) / 2;
    }
    void MakeObjectUnpersistent(int, int) override {}
};

TEST_F(BinaryTransfer, ReferencesWithAndWithoutFileConversion)
{
    FileIDProvider provider;
    SetPersistentObjectProvider(&provider);
    // The first row expects 1000 * 1 + 2 * 3 = 1006. For the second the provider's formula would
    // give 2000, so the expected 0 shows that path ID 0 is handled without its answer.
    struct
    {
        int fileID;
        int pathID;
        std::uint32_t options;
        int expected;
    } cases[] = {
        {1, 3, kSerializeFileReferences, 1006},
        {2, 0, kSerializeFileReferences, 0}, // path ID 0 is no object, whatever the file
        {0, 0, kSerializeFileReferences, 0},
        {-40, 7, 0, -40}, // without conversion the instance ID is m_FileID
        {-40, 0, 0, -40},
    };
    for (auto& c : cases)
    {
        // Starts from an unrelated ID, so that an expected 0 must have been stored by the read.
        PPtr<Object> ref = PPtr<Object>::FromInstanceID(12345);
        ByteStream stream(Ints({c.fileID, c.pathID}));
        stream.ReadField(ref, c.options);
        EXPECT_EQ(ref.GetInstanceID(), c.expected)
            << c.fileID << ", " << c.pathID << " options " << c.options;
    }

    // The same reference written both ways: converted it becomes file 2, path 5; unconverted the
    // instance ID fills the first number and the second is 0.
    PPtr<Object> out = PPtr<Object>::FromInstanceID(2010);
    EXPECT_EQ(WriteFieldBytes(out, kSerializeFileReferences), Ints({2, 5}));
    EXPECT_EQ(WriteFieldBytes(out, 0), Ints({2010, 0}));
}

TEST_F(BinaryTransfer, TruncatedObjectReadsZerosAndReportsOnce)
{
    AllFieldsObject* source = Make<AllFieldsObject>();
    source->FillWithSamples();
    Bytes bytes = WriteObjectBytes(*source);
    // The cut at half the size falls after the name and before the end of the blob, so the checks
    // below see both a field that was read and one that was not.
    bytes.resize(bytes.size() / 2);
    AllFieldsObject* copy = Make<AllFieldsObject>();
    ConsoleCapture capture;
    ByteStream stream(bytes);
    bool error = false;
    int end = stream.ReadObject(*copy, 0, &error);
    EXPECT_TRUE(error);
    // The end position may be at most the number of bytes left after the cut.
    EXPECT_LT(end, static_cast<int>(bytes.size()) + 1);
    EXPECT_EQ(copy->Name(), "sample") << "fields before the cut keep what was read";
    EXPECT_TRUE(copy->m_Blob.empty()) << "fields after it are empty";
    // The second search starts just past the first hit and must find nothing: the fields after the
    // cut fail without repeating the message.
    size_t first = capture.Text().find("is corrupted!");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(capture.Text().find("is corrupted!", first + 1), std::string::npos) << capture.Text();
}

// Counts every allocation of the containers it is given to.
struct AllocationCount
{
    // Kept outside the allocator template because each instantiation would have its own static.
    // Sets and maps rebind the allocator to their node type, and those allocations must land in
    // the same count.
    static inline int count = 0;
};

template <class T> struct CountingAllocator
{
    using value_type = T;
    CountingAllocator() = default;
    // Containers use this conversion when they rebind the allocator to an internal type. There is
    // no state to copy.
    template <class U> CountingAllocator(const CountingAllocator<U>&) {}
    T* allocate(size_t n)
    {
        ++AllocationCount::count;
        return static_cast<T*>(std::malloc(n * sizeof(T)));
    }
    void deallocate(T* p, size_t) { std::free(p); }
    // All instances are interchangeable, as memory from any of them comes from malloc and can be
    // freed through another.
    template <class U> bool operator==(const CountingAllocator<U>&) const { return true; }
};

// Reads the bytes into an empty Container and expects the error flag, an empty result, no
// allocation and a message containing suffix. The label names the case in a failure.
template <class Container> void ExpectRejected(const Bytes& bytes, const char* suffix, const char* label)
{
    Container container;
    // Reset after the container is constructed, so that just the allocations made by the read are
    // counted.
    AllocationCount::count = 0;
    ConsoleCapture capture;
    ByteStream stream(bytes);
    bool error = false;
    stream.ReadField(container, 0, &error);
    EXPECT_TRUE(error) << label;
    EXPECT_TRUE(container.empty()) << label;
    EXPECT_EQ(AllocationCount::count, 0) << label << ": nothing may be allocated for a count that cannot fit";
    EXPECT_TRUE(capture.Contains(suffix)) << label << ": " << capture.Text();
}

TEST_F(BinaryTransfer, CountsThatCannotFitAreRejectedBeforeAllocating)
{
    using IntVector = std::vector<int, CountingAllocator<int>>;
    using StringVector = std::vector<std::string, CountingAllocator<std::string>>;
    using IntMap = std::map<int, int, std::less<int>, CountingAllocator<std::pair<const int, int>>>;
    using IntSet = std::set<int, std::less<int>, CountingAllocator<int>>;
    using EntryVector = std::vector<AssetEntry, CountingAllocator<AssetEntry>>;
    const char* tooLarge = "[Size larger than the data]";

    // A count is checked against the bytes after it, using the least size an element can take.
    // Three ints need 12 bytes where 8 remain, and three strings also need 12, as each has at
    // least its own 4-byte count.
    ExpectRejected<IntVector>(Ints({0x7FFFFFFF, 1}), tooLarge, "huge count");
    ExpectRejected<IntVector>(Ints({-1, 1}), "[Negative size]", "negative count");
    ExpectRejected<IntVector>(Ints({3, 1, 2}), tooLarge, "one element short");
    ExpectRejected<IntVector>(Bytes{2, 0}, "[Position out of bounds!]", "truncated count");
    ExpectRejected<StringVector>(Ints({3, 0, 0}), tooLarge, "strings need 4 bytes each");
    // Two pairs need 16 bytes and 12 remain; below, five set elements need 20 and 16 remain.
    ExpectRejected<IntMap>(Ints({2, 1, 1, 2}), tooLarge, "pairs need 8 bytes each");
    ExpectRejected<IntSet>(Ints({5, 1, 2, 3, 4}), tooLarge, "set");
    // An entry takes at least 4 + 4 + 8 bytes.
    ExpectRejected<EntryVector>(Ints({2, 0, 0, 0, 0, 0, 0, 0}), tooLarge, "records");

    // The count claims 100 characters and 4 follow. The old text must be gone too, not left in
    // place by the failed read.
    std::string text = "old";
    ConsoleCapture capture;
    ByteStream stream(Ints({100, 0x41414141}));
    bool error = false;
    stream.ReadField(text, 0, &error);
    EXPECT_TRUE(error);
    EXPECT_EQ(text, "");
    EXPECT_TRUE(capture.Contains(tooLarge));
}

TEST_F(BinaryTransfer, CountsThatFitAreRead)
{
    std::vector<int> ints;
    ByteStream stream(Ints({2, 5, 6}));
    bool error = true;
    // The end position is 4 bytes of count plus 2 * 4 of elements.
    EXPECT_EQ(stream.ReadField(ints, 0, &error), 12);
    EXPECT_FALSE(error);
    EXPECT_EQ(ints, (std::vector<int>{5, 6}));

    std::vector<AssetEntry> entries;
    // One entry with exactly its least size of 16 bytes left: the limit itself must still be
    // accepted. The numbers are the count, then 4 for preloadIndex, another field, and the
    // reference as 9 and 0.
    ByteStream exact(Ints({1, 4, 0, 9, 0}));
    EXPECT_EQ(exact.ReadField(entries, 0, &error), 20);
    EXPECT_FALSE(error);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].preloadIndex, 4);
    EXPECT_EQ(entries[0].asset.GetInstanceID(), 9);
}

// An array of numbers inside the block is copied from where it lies; one
// whose place does not suit its elements' alignment is read another way.
// Both give the same values and end at the same place.
TEST_F(BinaryTransfer, ArraysOfNumbersReadTheSameWhereverTheyLie)
{
    const std::vector<std::int64_t> expected = {0x0102030405060708, -3};
    // The count takes 4 bytes, so the 8-byte elements start at byte 4 or at byte 8. The second is
    // a multiple of 8 and the first is not.
    for (int start : {0, 4})
    {
        SCOPED_TRACE(::testing::Message() << "the elements at byte " << start + 4);
        Bytes bytes(static_cast<size_t>(start), 0);
        AppendInt(bytes, 2);
        // Spells out each value low byte first. The conversion to unsigned makes the shifts of -3
        // work on its plain bit pattern.
        for (std::int64_t value : expected)
            for (int i = 0; i < 8; ++i)
                bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i)));
        ByteStream stream(bytes);
        BinaryReadTransfer transfer;
        transfer.SetupRead(stream.Cache(), start, stream.Size() - start, 0);
        // Starts with three elements, so the read must replace the contents and reduce the size to
        // 2.
        std::vector<std::int64_t> read = {7, 7, 7};
        transfer.Transfer(read, "value");
        EXPECT_FALSE(transfer.HasError());
        // The end is counted from the start of the stream, not of the range: 4 + 16 = 20 for start
        // 0 and 24 for start 4.
        EXPECT_EQ(transfer.CompleteReading(), stream.Size());
        EXPECT_EQ(read, expected);
    }
}

TEST_F(BinaryTransfer, TypelessBlockWithBadCountReadsNothing)
{
    AllFieldsObject* source = Make<AllFieldsObject>();
    Bytes bytes = WriteObjectBytes(*source);
    ASSERT_GE(bytes.size(), 8u);
    // The last 8 bytes are the empty typeless block's count and the empty
    // byte vector's count before it; make the block claim 1000 bytes.
    Bytes corrupt = bytes;
    // 1000 is 0x03E8, low byte first; the two upper bytes of the count stay 0. No bytes follow the
    // count, so any positive value is too large.
    corrupt[corrupt.size() - 4] = 0xE8;
    corrupt[corrupt.size() - 3] = 0x03;
    AllFieldsObject* copy = Make<AllFieldsObject>();
    ConsoleCapture capture;
    ByteStream stream(corrupt);
    bool error = false;
    stream.ReadObject(*copy, 0, &error);
    EXPECT_TRUE(error);
    EXPECT_TRUE(copy->m_Blob.empty());
    EXPECT_TRUE(capture.Contains("[Size larger than the data]"));
}

TEST_F(BinaryTransfer, MapsKeepTheFirstOfEqualKeysMultimapsAll)
{
    // Three pairs, (1, 10), (1, 11) and (0, 12), with key 1 twice and the keys out of order.
    Bytes bytes = Ints({3, 1, 10, 1, 11, 0, 12});
    std::map<int, int> unique;
    ByteStream stream(bytes);
    stream.ReadField(unique);
    EXPECT_EQ(unique, (std::map<int, int>{{0, 12}, {1, 10}}));
    std::multimap<int, int> all;
    // ReadField starts at the beginning again, so both containers get the same bytes. A multimap
    // keeps equal keys in the order they were inserted, which puts 10 before 11.
    stream.ReadField(all);
    std::vector<std::pair<int, int>> inOrder(all.begin(), all.end());
    EXPECT_EQ(inOrder, (std::vector<std::pair<int, int>>{{0, 12}, {1, 10}, {1, 11}}));
}
} // namespace
