#pragma once

#include <utility>
#include <variant>

namespace tarnwell::core {

struct Failure;

// A value, or why there is none: how the core and the service client report a failure. The part
// of C++23's std::expected that this code uses; the project builds as C++20 with GCC 12 on both
// tool chains, where std::expected is not there.
template <class T, class E = Failure> class [[nodiscard]] Result {
  public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {} // NOLINT: a value is a result
    Result(E error) : state_(std::in_place_index<1>, std::move(error)) {} // NOLINT: so is a failure

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const E& error() const { return std::get<1>(state_); }

  private:
    std::variant<T, E> state_;
};

// What a step that gives no value gives when it succeeds.
struct Done {};
template <class E = Failure> using Outcome = Result<Done, E>;

} // namespace tarnwell::core
