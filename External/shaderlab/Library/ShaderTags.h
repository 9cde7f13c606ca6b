#pragma once
// The process-wide tag table: shader tag keys and values (Queue, RenderType,
// LightMode, ...) interned as numbers. Strings that differ only in letter
// case share one number; numbers count up from 0 in order of first use, and
// each keeps the spelling it was first seen in.

#include <string>

namespace ShaderLab
{
int GetTagID(const std::string& name);
// The string first interned under that number, or "<unknown tag>".
const std::string& GetTagString(int tagID);
// Empties the table; numbering starts again at 0.
void ClearTagTable();
} // namespace ShaderLab
