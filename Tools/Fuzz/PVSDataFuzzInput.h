#pragma once
// What the occlusion data fuzz target does with one input, shared with the
// test that runs the committed corpus (Tests/Runtime/Camera).
//
// Input: the first byte is the length of the scene's object table; the rest
// is a scene's stored occlusion data. Decoding must end, refuse or accept
// without touching memory it should not; accepted data must answer every
// question inside its tables: cells found lie in range, visible-object lists
// name table entries only and are as long as counted.

#include "Runtime/Camera/PVSData.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

inline int RunPVSDataFuzzInput(const std::uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    const size_t tableSize = data[0];
    PVSData pvs;
    if (pvs.Load(data + 1, size - 1, tableSize) != PVSData::kPVSLoaded)
    {
        if (pvs.IsLoaded())
            std::abort();
        return 0;
    }
    // The tables take at most a few words for every bit of the stream, or the
    // largest matrix allowed.
    if (PVSData::ComputeSize(data + 1, size - 1) >
        PVSData::kFixedSize + 16 * 8 * size + PVSData::kMaxMatrixBits / 8)
        std::abort();

    const MinMaxAABB& bounds = pvs.GetBounds();
    const Vector3f probes[] = {bounds.GetCenter(), bounds.m_Min, bounds.m_Max,
                               (bounds.m_Min * 3.0f + bounds.m_Max) * 0.25f, Vector3f(0.0f, 0.0f, 0.0f)};
    std::vector<int> cells = {-1};
    for (const Vector3f& p : probes)
    {
        const int cell = pvs.FindCell(p);
        if (cell < -1 || cell >= static_cast<int>(pvs.GetCellCount()))
            std::abort();
        cells.push_back(cell);
    }
    for (int c = 0; c < static_cast<int>(pvs.GetCellCount()) && c < 8; ++c)
        cells.push_back(c);

    std::vector<int> visible;
    for (int cell : cells)
    {
        visible.assign(static_cast<size_t>(pvs.CountVisibleObjects(cell)), -1);
        pvs.GetVisibleObjects(cell, visible.data());
        for (int entry : visible)
            if (entry < 0 || static_cast<size_t>(entry) >= tableSize)
                std::abort();
        for (const Vector3f& p : probes)
        {
            const Vector3f half(0.5f, 0.5f, 0.5f);
            pvs.IsBoxVisible(cell, p - half, p + half);
        }
        for (int slot = -1; slot < static_cast<int>(pvs.GetObjectSlotCount()) + 1 && slot < 64; ++slot)
            pvs.IsVisible(slot, cell);
    }
    return 0;
}
