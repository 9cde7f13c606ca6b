#pragma once
// The process's one set-up of type T, made on first use: a T whose Init()
// returned true, kept until exit, or null (every later call too) when Init
// failed. For benchmarks whose fixture needs a device or a context.
//
//   Frame* frame = InitializedOnce<Frame>();
//   if (frame == nullptr) { state.SkipWithError("no headless ES 1.1 context"); return; }

template <class T> T* InitializedOnce()
{
    static T* s_Instance = []
    {
        T* instance = new T;
        if (!instance->Init())
        {
            delete instance;
            return static_cast<T*>(nullptr);
        }
        return instance;
    }();
    return s_Instance;
}
