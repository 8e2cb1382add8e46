/*
 * Carries either a value or an Error back to the caller, both converting implicitly so that a
 * function can return either one directly. Callers test ok() or the bool conversion before reading
 * a side; the void form keeps a flag in place of a value.
 */
#pragma once
// A command's outcome: its value or one error text. Errors are values; no exception crosses a
// command's boundary.

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace tovalin {

struct Error {
    std::string text;
};

inline Error fail(std::string text) { return Error{std::move(text)}; }

template <typename T>
class [[nodiscard]] Result {
public:
    // Shutting out Result itself leaves copies to the copy constructor: a non-const Result<bool>
    // would otherwise match here and store its ok() as the value.
    template <typename U = T,
              typename = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                          !std::is_same_v<std::decay_t<U>, Error> &&
                                          !std::is_same_v<std::decay_t<U>, Result>>>
    Result(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    // Moves the value out, leaving the Result still ok() but holding a moved-from value.
    T&& value() && { return std::get<0>(std::move(state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    // Call only after a failure: std::get throws std::bad_variant_access when a value is held.
    const Error& error() const { return std::get<1>(state_); }
    const std::string& error_text() const { return error().text; }

private:
    std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    // Unlike the general form, this can be read after success and then gives an empty text.
    const Error& error() const { return error_; }
    const std::string& error_text() const { return error_.text; }

private:
    Error error_;
    bool failed_ = false;
};

}  // namespace tovalin
