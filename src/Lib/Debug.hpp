// The debug trace: text to standard error when the debug setting is on. The switch and the stream
// are kept in one settable place so that tests can run both branches and read what was written.
#pragma once

#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>

#include "Lib/Prelude.hpp"

namespace kovra::debugtrace {

struct TraceSettings {
    bool enabled;          // starts as config::debug
    std::ostream* sink;    // starts as &std::cerr
};
TraceSettings& traceSettings();

// Sets the switch and the stream for the lifetime of the object; the old ones come back afterwards.
class ScopedTraceSettings {
public:
    ScopedTraceSettings(bool enabled, std::ostream& sink);
    ~ScopedTraceSettings();
    ScopedTraceSettings(const ScopedTraceSettings&) = delete;
    ScopedTraceSettings& operator=(const ScopedTraceSettings&) = delete;

private:
    TraceSettings saved_;
};

// Writes the text and a line break when the trace is on.
void traceText(const std::string& text);

// The printed form of a value: texts and characters as literals, everything else through <<.
template <class T>
std::string showValue(const T& v) {
    if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        return showStringLit(std::string_view(v));
    } else if constexpr (std::is_same_v<T, char32_t> || std::is_same_v<T, char>) {
        return showCharLit(static_cast<char32_t>(v));
    } else if constexpr (std::is_same_v<T, bool>) {
        return v ? "True" : "False";
    } else {
        std::ostringstream os;
        os << v;
        return os.str();
    }
}

}  // namespace kovra::debugtrace

namespace kovra {

// Yields the value; when the trace is on it first writes the text and a line break.
template <class T>
T trace(const std::string& text, T value) {
    debugtrace::traceText(text);
    return value;
}

// trace': the value's printed form followed by "\n" as the text (the printed value, then an empty line).
template <class T>
T trace_(T value) {
    if (!debugtrace::traceSettings().enabled) return value;
    std::string text = debugtrace::showValue(value) + endl;
    return trace(text, std::move(value));
}

}  // namespace kovra
