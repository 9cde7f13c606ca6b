#pragma once
// How one subsystem reaches another without depending on it: the caller's
// side declares an abstract service interface whose base class is the inert
// implementation (every operation does nothing and answers a safe default),
// and the slot of that interface holds the implementation in use.
//
//   class AudioServices { public: virtual ~AudioServices() = default; virtual void Update() {} };
//
//   ServiceSlot<AudioServices>::Get().Update();     // the caller: inert until installed
//   ServiceSlot<AudioServices>::Install(&gAudio);   // the provider, once at start-up
//   ScopedService<AudioServices> fake(&recording);  // a test, restored when it ends
//
// Installing nullptr puts the inert implementation back. A service whose
// idle implementation is not its base class (the scripting service answers
// through the runtime once one runs) names it with a ServiceDefault
// specialisation beside its interface. The slot does not
// own what it holds: an installed service must outlive its installation.
// Reading and installing are thread-safe; services are installed at start-up
// and shut-down, on the main thread, and read from any thread.

#include <atomic>

// The implementation a slot answers with while none is installed: an instance
// of the interface's own class, whose operations are inert.
template <class Service> struct ServiceDefault
{
    static Service& Get()
    {
        static Service s_Inert;
        return s_Inert;
    }
};

template <class Service> class ServiceSlot
{
public:
    // The installed implementation, or the inert one.
    static Service& Get()
    {
        Service* installed = Installed().load(std::memory_order_acquire);
        return installed != nullptr ? *installed : ServiceDefault<Service>::Get();
    }

    // nullptr restores the inert implementation.
    static void Install(Service* service) { Installed().store(service, std::memory_order_release); }

    // Whether an implementation other than the inert one is installed.
    static bool IsInstalled() { return Installed().load(std::memory_order_acquire) != nullptr; }

    // The installed implementation, or nullptr.
    static Service* GetInstalled() { return Installed().load(std::memory_order_acquire); }

private:
    static std::atomic<Service*>& Installed()
    {
        static std::atomic<Service*> s_Installed{nullptr};
        return s_Installed;
    }
};

// Installs a service for a scope and puts back what was installed before
// (tests, and code that lends a service for one call).
template <class Service> class ScopedService
{
public:
    explicit ScopedService(Service* service) : m_Previous(ServiceSlot<Service>::GetInstalled())
    {
        ServiceSlot<Service>::Install(service);
    }
    ~ScopedService() { ServiceSlot<Service>::Install(m_Previous); }
    ScopedService(const ScopedService&) = delete;
    ScopedService& operator=(const ScopedService&) = delete;

private:
    Service* m_Previous;
};
