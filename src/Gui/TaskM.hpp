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
// them, and a callback made by `effect` lets no exception out at all. Any other exception (an
// allocation failure, an internal error) that reaches `handle` or `effect` undoes every write of
// the state cell made since that runner started and becomes the failure of the command it runs.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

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

// The failure message of a command stopped by an exception that is no task failure. After an
// allocation failure the memory that the command freed is also handed back to the system.
std::string unexpectedFailure(const std::exception& e);

// ---------------------------------------------------------------------------------------------
// Undoing a command's writes
//
// Each running `handle` and `effect` opens a frame. The first write of a cell in a frame keeps
// the state it replaces there; when the runner stops on an unexpected exception, the cells written
// in its frame get those states back. When the runner ends otherwise, its kept states pass to the
// frame around it (which keeps its own, older state where it has one), or are dropped.

namespace detail {

struct Kept {
    const void* cell;
    std::function<void()> restore;  // puts the kept state back into the cell
};

class Frame {
public:
    Frame();
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;
    ~Frame();
    void rollback();

private:
    bool open_ = true;
};

// The kept states of the innermost open frame; none is open: nullptr.
std::vector<Kept>* innermostFrame();
// Forgets every kept state of a cell that is being destroyed.
void forgetCell(const void* cell);

}  // namespace detail

// ---------------------------------------------------------------------------------------------
// The state cell

template <class S>
class StateCell {
public:
    StateCell() = default;
    explicit StateCell(S s) : s_(std::move(s)) {}
    StateCell(const StateCell&) = delete;
    StateCell& operator=(const StateCell&) = delete;
    ~StateCell() { detail::forgetCell(this); }

    bool initialised() const { return s_.has_value(); }
    // readMTask: the placeholder is an internal error that stops the program.
    const S& read() const {
        if (!s_) internalError("FATAL ERROR: initialization failed");
        return *s_;
    }
    // writeMTask
    void write(S s) {
        keep();
        s_ = std::move(s);
    }
    // updMTask
    template <class F>
    void update(F&& f) {
        write(f(read()));
    }

private:
    // Keeps the current state in the innermost frame unless it holds one of this cell already.
    // Everything that can fail is done before the state is moved out.
    void keep() {
        std::vector<detail::Kept>* frame = detail::innermostFrame();
        if (!frame) return;
        for (const auto& k : *frame)
            if (k.cell == this) return;
        auto kept = std::make_shared<std::optional<S>>();
        frame->push_back(detail::Kept{this, [this, kept] { s_ = std::move(*kept); }});
        *kept = std::move(s_);
    }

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

// inspect: the task's outcome as an Error value; never fails itself. An exception that is no task
// failure passes through, to the runner of the whole command, which undoes the command's writes.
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
// Any other exception of the task undoes the task's writes of the state cell and is a failure
// with the message of `unexpectedFailure`.
template <class F, class H>
void handle(F&& task, H&& handler) {
    std::optional<std::string> failed;
    {
        detail::Frame frame;
        try {
            task();
        } catch (const TaskFailure& f) {
            failed = f.message();
        } catch (const std::exception& e) {
            frame.rollback();
            failed = unexpectedFailure(e);
        }
    }
    if (failed) handler(*failed);
}

// What a callback does with an exception that is no task failure: its `unexpectedFailure` message
// is reported on standard error, since nothing may cross into the toolkit.
void reportEscapedException(const std::exception& e);

namespace detail {
// Runs a task of a callback: its failure is dropped; an unexpected exception undoes the task's
// writes of the state cell and is reported.
template <class F>
void runDropping(F&& task) {
    Frame frame;
    try {
        task();
    } catch (const TaskFailure&) {
    } catch (const std::exception& e) {
        frame.rollback();
        reportEscapedException(e);
    }
}
}  // namespace detail

// effect: a callback that runs the task whenever it is called and drops its outcome.
template <class F>
std::function<void()> effect(F task) {
    return [task = std::move(task)]() mutable { detail::runDropping(task); };
}

// effect': the same for a callback that receives an argument.
template <class A, class F>
std::function<void(A)> effect_(F task) {
    return [task = std::move(task)](A a) mutable { detail::runDropping([&] { task(std::move(a)); }); };
}

}  // namespace kovra::core
