/*
 * Relinks nodes around each list's sentinel head, so the ends and the empty list need few special
 * cases.
 */
#include "Runtime/Utilities/LinkedList.h"

#include <utility>

void ListBase::PushFront(ListElement& node)
{
    // In an empty list this is the head itself; a node already first stays put.
    m_Root.m_Next->InsertBefore(node);
}

void ListBase::MoveAllToBack(ListBase& other)
{
    // Moving a list onto itself would rotate it forever.
    if (&other == this)
        return;
    while (!other.IsEmpty())
        PushBack(*other.m_Root.m_Next);
}

void ListBase::Clear()
{
    ListElement* node = m_Root.m_Next;
    while (node != &m_Root)
    {
        // Read before the links are nulled, which is what makes IsInList false.
        ListElement* next = node->m_Next;
        node->m_Prev = node->m_Next = nullptr;
        node = next;
    }
    m_Root.m_Prev = m_Root.m_Next = &m_Root;
}

size_t ListBase::Size() const
{
    size_t count = 0;
    for (const ListElement* node = m_Root.m_Next; node != &m_Root; node = node->m_Next)
        ++count;
    return count;
}

void ListBase::Swap(ListBase& other)
{
    if (&other == this)
        return;
    ListElement& a = m_Root;
    ListElement& b = other.m_Root;
    std::swap(a.m_Prev, b.m_Prev);
    std::swap(a.m_Next, b.m_Next);
    // An empty list's links pointed at its own head, now the other head.
    if (a.m_Next == &b)
        a.m_Next = a.m_Prev = &a;
    if (b.m_Next == &a)
        b.m_Next = b.m_Prev = &b;
    // The end nodes still point at their old head; an empty list just rewrites its own links.
    a.m_Next->m_Prev = &a;
    a.m_Prev->m_Next = &a;
    b.m_Next->m_Prev = &b;
    b.m_Prev->m_Next = &b;
}
