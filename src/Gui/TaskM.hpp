// The state cell and the three kinds of computation over it.
//
// The cell is the one mutable place of the program's logic: it holds the core state. (The display
// state is the GUI object itself, which every command receives; it is built once and never
// replaced, so the cell does not carry it.)
//
// - A task is an ordinary C++ computation that may read and update the cell, talk to the front
//   end and the window, and either returns its value or fails by throwing TaskFailure. Every
//   user command (s_...) is a task.
// - A core action is a function `Error<V>(CoreState&)` run on a copy of the core state: `core`
//   commits the copy only when the action succeeds, so each call of `core` is one transaction.
//   Inside a core action, a failing step simply returns its Fail; the half-changed copy is
//   dropped by whoever ran the action (`core`, or `attempt` for a step whose failure is skipped).
// - A display action is a call of a GUI operation; those that can fail return Error values,
//   turned into task failures with `must`.
//
// Task failures never escape a task runner: `handle` and `inspect` catch them, `effect` drops
// them, and a callback made by `effect` lets no exception out at all.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "Lib/Prelude.hpp"

namespace kovra::core {

// The failure of a task, with the message the user sees.
class TaskFailure : public std::exception {
public:
    explicit TaskFailure(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const { return message_; }

private:
    std::string message_;
};

[[noreturn]] void taskFail(const std::string& message);

// The value of an Ok; a Fail becomes the running task's failure.
template <class T>
T must(Error<T> e) {
    if (e.isFail()) taskFail(e.message());
    return std::move(e).value();
}

// ---------------------------------------------------------------------------------------------
// The state cell

template <class S>
class StateCell {
public:
    StateCell() = default;
    explicit StateCell(S s) : s_(std::move(s)) {}
    StateCell(const StateCell&) = delete;
    StateCell& operator=(const StateCell&) = delete;

    bool initialised() const { return s_.has_value(); }
    // readMTask: the placeholder is an internal error that stops the program.
    const S& read() const {
        if (!s_) internalError("FATAL ERROR: initialization failed");
        return *s_;
    }
    // writeMTask
    void write(S s) { s_ = std::move(s); }
    // updMTask
    template <class F>
    void update(F&& f) {
        s_ = f(read());
    }

private:
    std::optional<S> s_;
};

// startMTask: creates the cell holding the placeholder and runs the task on it, dropping its
// outcome. The cell is returned so that the program keeps it (and every callback made from it)
// alive until it ends.
template <class S, class F>
std::shared_ptr<StateCell<S>> startMTask(F&& task) {
    auto cell = std::make_shared<StateCell<S>>();
    try {
        task(*cell);
    } catch (const TaskFailure&) {
    }
    return cell;
}

namespace detail {
template <class R>
struct ErrorValue;
template <class T>
struct ErrorValue<Error<T>> {
    using type = T;
};
}  // namespace detail

// The value type V of a core action returning Error<V>.
template <class F, class S>
using CoreValue = typename detail::ErrorValue<std::decay_t<std::invoke_result_t<F, S&>>>::type;

// core: runs the core action as a transaction on the cell. On success the new core state is
// written and the value returned; on failure the cell keeps its state and the task fails.
template <class S, class F>
CoreValue<F, S> core(StateCell<S>& cell, F&& action) {
    S s = cell.read();
    auto r = action(s);
    if (r.isFail()) taskFail(r.message());
    cell.write(std::move(s));
    return std::move(r).value();
}

// Inside a core action: runs a step on a copy of the state and keeps the copy only when the step
// succeeds; a failing step leaves the state as it was and its Fail is returned for inspection.
template <class S, class F>
auto attempt(S& s, F&& step) -> std::decay_t<std::invoke_result_t<F, S&>> {
    S copy = s;
    auto r = step(copy);
    if (r.isOk()) s = std::move(copy);
    return r;
}

// inspect: the task's outcome as an Error value; never fails itself.
template <class F>
auto inspect(F&& task) {
    using R = std::invoke_result_t<F>;
    if constexpr (std::is_void_v<R>) {
        try {
            task();
            return Ok();
        } catch (const TaskFailure& f) {
            return Error<Unit>(Fail(f.message()));
        }
    } else {
        using V = std::decay_t<R>;
        try {
            return Error<V>(task());
        } catch (const TaskFailure& f) {
            return Error<V>(Fail(f.message()));
        }
    }
}

// handle: runs the task; on failure the handler runs with the message, and its own outcome is
// the outcome of handle.
template <class F, class H>
void handle(F&& task, H&& handler) {
    std::optional<std::string> failed;
    try {
        task();
    } catch (const TaskFailure& f) {
        failed = f.message();
    }
    if (failed) handler(*failed);
}

// What a callback does with an exception that is no task failure (an internal error): it is
// reported on standard error, since nothing may cross into the toolkit.
void reportEscapedException(const std::exception& e);

// effect: a callback that runs the task whenever it is called and drops its outcome.
template <class F>
std::function<void()> effect(F task) {
    return [task = std::move(task)]() mutable {
        try {
            task();
        } catch (const TaskFailure&) {
        } catch (const std::exception& e) {
            reportEscapedException(e);
        }
    };
}

// effect': the same for a callback that receives an argument.
template <class A, class F>
std::function<void(A)> effect_(F task) {
    return [task = std::move(task)](A a) mutable {
        try {
            task(std::move(a));
        } catch (const TaskFailure&) {
        } catch (const std::exception& e) {
            reportEscapedException(e);
        }
    };
}

}  // namespace kovra::core
