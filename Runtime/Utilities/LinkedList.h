#pragma once
// Intrusive doubly linked lists. The node lives inside the listed object, so
// linking and unlinking never allocate, and an object unlinks itself in
// constant time without knowing which list holds it. A node is in at most one
// list at a time; linking a node that is in a list moves it.
//
//   class Behaviour { ListNode<Behaviour> m_UpdateNode{this}; ... };
//   List<Behaviour> updates;  updates.PushBack(b.m_UpdateNode);
//   for (ListNode<Behaviour>& node : updates) node->Update();
//
// A list is a sentinel element whose links point at itself while empty. Nodes
// and lists unlink everything they touch when destroyed; neither can be copied.

#include <cstddef>
#include <iterator>

class ListElement
{
public:
    ListElement() = default;
    ~ListElement() { RemoveFromList(); }
    ListElement(const ListElement&) = delete;
    ListElement& operator=(const ListElement&) = delete;

    bool IsInList() const { return m_Next != nullptr; }

    // Nothing when not linked; else joins the neighbours and clears both links.
    void RemoveFromList()
    {
        if (m_Next == nullptr)
            return;
        m_Prev->m_Next = m_Next;
        m_Next->m_Prev = m_Prev;
        m_Prev = m_Next = nullptr;
    }

    // Moves `node` to just before this element (before a list's head means
    // last). Nothing when `node` is this element or this element is unlinked.
    void InsertBefore(ListElement& node)
    {
        if (&node == this || m_Next == nullptr)
            return;
        node.RemoveFromList();
        node.m_Prev = m_Prev;
        node.m_Next = this;
        m_Prev->m_Next = &node;
        m_Prev = &node;
    }

    ListElement* GetPrev() const { return m_Prev; }
    ListElement* GetNext() const { return m_Next; }

private:
    friend class ListBase;
    ListElement* m_Prev = nullptr;
    ListElement* m_Next = nullptr;
};

// The untyped list: the sentinel head and the operations over it.
class ListBase
{
public:
    ListBase() { m_Root.m_Prev = m_Root.m_Next = &m_Root; }
    ~ListBase() { Clear(); }
    ListBase(const ListBase&) = delete;
    ListBase& operator=(const ListBase&) = delete;

    bool IsEmpty() const { return m_Root.m_Next == &m_Root; }
    // Unlinks the node from wherever it is, then appends it.
    void PushBack(ListElement& node) { m_Root.InsertBefore(node); }
    // Unlinks the node from wherever it is, then makes it the first node.
    void PushFront(ListElement& node);
    // Appends every node of `other` in its order; `other` ends empty.
    void MoveAllToBack(ListBase& other);
    // Unlinks every node; the list ends empty.
    void Clear();
    // Number of nodes (a walk).
    size_t Size() const;
    // Exchanges the contents of the two lists.
    void Swap(ListBase& other);

    // The sentinel head: anchor.InsertBefore on it appends.
    ListElement& GetRoot() { return m_Root; }
    const ListElement& GetRoot() const { return m_Root; }

protected:
    ListElement m_Root;
};

template <class T> class ListNode : public ListElement
{
public:
    explicit ListNode(T* data = nullptr) : m_Data(data) {}

    T* GetData() const { return m_Data; }
    void SetData(T* data) { m_Data = data; }
    T* operator->() const { return m_Data; }
    T& operator*() const { return *m_Data; }

private:
    T* m_Data;
};

template <class T> class List : public ListBase
{
public:
    class iterator
    {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = ListNode<T>;
        using difference_type = std::ptrdiff_t;
        using pointer = ListNode<T>*;
        using reference = ListNode<T>&;

        iterator() = default;
        explicit iterator(ListElement* e) : m_Element(e) {}
        reference operator*() const { return *static_cast<ListNode<T>*>(m_Element); }
        pointer operator->() const { return static_cast<ListNode<T>*>(m_Element); }
        iterator& operator++()
        {
            m_Element = m_Element->GetNext();
            return *this;
        }
        iterator operator++(int)
        {
            iterator old = *this;
            ++*this;
            return old;
        }
        iterator& operator--()
        {
            m_Element = m_Element->GetPrev();
            return *this;
        }
        iterator operator--(int)
        {
            iterator old = *this;
            --*this;
            return old;
        }
        bool operator==(const iterator& other) const { return m_Element == other.m_Element; }
        bool operator!=(const iterator& other) const { return m_Element != other.m_Element; }

    private:
        ListElement* m_Element = nullptr;
    };

    iterator begin() { return iterator(m_Root.GetNext()); }
    iterator end() { return iterator(&m_Root); }

    // The list must not be empty.
    ListNode<T>& front() { return *begin(); }
    ListNode<T>& back() { return *iterator(m_Root.GetPrev()); }

    void PushBack(ListNode<T>& node) { ListBase::PushBack(node); }
    void PushFront(ListNode<T>& node) { ListBase::PushFront(node); }
    void MoveAllToBack(List& other) { ListBase::MoveAllToBack(other); }
    void Swap(List& other) { ListBase::Swap(other); }
};
