/*
 * Keeps the nested meta flags of a walk and hands each reference to the functor with the flags in
 * force. Transfer pushes before walking a flagged field and pops afterwards, so TransferPPtr sees
 * the combined flags of the enclosing fields.
 */
#include "Runtime/Serialize/PPtrRemapTransfer.h"

#include "Runtime/Utilities/LogAssert.h"

PPtrRemapTransfer::PPtrRemapTransfer(std::uint32_t options, bool writeBack)
    : m_Options(options), m_WriteBack(writeBack)
{
    m_InlineStack[0] = kNoTransferFlags;
}

void PPtrRemapTransfer::PushMetaFlag(TransferMetaFlags flags)
{
    TransferMetaFlags combined = flags | m_CurrentFlags;
    if (m_Depth < kInlineDepth)
        m_InlineStack[m_Depth] = combined;
    else
        m_Overflow.push_back(combined);
    ++m_Depth;
    m_CurrentFlags = combined;
}

void PPtrRemapTransfer::PopMetaFlag()
{
    if (m_Depth <= 1)
    {
        AssertString("PopMetaFlag without a matching PushMetaFlag");
        return;
    }
    --m_Depth;
    // Going from depth 17 to 16 drops the first heap entry, and inline slot 15 becomes the top.
    if (m_Depth >= kInlineDepth)
        m_Overflow.pop_back();
    int top = m_Depth - 1;
    m_CurrentFlags = top < kInlineDepth ? m_InlineStack[top] : m_Overflow.back();
}

bool PPtrRemapTransfer::TransferPPtr(int& instanceID)
{
    if (m_Functor == nullptr)
        return false;
    instanceID = m_Functor->VisitReference(instanceID, m_CurrentFlags);
    return m_WriteBack;
}
