/*
 * Copies, prints and searches a tree of field descriptions in which each node owns its children by
 * value and points back at its father. CopyFrom does the recursive work for both the copy
 * constructor and assignment, and AddChild sets the father link whenever a node is appended. Since
 * the children sit in a std::list, appending a sibling does not move them, so the father pointers
 * stay good.
 */
#include "Runtime/Serialize/TypeTree.h"

#include "Runtime/Utilities/LogAssert.h"

TypeTree::TypeTree(const TypeTree& other)
{
    CopyFrom(other);
}

TypeTree& TypeTree::operator=(const TypeTree& other)
{
    if (this != &other)
    {
        TypeTree* father = m_Father;
        TypeTree copy(other); // other may be one of our own descendants
        CopyFrom(copy);
        // The node stays where it hangs: CopyFrom resets the link to null, so the old father is
        // put back.
        m_Father = father;
    }
    return *this;
}

void TypeTree::CopyFrom(const TypeTree& other)
{
    m_Type = other.m_Type;
    m_Name = other.m_Name;
    m_ByteSize = other.m_ByteSize;
    m_Index = other.m_Index;
    m_IsArray = other.m_IsArray;
    m_Version = other.m_Version;
    m_MetaFlag = other.m_MetaFlag;
    m_ByteOffset = other.m_ByteOffset;
    m_DirectPtr = other.m_DirectPtr;
    m_Father = nullptr;
    m_Children.clear();
    for (const TypeTree& child : other.m_Children)
    {
        TypeTree& copy = AddChild();
        copy.CopyFrom(child);
        // The recursive CopyFrom has just cleared the link that AddChild set, so it is set again.
        copy.m_Father = this;
    }
}

TypeTree& TypeTree::AddChild()
{
    m_Children.emplace_back();
    TypeTree& child = m_Children.back();
    child.m_Father = this;
    return child;
}

void TypeTree::Clear()
{
    TypeTree* father = m_Father;
    *this = TypeTree();
    m_Father = father;
}

std::string TypeTree::DebugString() const
{
    std::string out;
    DebugString(out, 0);
    return out;
}

void TypeTree::DebugString(std::string& out, int depth) const
{
    out += std::string(static_cast<size_t>(depth) * 2, ' ');
    out += Format("%s %s size %d index %d flags 0x%x", m_Type.c_str(), m_Name.c_str(), m_ByteSize, m_Index,
                  m_MetaFlag);
    if (m_IsArray)
        out += " array";
    if (m_Version != 1)
        out += Format(" version %d", m_Version);
    out += '\n';
    for (const TypeTree& child : m_Children)
        child.DebugString(out, depth + 1);
}

const TypeTree* FindTypeTreeNodeByPath(const TypeTree& root, const std::string& path)
{
    const TypeTree* node = &root;
    size_t start = 0;
    while (true)
    {
        size_t dot = path.find('.', start);
        // For "m_Rect.width" the first component runs from 0 to the dot at 6, length 6; the second
        // starts at 7 and takes the remaining 5.
        size_t length = (dot == std::string::npos ? path.size() : dot) - start;
        const TypeTree* found = nullptr;
        for (const TypeTree& child : node->m_Children)
        {
            if (child.m_Name.size() == length && child.m_Name.compare(0, length, path, start, length) == 0)
            {
                found = &child;
                break;
            }
        }
        if (found == nullptr)
            return nullptr;
        if (dot == std::string::npos)
            return found;
        node = found;
        start = dot + 1;
    }
}
