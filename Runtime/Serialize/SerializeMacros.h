#pragma once
// Declarations for classes and records that have a transfer routine. Light:
// no walker headers; the .cpp that defines the routine includes
// Runtime/Serialize/SerializeUtility.h.

// In the body of an Object-derived class: the class's one Transfer routine and
// the four Object entry points that run it (defined by
// IMPLEMENT_OBJECT_SERIALIZE in the .cpp).
#define DECLARE_OBJECT_SERIALIZE(TYPE)                                                                       \
public:                                                                                                      \
    template <class TransferFunction> void Transfer(TransferFunction& transfer);                             \
    void TransferToTypeTree(TypeTreeTransfer& transfer) override;                                            \
    void TransferWrite(BinaryWriteTransfer& transfer) override;                                              \
    void TransferRead(BinaryReadTransfer& transfer) override;                                                \
    void TransferRemapPPtrs(PPtrRemapTransfer& transfer) override;                                           \
                                                                                                             \
private:

// In the body of a record (a struct of fields kept inside objects or
// containers): its type name and its Transfer routine.
#define DECLARE_SERIALIZE(TYPE)                                                                              \
    static const char* GetTypeString()                                                                       \
    {                                                                                                        \
        return #TYPE;                                                                                        \
    }                                                                                                        \
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

// The same for a record that holds no object references: the reference
// walker skips it.
#define DECLARE_SERIALIZE_NO_PPTR(TYPE)                                                                      \
    [[maybe_unused]] static constexpr bool kTransferHoldsNoReferences = true;                                \
    DECLARE_SERIALIZE(TYPE)
