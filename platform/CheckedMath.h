#pragma once

// Integer arithmetic that reports overflow, or saturates, instead of wrapping.

#include <cstdint>
#include <limits>
#include <optional>

// Integer steps whose overflow is an error to the caller rather than a wrap-around.
namespace checked {

template <typename T> std::optional<T> add(T a, T b)
{
    T r{};
    if (__builtin_add_overflow(a, b, &r)) {
        return std::nullopt;
    }
    return r;
}

template <typename T> std::optional<T> sub(T a, T b)
{
    T r{};
    if (__builtin_sub_overflow(a, b, &r)) {
        return std::nullopt;
    }
    return r;
}

template <typename T> std::optional<T> mul(T a, T b)
{
    T r{};
    if (__builtin_mul_overflow(a, b, &r)) {
        return std::nullopt;
    }
    return r;
}

/// Narrowing that fails instead of truncating (a position held in 16 bits, say).
template <typename To, typename From> std::optional<To> narrow(From v)
{
    To r{};
    if (__builtin_add_overflow(v, From{0}, &r)) {
        return std::nullopt;
    }
    return r;
}

} // namespace checked

// Steps that stop at the ends of the type instead of wrapping: for figures read
// from outside, where an absurd value may only make a result extreme, never wrong
// in sign.
namespace saturating {

template <typename T> T add(T a, T b)
{
    T r{};
    if (__builtin_add_overflow(a, b, &r)) {
        return b > 0 ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
    }
    return r;
}

template <typename T> T sub(T a, T b)
{
    T r{};
    if (__builtin_sub_overflow(a, b, &r)) {
        return b < 0 ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
    }
    return r;
}

} // namespace saturating
