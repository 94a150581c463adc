// A component setting that an open archive takes the moment it is set:
// assigning stores the value, then runs the owner's hand-over (which may
// raise, as opening the log file does). Reading gives the value.
#pragma once

#include <concepts>
#include <functional>
#include <utility>

template <class T>
class TZpSetting {
public:
    TZpSetting() = default;
    explicit TZpSetting(T value) : value_(std::move(value)) { }
    // The owner's hand-over; the setting lives inside its owner, so it
    // can neither be copied nor moved away from it.
    TZpSetting(const TZpSetting&) = delete;
    TZpSetting& operator=(const TZpSetting&) = delete;

    template <class U>
    requires(!std::same_as<std::remove_cvref_t<U>, TZpSetting> && std::assignable_from<T&, U&&>) TZpSetting&
    operator=(U&& value)
    {
        value_ = std::forward<U>(value);
        if (handOver_)
            handOver_();
        return *this;
    }

    const T& Value() const { return value_; }
    operator const T&() const { return value_; }

    void SetHandOver(std::function<void()> handOver) { handOver_ = std::move(handOver); }

private:
    T value_{};
    std::function<void()> handOver_;
};
