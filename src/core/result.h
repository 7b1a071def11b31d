#pragma once

#include "core/failure_cause.h"

#include <QString>

#include <optional>
#include <utility>

namespace Core {

// The cause that means no failure: Cause::None, unless a kind of cause says otherwise.
template <typename Cause>
struct NoFailure
{
    static constexpr Cause value = Cause::None;
};

// How an operation that crosses a library ended: its value, or a typed cause with the
// system's or the tool's own words kept for diagnosis, and, where the library knows more
// than the cause says (a token's PIN, the folders that were full), the sentence in Portuguese
// that tells the user. No failure (Cause::None) means the value is there.
template <typename Value, typename Cause = FailureCause>
class Result
{
public:
    static Result success(Value value)
    {
        Result result;
        result.m_cause = NoFailure<Cause>::value;
        result.m_value = std::move(value);
        return result;
    }
    static Result failure(Cause cause, QString explanation = {}, QString details = {})
    {
        Result result;
        result.m_cause = cause;
        result.m_explanation = std::move(explanation);
        result.m_details = std::move(details);
        return result;
    }
    // The same failure, for a result of another value.
    template <typename Other>
    static Result failure(const Result<Other, Cause> &other)
    {
        return failure(other.cause(), other.explanation(), other.details());
    }

    bool succeeded() const { return m_cause == NoFailure<Cause>::value && m_value.has_value(); }
    explicit operator bool() const { return succeeded(); }
    Cause cause() const { return m_cause; }
    // The system's or the tool's words about a failure; empty when there are none.
    const QString &details() const { return m_details; }
    // What to tell the user, in Portuguese; empty when the cause's own description says it.
    const QString &explanation() const { return m_explanation; }
    const Value &value() const & { return *m_value; }
    Value &value() & { return *m_value; }
    Value &&value() && { return std::move(*m_value); }
    const Value *operator->() const { return &*m_value; }
    Value *operator->() { return &*m_value; }

private:
    Result() = default;
    Cause m_cause = NoFailure<Cause>::value;
    QString m_explanation;
    QString m_details;
    std::optional<Value> m_value;
};

} // namespace Core
