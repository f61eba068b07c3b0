#pragma once

#include <stdexcept>

namespace core {

// The one instance of an application-wide service that the shell has put in place, reached from
// anywhere below it. Reaching it where none is in place is a programming error.
template <typename T>
class CurrentInstance
{
public:
    static T& get(const char* missingMessage)
    {
        if (!s_instance) {
            throw std::logic_error(missingMessage);
        }
        return *s_instance;
    }
    static T* find() { return s_instance; }

    // Makes `instance` current for the lifetime of this object.
    class Scope
    {
    public:
        explicit Scope(T& instance) : m_previous(s_instance) { s_instance = &instance; }
        ~Scope() { s_instance = m_previous; }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        T* m_previous;
    };

private:
    static inline T* s_instance = nullptr;
};

} // namespace core
