#pragma once
// An environment variable set for a scope (child processes inherit it).

#include <cstdlib>
#include <string>

// Sets an environment variable (which the child processes inherit) for its
// scope and puts back what was there.
class ScopedEnvironment
{
public:
    ScopedEnvironment(const char* name, const char* value) : m_Name(name)
    {
        const char* previous = std::getenv(name);
        m_Had = previous != nullptr;
        m_Previous = m_Had ? previous : "";
        setenv(name, value, 1);
    }
    ~ScopedEnvironment()
    {
        if (m_Had)
            setenv(m_Name.c_str(), m_Previous.c_str(), 1);
        else
            unsetenv(m_Name.c_str());
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string m_Name, m_Previous;
    bool m_Had = false;
};
