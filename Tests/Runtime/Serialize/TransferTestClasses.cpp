/*
 * Lists the fields of two test object classes in a fixed order, fills one with samples and
 * compares two instances. A single Transfer body serves writing, reading and type tree generation,
 * so the order of its calls is the stream layout, and a change to it must be matched in the
 * expected trees of the type tree tests. FillWithSamples and SameFields support round trips: fill,
 * write, read into a second object, compare.
 */
#include "Tests/Runtime/Serialize/TransferTestClasses.h"

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/Serialize/SerializeUtility.h"

template <class TransferFunction> void AllFieldsObject::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(3);
    transfer.Transfer(m_Int, "m_Int");
    transfer.Transfer(m_Float, "m_Float");
    transfer.Transfer(m_Bool, "m_Bool");
    transfer.Transfer(m_Byte, "m_Byte");
    transfer.Transfer(m_Char, "m_Char");
    // Three one-byte fields leave the position off a four-byte boundary, so padding goes in before
    // m_UInt. In a type tree this call adds no node but sets 0x4000 on the one before it, m_Char.
    transfer.Align();
    transfer.Transfer(m_UInt, "m_UInt");
    transfer.Transfer(m_Short, "m_Short");
    transfer.Align();
    transfer.Transfer(m_Double, "m_Double");
    transfer.Transfer(m_Long, "m_Long");
    transfer.Transfer(m_Text, "m_Text");
    transfer.Transfer(m_Ints, "m_Ints");
    transfer.Transfer(m_Strings, "m_Strings");
    transfer.Transfer(m_Set, "m_Set");
    transfer.Transfer(m_Map, "m_Map");
    transfer.Transfer(m_MultiMap, "m_MultiMap");
    transfer.Transfer(m_Pair, "m_Pair");
    transfer.Transfer(m_Record, "m_Record");
    transfer.Transfer(m_Entries, "m_Entries");
    transfer.Transfer(m_Ref, "m_Ref", kTransferNeverRemap);
    transfer.Transfer(m_Cached, "m_Cached");
    transfer.Transfer(m_Refs, "m_Refs", kTransferStrongReference);
    transfer.Transfer(m_RefSet, "m_RefSet");
    transfer.Transfer(m_RefMap, "m_RefMap", kTransferClearOutsideSet);
    transfer.Transfer(m_Bytes, "m_Bytes");
    transfer.Align();
    // Carries m_Blob's length when writing and receives the stored length when reading, which the
    // resize below relies on.
    int blobSize = static_cast<int>(m_Blob.size());
    transfer.TransferTypelessDataHeader(blobSize, "image data", kTransferInternalField);
    if (transfer.IsReading())
        m_Blob.resize(static_cast<size_t>(blobSize));
    transfer.TransferTypelessData(blobSize, m_Blob.empty() ? nullptr : m_Blob.data());
}

void AllFieldsObject::FillWithSamples()
{
    m_Name = "sample";
    m_Int = -123456;
    m_Float = 2.5f;
    m_Bool = true;
    m_Byte = 200;
    m_Char = 'q';
    m_UInt = 0xDEADBEEF;
    m_Short = -2;
    m_Double = 1.0 / 3.0;
    // The magnitude needs 41 bits; cut to 32 bits, the value would come back as 0.
    m_Long = -(std::int64_t(1) << 40);
    m_Text = "hello, world";
    m_Ints = {1, -2, 3, 1 << 30};
    m_Strings = {"", "a", "abcd", "abcde"};
    m_Set = {9, -1, 4};
    m_Map = {{"b", 2}, {"a", 1}, {"c", 3}};
    // Key 1 occurs twice. Equal keys keep their insertion order, so "x" stays before "y".
    m_MultiMap = {{1, "x"}, {1, "y"}, {0, "z"}};
    m_Pair = {7, -0.5f};
    m_Record = {11, 12};
    m_Entries = {{1, "first", PPtr<Object>::FromInstanceID(-100)},
                 {2, "second", PPtr<Object>::FromInstanceID(0)}};
    m_Ref = PPtr<Object>::FromInstanceID(-102);
    m_Cached.SetInstanceID(-104);
    m_Refs = {PPtr<Object>::FromInstanceID(-106), PPtr<Object>::FromInstanceID(-108)};
    m_RefSet = {PPtr<Object>::FromInstanceID(-110), PPtr<Object>::FromInstanceID(-112)};
    m_RefMap = {{5, PPtr<Object>::FromInstanceID(-114)}, {6, PPtr<Object>::FromInstanceID(-116)}};
    m_Bytes = {1, 2, 3, 4, 5};
    m_Blob = {'p', 'i', 'x', 'e', 'l', 's', '!'};
}

// Floats are compared without a tolerance, as a binary round trip should return the same bits. A
// new field belongs here as well as in Transfer and FillWithSamples, or its loss goes unnoticed.
bool AllFieldsObject::SameFields(const AllFieldsObject& o) const
{
    return m_Name == o.m_Name && m_Int == o.m_Int && m_Float == o.m_Float && m_Bool == o.m_Bool &&
           m_Byte == o.m_Byte && m_Char == o.m_Char && m_UInt == o.m_UInt && m_Short == o.m_Short &&
           m_Double == o.m_Double && m_Long == o.m_Long && m_Text == o.m_Text && m_Ints == o.m_Ints &&
           m_Strings == o.m_Strings && m_Set == o.m_Set && m_Map == o.m_Map && m_MultiMap == o.m_MultiMap &&
           m_Pair == o.m_Pair && m_Record == o.m_Record && m_Entries == o.m_Entries && m_Ref == o.m_Ref &&
           m_Cached.GetInstanceID() == o.m_Cached.GetInstanceID() && m_Refs == o.m_Refs &&
           m_RefSet == o.m_RefSet && m_RefMap == o.m_RefMap && m_Bytes == o.m_Bytes && m_Blob == o.m_Blob;
}

template <class TransferFunction> void BoolsThenInt::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_First, "m_First");
    transfer.Transfer(m_Second, "m_Second");
    transfer.Align();
    transfer.Transfer(m_Value, "m_Value");
}

// Both Transfer templates are defined in this .cpp alone, so instantiations that other code links
// to have to come from here.
IMPLEMENT_CLASS(AllFieldsObject)
IMPLEMENT_OBJECT_SERIALIZE(AllFieldsObject)
IMPLEMENT_CLASS(BoolsThenInt)
IMPLEMENT_OBJECT_SERIALIZE(BoolsThenInt)

void RegisterTransferTestClasses()
{
    // Once per class registry (a test may work in a registry of its own).
    if (Object::IsClassRegistered(ClassID_BoolsThenInt))
        return;
    // The engine's classes may be there already (their callbacks too).
    if (!Object::IsClassRegistered(ClassID_GameObject))
        RegisterAllClasses();
    // The early return tests for BoolsThenInt, which is registered second, so finding it implies
    // that AllFieldsObject is there too.
    RegisterClass_AllFieldsObject();
    RegisterClass_BoolsThenInt();
    Object::InitializeAllClasses();
}
