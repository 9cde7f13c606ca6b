/*
 * Reads and writes an animation clip, works out its time range, and reports its changes and
 * destruction through one process-wide callback. Transfer handles m_Compressed ahead of the
 * rotation curves, because that flag decides which of the two rotation lists carries the data.
 * After a load, Awaken runs ClipWasModified, which drops the cached range and passes the user list
 * to the callback; GetRange then rebuilds the range when next asked. Edits made through the
 * non-const getters leave the cached range as it was, so ClipWasModified has to follow them.
 */
#include "Runtime/Animation/AnimationClip.h"

#include "Runtime/Animation/CompressedAnimationCurve.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cmath>

namespace
{
AnimationClip::DidModifyClipCallback gDidModifyClipCallback = nullptr;

// A compressed curve cannot store keys before 0; earlier keys are shifted.
constexpr float kNegativeKeyTime = -0.00001f;

// Start above end makes this the neutral value for Include: merging (2, 5) gives min(+inf, 2) = 2
// and max(-inf, 5) = 5. In m_CachedRange it means "not computed".
const std::pair<float, float> kNoRange(HUGE_VALF, -HUGE_VALF);

void Include(std::pair<float, float>& range, std::pair<float, float> part)
{
    range.first = std::min(range.first, part.first);
    range.second = std::max(range.second, part.second);
}

template <class Curves> void IncludeCurves(std::pair<float, float>& range, const Curves& curves)
{
    // A curve without keys returns (+infinity, -infinity), which leaves the range unchanged.
    for (const auto& record : curves)
        Include(range, record.curve.GetRange());
}
} // namespace

template <class TransferFunction> void QuaternionCurve::Transfer(TransferFunction& transfer)
{
    // This is the stream order, which differs from the order of the members: the curve comes
    // before its path.
    transfer.Transfer(curve, "curve");
    transfer.Transfer(path, "path");
}

template <class TransferFunction> void Vector3Curve::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(curve, "curve");
    transfer.Transfer(path, "path");
}

template <class TransferFunction> void FloatCurve::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(curve, "curve");
    transfer.Transfer(attribute, "attribute");
    transfer.Transfer(path, "path");
    transfer.Transfer(classID, "classID");
    transfer.TransferWithTypeString(script, "script", "PPtr<MonoScript>");
}

AnimationClip::AnimationClip(BaseAllocator* allocator, ObjectCreationMode mode)
    : NamedObject(allocator, mode), m_CachedRange(kNoRange)
{
}

AnimationClip::~AnimationClip()
{
    // Must run before the list is cleared, since the callback finds the states through m_Users.
    if (gDidModifyClipCallback != nullptr)
        gDidModifyClipCallback(nullptr, m_Users);
    m_Users.Clear();
}

void AnimationClip::Awaken(AwakenMode)
{
    ClipWasModified();
}

void AnimationClip::ClipWasModified()
{
    // Reset before the callback runs, so a callback that asks for the range gets a fresh one.
    m_CachedRange = kNoRange;
    if (gDidModifyClipCallback != nullptr)
        gDidModifyClipCallback(this, m_Users);
}

AnimationClip::DidModifyClipCallback AnimationClip::SetDidModifyClipCallback(DidModifyClipCallback callback)
{
    DidModifyClipCallback previous = gDidModifyClipCallback;
    gDidModifyClipCallback = callback;
    return previous;
}

std::pair<float, float> AnimationClip::GetRange()
{
    // GetRange never stores kNoRange, because the (0, 1) fallback replaces it. A clip without keys
    // or events is therefore cached too.
    if (m_CachedRange != kNoRange)
        return m_CachedRange;
    std::pair<float, float> range = kNoRange;
    IncludeCurves(range, m_RotationCurves);
    IncludeCurves(range, m_PositionCurves);
    IncludeCurves(range, m_ScaleCurves);
    IncludeCurves(range, m_FloatCurves);
    // The start comes from the first event and the end from the last, so the events must be in
    // time order.
    if (!m_Events.empty())
        Include(range, {m_Events.front().time, m_Events.back().time});
    if (range == kNoRange)
        range = {0.0f, 1.0f};
    m_CachedRange = range;
    return range;
}

// Packs every rotation curve; the first curve that starts before 0 is
// reported, once per write.
void AnimationClip::CompressRotationCurves(std::vector<CompressedAnimationCurve>& compressed)
{
    compressed.resize(m_RotationCurves.size());
    bool reportedNegativeTime = false;
    for (size_t i = 0; i < m_RotationCurves.size(); ++i)
    {
        const AnimationCurveQuat& curve = m_RotationCurves[i].curve;
        // Keys are in time order, so testing the first is enough; the count test keeps GetKey(0)
        // off an empty curve. A first key at -0.000005 passes, one at -0.5 is reported, and the
        // curve is packed either way.
        if (!reportedNegativeTime && curve.GetKeyCount() > 0 && curve.GetKey(0).time < kNegativeKeyTime)
        {
            LogMessageString(
                Format("Animation Clip %s contains negative time keys. This may cause your animation to "
                       "look wrong, as negative time keys are not supported in compressed animation "
                       "clips!",
                       GetName()),
                0, "Runtime/Animation/AnimationClip", 994, kLogModeLog, GetInstanceID());
            reportedNegativeTime = true;
        }
        compressed[i].CompressQuaternionCurve(m_RotationCurves[i]);
    }
}

// Unpacks the records into the rotation curves; a record whose arrays
// disagree is reported and left out.
void AnimationClip::DecompressRotationCurves(const std::vector<CompressedAnimationCurve>& compressed)
{
    m_RotationCurves.clear();
    m_RotationCurves.reserve(compressed.size());
    for (const CompressedAnimationCurve& record : compressed)
    {
        QuaternionCurve curve;
        // A failed record leaves no gap: if the second of three fails, the third lands at index 1.
        // Positions in m_RotationCurves can then differ from those in the file.
        if (record.DecompressQuaternionCurve(curve))
        {
            m_RotationCurves.push_back(std::move(curve));
            continue;
        }
        LogMessageString(
            Format("Animation Clip %s has a corrupt compressed rotation curve for '%s': its key times, "
                   "values and slopes do not agree. The curve is left out.",
                   GetName(), record.m_Path.c_str()),
            0, __FILE__, __LINE__, kLogModeError, GetInstanceID());
    }
}

// Exactly one of the two rotation lists holds the curves in the file; the
// other is an empty list. Reading a compressed clip drops the plain list
// the file holds, reading a plain clip the compressed one. The type tree and
// the reference walker see both lists, the compressed one empty (neither
// holds references).
template <class TransferFunction> void AnimationClip::TransferRotationCurves(TransferFunction& transfer)
{
    std::vector<CompressedAnimationCurve> compressed;
    if constexpr (TransferFunction::IsReading() || TransferFunction::IsWriting())
    {
        if (m_Compressed)
        {
            // Empty when writing; when reading, it takes in the file's plain list so that the
            // stream moves on to the compressed one.
            QuaternionCurves plain;
            if constexpr (TransferFunction::IsWriting())
                CompressRotationCurves(compressed);
            transfer.Transfer(plain, "m_RotationCurves", kTransferInternalField);
            transfer.Transfer(compressed, "m_CompressedRotationCurves", kTransferInternalField);
            // A half-read clip is discarded by its reader: nothing to unpack.
            if constexpr (TransferFunction::IsReading())
            {
                // Cleared even after a read error, so the clip does not keep rotation curves from
                // before the read.
                m_RotationCurves.clear();
                if (!transfer.HasError())
                    DecompressRotationCurves(compressed);
            }
            return;
        }
    }
    transfer.Transfer(m_RotationCurves, "m_RotationCurves", kTransferInternalField);
    transfer.Transfer(compressed, "m_CompressedRotationCurves", kTransferInternalField);
}

template <class TransferFunction> void AnimationClip::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(3);
    // Must come before TransferRotationCurves, which branches on the value just read.
    transfer.Transfer(m_Compressed, "m_Compressed", kTransferCompressionMark);
    // Pads the stream after the bool so that the curve list starts on an aligned position.
    transfer.Align();
    TransferRotationCurves(transfer);
    transfer.Transfer(m_PositionCurves, "m_PositionCurves", kTransferInternalField);
    transfer.Transfer(m_ScaleCurves, "m_ScaleCurves", kTransferInternalField);
    transfer.Transfer(m_FloatCurves, "m_FloatCurves", kTransferInternalField);
    transfer.Transfer(m_SampleRate, "m_SampleRate");
    transfer.Transfer(m_WrapMode, "m_WrapMode");
    // m_Users and m_CachedRange are not transferred; a range cached before a reload lasts until
    // Awaken resets it.
    transfer.Transfer(m_Events, "m_Events", kTransferInternalField);
}

IMPLEMENT_CLASS(AnimationClip)
IMPLEMENT_OBJECT_SERIALIZE(AnimationClip)
