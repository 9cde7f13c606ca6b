#pragma once
// An empty class registry for the lifetime of the object; the registry that
// was in force comes back at the end of the scope. For tests that build a
// class tree of their own (records without factories, odd class IDs, a small
// max class ID), so that nothing of it reaches the tests that follow.

#include "Runtime/BaseClasses/Object.h"

class ScopedClassRegistry
{
public:
    ScopedClassRegistry() : m_Saved(Object::ExchangeClassRegistry(nullptr)) {}
    ~ScopedClassRegistry() { Object::DestroyClassRegistry(Object::ExchangeClassRegistry(m_Saved)); }
    ScopedClassRegistry(const ScopedClassRegistry&) = delete;
    ScopedClassRegistry& operator=(const ScopedClassRegistry&) = delete;

private:
    Object::ClassRegistryState* m_Saved;
};
