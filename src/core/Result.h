/*
 * Result and Status tell a caller whether an operation succeeded, carrying an error message when
 * it did not. Result<T> keeps its value in an optional, so ok() is true exactly when a value is
 * present. failure() builds an empty one through the private default constructor.
 */
#pragma once

#include <QString>

#include <optional>
#include <utility>

namespace core {

// The outcome of a fallible operation: a value, or a message that says what went wrong.
template <typename T>
class Result
{
public:
    // Not explicit, so a function returning Result<T> can return a bare T.
    Result(T value) : m_value(std::move(value)) {}
    static Result failure(QString message)
    {
        Result r;
        r.m_error = std::move(message);
        return r;
    }

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }
    // These accessors require ok(); none of them checks it.
    const T& value() const& { return *m_value; }
    T& value() & { return *m_value; }
    T&& value() && { return std::move(*m_value); }
    const T* operator->() const { return &*m_value; }
    const T& operator*() const { return *m_value; }
    const QString& error() const { return m_error; }

private:
    Result() = default;
    std::optional<T> m_value;
    QString m_error;
};

// A fallible operation without a value.
class Status
{
public:
    static Status success() { return Status(); }
    static Status failure(QString message)
    {
        Status s;
        s.m_failed = true;
        s.m_error = std::move(message);
        return s;
    }
    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    const QString& error() const { return m_error; }

private:
    bool m_failed = false;
    QString m_error;
};

} // namespace core
