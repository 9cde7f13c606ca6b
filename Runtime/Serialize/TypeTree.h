#pragma once
// The description of a transferred object: one node per field, in transfer
// order, with its type name, field name, fixed byte size (-1 when it varies),
// index, layout version and meta flags. The root node stands for the object
// ("Base", typed with the class name).

#include "Runtime/Serialize/TransferMetaFlags.h"

#include <list>
#include <string>

class TypeTree
{
public:
    TypeTree() = default;
    // Copies fix up the father links of the copied nodes; the copy's own
    // father is none.
    TypeTree(const TypeTree& other);
    TypeTree& operator=(const TypeTree& other);

    // Appends an empty child whose father is this node.
    TypeTree& AddChild();
    // Back to one empty node.
    void Clear();

    // One line per node, indented by depth: type, name, size, index, flags.
    std::string DebugString() const;

    std::list<TypeTree> m_Children;
    TypeTree* m_Father = nullptr;
    std::string m_Type;
    std::string m_Name;
    int m_ByteSize = -1;
    int m_Index = -1;
    int m_IsArray = 0;
    int m_Version = 1;
    TransferMetaFlags m_MetaFlag = kNoTransferFlags;
    // Offset of the field's data from the start of the object, when it lies inside.
    int m_ByteOffset = -1;
    // Where the field's data was when the tree was built.
    void* m_DirectPtr = nullptr;

private:
    void CopyFrom(const TypeTree& other);
    void DebugString(std::string& out, int depth) const;
};

// Finds the node below root reached by a path of field names separated by '.'
// ("m_Rect.width"); names match exactly (case-sensitive). nullptr when a
// component is missing.
const TypeTree* FindTypeTreeNodeByPath(const TypeTree& root, const std::string& path);
